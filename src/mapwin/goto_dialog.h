#pragma once

// "座標へ移動": coordinates typed in either window's system or as latitude and
// longitude, shown with the scope marker in both windows, both centred there.

#include <QDialog>
#include <optional>
#include <qgspointxy.h>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfrmGoTo : public QDialog
{
    Q_OBJECT
  public:
    //! The systems the text may be in, as the combo box lists them.
    enum System
    {
      Window1 = 0,
      Window2 = 1,
      LatitudeLongitude = 2,
    };

    explicit TfrmGoTo( QWidget *parent = nullptr );
    ~TfrmGoTo() override;

    //! Shows the box with window n's system chosen.
    void ShowFor( int n );

    //! Reads the text in the chosen system, moves both windows there and marks the
    //! ground; a message says what is wrong with text that cannot be read or a place
    //! that lies outside a window's system. True when both windows moved.
    bool GoTo();

    // --- handlers ---
    void bbtnGoToMoveClick();

    QComboBox *cmbGoToSystem = nullptr;
    QLineEdit *editGoToCoordinates = nullptr;
    QPushButton *bbtnGoToMove = nullptr;
    QPushButton *bbtnGoToClose = nullptr;
    //! The place moved to, in both windows' systems.
    QLabel *lblGoToResult = nullptr;

  private:
    void ShowSystems();
};

//! The box of the program, made at the first use.
void ShowGoToDialog( int n );
