#pragma once

#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTimer;
class TfrmMain;

//! The login form: a user name and password checked against the user database before
//! the main window may be used. Only a successful login shows the main window; any
//! other way of closing the form ends the program.
class TfrmAuthUser : public QDialog
{
    Q_OBJECT
  public:
    //! databasePath: the user database; main: the window it guards, centres over and
    //! greets in.
    TfrmAuthUser( const QString &databasePath, TfrmMain *main );
    ~TfrmAuthUser() override;

    QLabel *Label1 = nullptr;
    QLineEdit *editUsername = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *maskeditPassword = nullptr;
    QPushButton *bbtnOK = nullptr;
    QPushButton *bbtnCloseMain = nullptr;
    QLabel *Image1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QTimer *Timer1 = nullptr;

    void bbtnOKClick();
    void bbtnCloseMainClick();
    void Timer1Timer();
    //! Moves the form back to the centre of the main window once the two centres lie
    //! 10 pixels or more apart.
    void KeepLoginCentered();

    bool LoggedIn() const { return mLoggedIn; }
    //! The clock the greeting reads (the system clock unless replaced).
    void SetClock( std::function<QDateTime()> clock ) { mClock = std::move( clock ); }

  protected:
    void closeEvent( QCloseEvent *event ) override;
    //! Escape closes the form like any other close.
    void reject() override;

  private:
    //! The form's close: a close without a login ends the program.
    void FormClose();

    QString mDatabasePath;
    QPointer<TfrmMain> mMain;
    bool mLoggedIn = false;
    std::function<QDateTime()> mClock = &QDateTime::currentDateTime;
};
