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

//! The login form: a user name and password checked against the user database before
//! the main window may be used. It knows that window only as a widget to keep hidden
//! and centred over; what a login or its refusal means is the window's own business,
//! told through loggedIn and leftWithoutLogin.
class TfrmAuthUser : public QDialog
{
    Q_OBJECT
  public:
    //! databasePath: the user database; guarded: the window it keeps hidden and centres
    //! over.
    TfrmAuthUser( const QString &databasePath, QWidget *guarded );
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

  signals:
    //! The login succeeded and the form closed; greeting is the text that names the user.
    void loggedIn( const QString &greeting );
    //! The form closed without a login.
    void leftWithoutLogin();

  protected:
    void closeEvent( QCloseEvent *event ) override;
    //! Escape closes the form like any other close.
    void reject() override;

  private:
    //! The form's close: a close without a login ends the program.
    void FormClose();

    QString mDatabasePath;
    QPointer<QWidget> mGuarded;
    bool mLoggedIn = false;
    std::function<QDateTime()> mClock = &QDateTime::currentDateTime;
};
