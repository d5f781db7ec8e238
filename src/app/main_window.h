#pragma once

#include "login_dialog.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

class QAction;
class QMdiArea;
class QMdiSubWindow;
class StatusPanels;
class TfrmSettings;
class UpdateCheck;

//! The main window: a multiple-document frame holding the two map windows, with the
//! menus and the program-wide status bar.
class TfrmMain : public QMainWindow
{
    Q_OBJECT
  public:
    //! arguments: the command-line project paths (argument 1 first); programFolders:
    //! where the user database and the updater are looked for, in order (the running
    //! executable's folder when empty).
    explicit TfrmMain( const QStringList &arguments, const QStringList &programFolders = {} );
    ~TfrmMain() override;

    QMdiArea *MdiArea() const { return mMdiArea; }
    StatusPanels *StatusBar1() const { return mStatusBar; }

    //! Adds a map window as a document window without border icons.
    QMdiSubWindow *AddMapWindow( QWidget *window );

    //! The main window's layout places widget (its central widget, a dock) in one step,
    //! without Qt's geometry animation.
    static void MoveWithoutAnimation( QWidget *widget );

    //! Shows map window 1 in front, then tiles: 0 side by side, 1 one above the
    //! other, 2 cascaded.
    void ArrangeMapWindows( int index );
    int ArrangementIndex() const { return mArrangementIndex; }

    //! Opens a project chosen in the open dialog into window n.
    void OpenProjectInto( int n );

    void N11Click() { OpenProjectInto( 1 ); }
    void N21Click() { OpenProjectInto( 2 ); }
    void V1Click();
    void S1Click();
    void O2Click();
    void V2Click();

    //! The open dialog's filter, in Qt's form.
    static QString ProjectFileFilter();

    //! Binds the "ウィンドウ" menu's comparison switches to the options dialog's boxes.
    void BindCompareMenu( TfrmSettings *settings );

    //! The user closed the main window (also while the forms were still being built).
    bool WasClosed() const { return mClosed; }
    //! The start was refused: a user database is there but cannot be read, so nobody
    //! may pass; the main window never shows.
    bool StartRefused() const { return mStartRefused; }

    //! True from the moment the login form appears until a login succeeds: the main
    //! window cannot be shown meanwhile.
    bool LoginPending() const { return mLoginPending; }
    //! The login form while it is open.
    TfrmAuthUser *LoginForm() const { return mLoginForm; }
    //! Ends the wait for a login and shows the main window.
    void ShowAfterLogin();

    //! The update check of the start: only with the updater beside the executable,
    //! against the address in the executable's version field 4.
    void CheckForUpdate();
    //! Asks address in the background; the notice follows when the answer comes.
    void StartUpdateCheck( const QString &address );
    //! "ON" shows the update notice in panels 0 and 1; any other text empties them.
    void ShowUpdateNotice( const QString &state );
    //! The running update check, if one was started.
    UpdateCheck *UpdateChecker() const { return mUpdateCheck; }
    //! Starts the updater (or brings its window forward) while the notice shows.
    void StatusBar1DblClick();

    //! Showing is refused while a login is pending, whoever asks.
    void setVisible( bool visible ) override;

  signals:
    //! The user closes the window; it is still on screen.
    void closing();

  protected:
    void resizeEvent( QResizeEvent *event ) override;
    void closeEvent( QCloseEvent *event ) override;
    bool eventFilter( QObject *watched, QEvent *event ) override;

  private:
    void FormCreate( const QStringList &arguments );
    void BuildMenus();

    QStringList mProgramFolders;
    QPointer<TfrmAuthUser> mLoginForm;
    bool mLoginPending = false;
    UpdateCheck *mUpdateCheck = nullptr;

    QMdiArea *mMdiArea = nullptr;
    StatusPanels *mStatusBar = nullptr;
    QList<QAction *> mWindowActions;
    int mArrangementIndex = 0;
    bool mClosed = false;
    bool mStartRefused = false;
};
