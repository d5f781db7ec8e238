#pragma once

// "地図の画像を保存": both windows' views as georeferenced pictures at a chosen
// resolution, and the two side by side for e-mail.

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class TfrmMapPictures : public QDialog
{
    Q_OBJECT
  public:
    explicit TfrmMapPictures( QWidget *parent = nullptr );
    ~TfrmMapPictures() override;

    //! Writes "<base>_1", "<base>_2" (.png with world file and .prj, or .tif) and, when
    //! chosen, "<base>_both.png"; a message names what was written or what failed.
    //! The files written, none when something failed.
    QStringList Save();

    // --- handlers ---
    void bbtnPictureBrowseClick();

    QComboBox *cmbPictureFormat = nullptr;
    QComboBox *cmbPictureScale = nullptr;
    QCheckBox *ckPictureSideBySide = nullptr;
    //! The path of the files without "_1" and the extension.
    QLineEdit *editPictureBase = nullptr;
    QPushButton *bbtnPictureBrowse = nullptr;
    QPushButton *bbtnPictureSave = nullptr;
    QPushButton *bbtnPictureClose = nullptr;
};

//! The box of the program, made at the first use.
void ShowMapPicturesDialog();
