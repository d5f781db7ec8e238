#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

//! The small progress window shown while command-line projects load and while a
//! search runs. Always on top; the user may close it.
class TfrmProgress : public QDialog
{
    Q_OBJECT
  public:
    explicit TfrmProgress( QWidget *owner );
    ~TfrmProgress() override;

    QLabel *labelTitle = nullptr;
    QLabel *labelMessage = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
};

//! Non-empty texts replace the labels; the bar takes maximum and position; the window
//! shows and paints at once.
void ShowProgress( const QString &title, const QString &message, int position, int maximum );

//! Closes the progress window and lets the screen catch up.
void CloseProgress();
