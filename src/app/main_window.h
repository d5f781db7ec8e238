#pragma once

#include <QList>
#include <QMainWindow>

class QAction;
class QMdiArea;
class QMdiSubWindow;
class StatusPanels;

//! The main window: a multiple-document frame holding the two map windows, with the
//! menus and the program-wide status bar.
class TfrmMain : public QMainWindow
{
    Q_OBJECT
  public:
    //! arguments: the command-line project paths (argument 1 first).
    explicit TfrmMain( const QStringList &arguments );
    ~TfrmMain() override;

    QMdiArea *MdiArea() const { return mMdiArea; }
    StatusPanels *StatusBar1() const { return mStatusBar; }

    //! Adds a map window as a document window without border icons.
    QMdiSubWindow *AddMapWindow( QWidget *window );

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

    //! The user closed the main window (also while the forms were still being built).
    bool WasClosed() const { return mClosed; }

  protected:
    void resizeEvent( QResizeEvent *event ) override;
    void closeEvent( QCloseEvent *event ) override;

  private:
    void FormCreate( const QStringList &arguments );
    void BuildMenus();

    QMdiArea *mMdiArea = nullptr;
    StatusPanels *mStatusBar = nullptr;
    QList<QAction *> mWindowActions;
    int mArrangementIndex = 0;
    bool mClosed = false;
};
