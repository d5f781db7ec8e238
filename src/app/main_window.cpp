/*
 * Builds the frame that holds the two map windows, and decides at the start whether it may be
 * seen. The constructor makes the document area, menus and status bar and ends with FormCreate,
 * which puts the login form in front when a user database is found. While mLoginPending is set,
 * setVisible refuses to show the window; the form's loggedIn signal lifts that through
 * ShowAfterLogin, and leftWithoutLogin closes the program. Tiling goes through mWindowActions,
 * with mArrangementIndex remembering the arrangement so that resizes can repeat it. The update
 * notice lives in status panels 0 and 1.
 */
#include "main_window.h"

#include "widgets/dialogs.h"
#include "widgets/error_report.h"
#include "widgets/forms.h"
#include "kit/map_viewer.h"
#include "mapwin/check_place_dock.h"
#include "mapwin/goto_dialog.h"
#include "mapwin/map_pictures_dialog.h"
#include "mapwin/view_places_dialog.h"
#include "mapwin/map_window.h"
#include "mapwin/shared_state.h"
#include "mapwin/working_layers.h"
#include "platform/version_info.h"
#include "widgets/progress_window.h"
#include "settings/settings_dialog.h"
#include "review/diff_dialog.h"
#include "mapwin/window_titles.h"
#include "widgets/status_panels.h"
#include "version_dialog.h"
#include "login_dialog.h"
#include "update_check.h"
#include "user_database.h"
#include "platform/program_places.h"
#include "platform/program_start.h"
#include "util/form_placement.h"

#include <qgsapplication.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleFactory>

namespace
{
// Two panes side by side or one above the other, for the two tiling menu items.
QIcon TileIcon( bool sideBySide )
{
  // A one-pixel pen makes an outline one pixel wider and higher than its rectangle: the panes
  // cover pixels 1 to 7 and 9 to 15, which leaves pixel 8 as the gap between them.
  QPixmap pixmap( 16, 16 );
  pixmap.fill( Qt::transparent );
  QPainter painter( &pixmap );
  painter.setPen( QColor( 40, 60, 120 ) );
  painter.setBrush( QColor( 200, 215, 240 ) );
  if ( sideBySide )
  {
    painter.drawRect( 1, 2, 6, 12 );
    painter.drawRect( 9, 2, 6, 12 );
  }
  else
  {
    painter.drawRect( 1, 1, 14, 6 );
    painter.drawRect( 1, 9, 14, 6 );
  }
  return QIcon( pixmap );
}
// The main window's layout moves its central widget and docks through zero-length
// property animations. A resize of the main window under a message box crashed inside
// one of them (Qt's table of running animations held one already deleted); widgets
// whose style gives no animation time are moved in one step instead.
class StillLayoutStyle : public QProxyStyle
{
  public:
    // A proxy style takes ownership of its base style. It therefore gets a new instance of the
    // application's style, made by name, and not the shared one, which would be deleted with this
    // proxy.
    StillLayoutStyle()
      : QProxyStyle( QStyleFactory::create( QApplication::style()->objectName() ) )
    {}

    int styleHint( StyleHint hint, const QStyleOption *option, const QWidget *widget, QStyleHintReturn *returned ) const override
    {
      return hint == SH_Widget_Animation_Duration ? 0 : QProxyStyle::styleHint( hint, option, widget, returned );
    }
};
} // namespace

// The order matters. Forms() is filled first, so that code called from here can find the window;
// the menus and the status bar exist before FormCreate, whose signals write to them; and the size
// and position are set before the login form centres itself over this window.
TfrmMain::TfrmMain( const QStringList &arguments, const QStringList &programFolders )
  : mProgramFolders( programFolders.isEmpty() ? QStringList { QCoreApplication::applicationDirPath() } : programFolders )
{
  Forms().main = this;
  Forms().mainFrame = this;
  setObjectName( "frmMain" );
  setWindowTitle( "GIS Orvanta Synchronize" );
  mMdiArea = new QMdiArea( this );
  mMdiArea->setObjectName( "MdiArea" );
  setCentralWidget( mMdiArea );
  // a dock shown or hidden resizes the frame, not the main window
  mMdiArea->viewport()->installEventFilter( this );
  MoveWithoutAnimation( mMdiArea );
  BuildMenus();

  mStatusBar = new StatusPanels( { { 26, Qt::AlignCenter }, { 380 }, { 240 }, { 250 }, { 100 }, { 40, Qt::AlignCenter } }, this );
  mStatusBar->setObjectName( "StatusBar1" );
  mStatusBar->SetPanelText( 5, TfrmVersion::MakerName() );
  setStatusBar( mStatusBar );
  Forms().mainStatusBar = mStatusBar;

  resize( 1264, 965 );
  // The available area leaves out task bars. With 1920 by 1040 at 0, 0 its centre is 959, 519;
  // this window's own is 631, 482, so it goes to 328, 37.
  if ( const QScreen *screen = QGuiApplication::primaryScreen() )
    move( screen->availableGeometry().center() - rect().center() );

  connect( mStatusBar, &StatusPanels::doubleClicked, this, Guard( [this] { StatusBar1DblClick(); } ) );
  // Qt sends a null window when no document window is active any more; that case and widgets other
  // than a MapWindow are ignored.
  connect( mMdiArea, &QMdiArea::subWindowActivated, this, [this]( QMdiSubWindow *window ) {
    if ( auto *map = window ? qobject_cast<MapWindow *>( window->widget() ) : nullptr )
      Guarded( [map] { map->FormActivate(); } );
  } );
  FormCreate( arguments );
}

TfrmMain::~TfrmMain()
{
  // The login form has no parent that would delete it. If it has already closed and deleted
  // itself, the QPointer is null and this does nothing.
  delete mLoginForm;
  // If another main window has registered itself since, its entries stay untouched.
  if ( Forms().main == this )
  {
    Forms().main = nullptr;
    Forms().mainFrame = nullptr;
    Forms().mainStatusBar = nullptr;
  }
}

void TfrmMain::BuildMenus()
{
  // The object names are more than labels: BindCompareMenu finds the comparison switches by them,
  // and a renamed switch would stay unbound without any message.
  const auto item = [this]( QMenu *menu, const char *name, const QString &caption ) {
    QAction *action = menu->addAction( caption );
    action->setObjectName( QString::fromLatin1( name ) );
    return action;
  };
  QMenu *file = menuBar()->addMenu( "ファイル(&F)" );
  file->setObjectName( "F1" );
  connect( item( file, "N11", "プロジェクト１の読み込み(&1)" ), &QAction::triggered, this, Guard( [this] { N11Click(); } ) );
  connect( item( file, "N21", "プロジェクト２の読み込み(&2)" ), &QAction::triggered, this, Guard( [this] { N21Click(); } ) );
  file->addSeparator();
  QAction *pictures = item( file, "Pictures1", "地図の画像を保存(&M)..." );
  pictures->setIcon( QgsApplication::getThemeIcon( "/mActionSaveMapAsImage.svg" ) );
  connect( pictures, &QAction::triggered, this, Guard( [] { ShowMapPicturesDialog(); } ) );

  QMenu *window = menuBar()->addMenu( "ウィンドウ(&W)" );
  window->setObjectName( "O1" );
  window->setToolTipsVisible( true );
  QAction *v1 = item( window, "V1", "横に並べて表示(&H)" );
  v1->setToolTip( "上下に並べて表示" );
  v1->setStatusTip( "上下に並べて表示" );
  v1->setIcon( TileIcon( true ) );
  connect( v1, &QAction::triggered, this, Guard( [this] { V1Click(); } ) );
  QAction *s1 = item( window, "S1", "縦に並べて表示(&V)" );
  s1->setToolTip( "左右に並べて表示" );
  s1->setStatusTip( "左右に並べて表示" );
  s1->setIcon( TileIcon( false ) );
  connect( s1, &QAction::triggered, this, Guard( [this] { S1Click(); } ) );
  // the comparison switches, the same as in the options dialog
  window->addSeparator();
  for ( const auto &link : { std::pair<const char *, const char *> { "LinkExtent1", "表示範囲を連動" },
                             std::pair<const char *, const char *> { "LinkedCursor1", "カーソルを連動" },
                             std::pair<const char *, const char *> { "ExtentBox1", "相手の表示範囲を枠で表示" } } )
  {
    // These switches have no handler here. They start checked and take their real state, and their
    // effect, from the boxes that BindCompareMenu ties them to.
    QAction *action = item( window, link.first, link.second );
    action->setCheckable( true );
    action->setChecked( true );
  }
  window->addSeparator();
  QAction *goTo = item( window, "GoTo1", "座標へ移動(&G)..." );
  goTo->setIcon( QgsApplication::getThemeIcon( "/mActionZoomToSelected.svg" ) );
  // Any index other than 2 counts as window 1, so a target is chosen even before a map window has
  // been active.
  connect( goTo, &QAction::triggered, this, Guard( [] { ShowGoToDialog( Shared().activeWindowIndex == 2 ? 2 : 1 ); } ) );
  for ( const auto &tool : { std::tuple<const char *, const char *, const char *, void ( MapWindow::* )()> {
                                 "Measure1", "計測(&T)", "/mActionMeasure.svg", &MapWindow::bbtnMeasureClick },
                             std::tuple<const char *, const char *, const char *, void ( MapWindow::* )()> {
                                 "Identify1", "情報(&J)", "/mActionIdentify.svg", &MapWindow::bbtnIdentifyClick } } )
  {
    QAction *action = item( window, std::get<0>( tool ), std::get<1>( tool ) );
    action->setIcon( QgsApplication::getThemeIcon( std::get<2>( tool ) ) );
    // the tool of the active window
    connect( action, &QAction::triggered, this, Guard( [handler = std::get<3>( tool )] {
               // The map window is looked up at the click, because the map windows are added only
               // after the menus are built. The handler is copied into the lambda, since the list
               // it comes from ends with the loop.
               if ( MapWindow *map = Forms().Map( Shared().activeWindowIndex == 2 ? 2 : 1 ) )
                 ( map->*handler )();
             } ) );
  }
  QAction *places = item( window, "Places1", "場所(&B)..." );
  places->setIcon( QgsApplication::getThemeIcon( "/mActionShowBookmarks.svg" ) );
  connect( places, &QAction::triggered, this, Guard( [] { ShowViewPlaces(); } ) );

  QMenu *tools = menuBar()->addMenu( "ツール(&T)" );
  tools->setObjectName( "T1" );
  connect( item( tools, "O2", "オプション(&O)" ), &QAction::triggered, this, Guard( [this] { O2Click(); } ) );
  connect( item( tools, "CheckPlaces1", "チェック箇所一覧(&L)" ), &QAction::triggered, this, Guard( [] {
             if ( TfrmCheckPlaces *checks = Forms().checkPlaces )
             {
               checks->show();
               checks->raise();
             }
           } ) );
  connect( item( tools, "D1", "差分検出(&D)" ), &QAction::triggered, this, Guard( [this] { TfrmDiff::Open( this ); } ) );

  QMenu *help = menuBar()->addMenu( "ヘルプ(&H)" );
  help->setObjectName( "H1" );
  connect( item( help, "V2", "バージョン情報(&V)" ), &QAction::triggered, this, Guard( [this] { V2Click(); } ) );

  // the window actions are executed by index and never shown in a menu
  const std::pair<const char *, const char *> actions[] = {
    { "WindowTileVertical1", "上下に並べて表示(&T)" }, { "WindowTileHorizontal1", "左右に並べて表示(&H)" }, { "WindowCascade1", "重ねて表示(&C)" } };
  // The position in this list is the arrangement index used everywhere else: 0 for side by side, 1
  // for one above the other, 2 for cascaded. Reordering the entries would change what V1Click and
  // S1Click do.
  for ( int i = 0; i < 3; ++i )
  {
    auto *action = new QAction( actions[i].second, this );
    action->setObjectName( actions[i].first );
    action->setProperty( "category", "ウィンドウ" );
    connect( action, &QAction::triggered, this, [this, i] {
      // Creation order keeps each map window in its own cell; the other orders would swap the
      // windows as the user activates them.
      const QList<QMdiSubWindow *> windows = mMdiArea->subWindowList( QMdiArea::CreationOrder );
      if ( i == 2 )
      {
        mMdiArea->cascadeSubWindows();
        return;
      }
      const QSize area = mMdiArea->viewport()->size();
      // the frame holds two map windows: the first one added gets its half at once
      const int count = std::max( 2, int( windows.size() ) );
      // Each size is the difference of two rounded edges, so the cells meet without a gap and fill
      // the area. With a width of 1001 and two windows the first gets 0 to 500 (500 wide) and the
      // second starts at 500 and is 501 wide.
      for ( int k = 0; k < windows.size(); ++k )
      {
        // side by side: full-height strips; otherwise full-width strips
        const QRect cell = i == 0 ? QRect( area.width() * k / count, 0, area.width() * ( k + 1 ) / count - area.width() * k / count, area.height() )
                                  : QRect( 0, area.height() * k / count, area.width(), area.height() * ( k + 1 ) / count - area.height() * k / count );
        windows.at( k )->setGeometry( cell );
      }
    } );
    mWindowActions.append( action );
  }
}

void TfrmMain::FormCreate( const QStringList &arguments )
{
  SharedWindowState &shared = Shared();
  shared.commandLineLoading = 0;
  shared.workingLayerNames[0] = QStringLiteral( "_SelectMulti_Buffers" );
  shared.workingLayerNames[1] = QStringLiteral( "_SelectMulti_Points" );
  shared.workingLayerNames[2] = QStringLiteral( "_Generate_Scope" );
  new TfrmProgress( this );
  // value( 0 ) gives an empty string when there are no arguments, so the progress window stays
  // open only if the first argument names an existing file.
  if ( !QFileInfo( arguments.value( 0 ) ).isFile() )
    CloseProgress();
  // Without this file in the program folders, mLoginPending stays false and the main window shows
  // without a login.
  const QString userDatabase = FindSystemFile( mProgramFolders, { QStringLiteral( "auth_user.sqlite" ) } );
  if ( !userDatabase.isEmpty() )
  {
    // hidden from now on, not only from the login timer's first tick
    mLoginPending = true;
    hide();
    // a guard nobody can read lets nobody in: the start ends here
    if ( !UserDatabaseReadable( userDatabase ) )
    {
      // mLoginPending stays true on this path, so no later show() can bring the window up. The
      // main function turns StartRefused into exit code 1.
      mStartRefused = true;
      mClosed = true;
      CloseProgress(); // no project will load
      ShowError( this, QStringLiteral( "ユーザーデータベース「%1」を読み込めません。管理者に連絡してください" ).arg( QDir::toNativeSeparators( userDatabase ) ) );
      return;
    }
    mLoginForm = new TfrmAuthUser( userDatabase, this );
    connect( mLoginForm, &TfrmAuthUser::loggedIn, this, [this]( const QString &greeting ) {
      mStatusBar->SetPanelText( 2, greeting );
      ShowAfterLogin();
    } );
    // leaving the form without a login ends the program, as "終了する" does
    connect( mLoginForm, &TfrmAuthUser::leftWithoutLogin, this, [this] {
      // The window may have been closed before the form was left; a second close would send
      // closing again.
      if ( !mClosed )
        close();
    } );
    mLoginForm->show();
  }
  // Guarded keeps an error in the update check from breaking off the construction of the window.
  Guarded( [this] { CheckForUpdate(); } );
}

void TfrmMain::setVisible( bool visible )
{
  // Only showing is refused. Hiding must pass, since FormCreate and the login form's timer both
  // hide the window while the login is pending.
  if ( visible && mLoginPending )
    return;
  QMainWindow::setVisible( visible );
}

void TfrmMain::ShowAfterLogin()
{
  // This must come before show(), which setVisible would otherwise ignore.
  mLoginPending = false;
  // never shown yet, the window has no frame: its outer size is its size so far, which
  // the frame a window manager adds must not enlarge
  const QSize outer = frameGeometry().size();
  show();
  SetOuterSize( this, outer );
  // the map windows were tiled in a frame that had no size while hidden
  ArrangeMapWindows( mArrangementIndex );
  raise();
  activateWindow();
}

void TfrmMain::CheckForUpdate()
{
  // A notice would offer an update that nothing could install, so without an updater the server is
  // not asked.
  if ( FindUpdater( mProgramFolders ).isEmpty() )
    return;
  QString address = GetFileVersionField( QCoreApplication::applicationFilePath(), 4 );
  // NUL characters held in the version field would otherwise become part of the address.
  address.remove( QChar( 0 ) );
  StartUpdateCheck( address );
}

void TfrmMain::StartUpdateCheck( const QString &address )
{
  // One checker serves all calls. Connecting it only here, when it is made, keeps a repeated check
  // from handling one answer twice.
  if ( !mUpdateCheck )
  {
    mUpdateCheck = new UpdateCheck( this );
    connect( mUpdateCheck, &UpdateCheck::Finished, this, Guard( [this]( int result ) {
               // the answer may come when the maps already write into panel 1: one without
               // news only takes back a notice shown before
               if ( result == 1 || mStatusBar->PanelText( 0 ) == QStringLiteral( "[新]" ) )
                 ShowUpdateNotice( result == 1 ? "ON" : "OFF" );
             } ) );
  }
  mUpdateCheck->Start( address, QCoreApplication::applicationFilePath() );
}

void TfrmMain::ShowUpdateNotice( const QString &state )
{
  // The text in panel 0 doubles as the flag that a notice is showing: StatusBar1DblClick and the
  // handler in StartUpdateCheck compare it with the same string, so all of these places must
  // change together.
  const bool on = state == QLatin1String( "ON" );
  mStatusBar->SetPanelText( 0, on ? QStringLiteral( "[新]" ) : QString() );
  mStatusBar->SetPanelText( 1, on ? QStringLiteral( "ここをダブルクリックすると自動でバージョンアップ可能です！" ) : QString() );
}

void TfrmMain::StatusBar1DblClick()
{
  if ( mStatusBar->PanelText( 0 ) != QStringLiteral( "[新]" ) )
    return;
  // The updater is looked for again, because it may have gone since the check at the start.
  const QString updater = FindUpdater( mProgramFolders );
  if ( updater.isEmpty() )
  {
    ShowWarning( this, "自動バージョンアップモジュールがありません\r当社サイトよりダウンロードしてお使いください" );
    return;
  }
  StartProgram( updater, QCoreApplication::applicationFilePath(), "オルバンタ自動バージョンアップ" );
}

void TfrmMain::BindCompareMenu( TfrmSettings *settings )
{
  const std::pair<const char *, const char *> pairs[] = {
    { "LinkExtent1", "ckLinkExtent" }, { "LinkedCursor1", "ckLinkedCursor" }, { "ExtentBox1", "ckExtentBox" } };
  for ( const auto &pair : pairs )
  {
    // A pair with a missing action or box is skipped and the other pairs are still bound.
    auto *action = findChild<QAction *>( QString::fromLatin1( pair.first ) );
    auto *box = settings->Control<QCheckBox>( pair.second );
    if ( !action || !box )
      continue;
    // The box's state wins. It is copied before the connections exist, so the menu's initial
    // checks never overwrite the stored option.
    action->setChecked( box->isChecked() );
    // either side sets the other; equal states end the exchange
    connect( action, &QAction::toggled, box, &QCheckBox::setChecked );
    connect( box, &QCheckBox::toggled, action, &QAction::setChecked );
  }
}

QMdiSubWindow *TfrmMain::AddMapWindow( QWidget *window )
{
  QMdiSubWindow *sub = mMdiArea->addSubWindow( window, Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint );
  // addSubWindow makes a frame that deletes itself on close. Turning that off keeps the frame and
  // its map window alive when it is closed.
  sub->setAttribute( Qt::WA_DeleteOnClose, false );
  sub->show();
  ArrangeMapWindows( mArrangementIndex );
  return sub;
}

// Makes the first created map window the active one and then runs the tiling action. A menu choice
// or a resize of the main window therefore moves the activation back to map window 1. An index
// outside the action list still activates the window but tiles nothing.
void TfrmMain::ArrangeMapWindows( int index )
{
  const QList<QMdiSubWindow *> windows = mMdiArea->subWindowList( QMdiArea::CreationOrder );
  if ( windows.isEmpty() )
    return;
  QMdiSubWindow *first = windows.first();
  first->show();
  first->raise();
  mMdiArea->setActiveSubWindow( first );
  if ( index >= 0 && index < mWindowActions.size() )
    mWindowActions.at( index )->trigger();
}

void TfrmMain::resizeEvent( QResizeEvent *event )
{
  QMainWindow::resizeEvent( event );
  ArrangeMapWindows( mArrangementIndex );
}

// Triggers the action directly, because ArrangeMapWindows would activate map window 1. Cascaded
// windows, index 2, keep their places when the frame changes. The check against the list's size
// covers resizes that arrive before BuildMenus has filled it, as the filter is installed earlier.
// The event is passed on, so the viewport still handles its own resize.
bool TfrmMain::eventFilter( QObject *watched, QEvent *event )
{
  // tiled windows take the frame's new size; the active window stays active
  if ( watched == mMdiArea->viewport() && event->type() == QEvent::Resize && mArrangementIndex != 2 && mArrangementIndex < mWindowActions.size() )
    mWindowActions.at( mArrangementIndex )->trigger();
  return QMainWindow::eventFilter( watched, event );
}

void TfrmMain::closeEvent( QCloseEvent *event )
{
  // the settings are saved while the window is still on screen
  emit closing();
  mClosed = true;
  // a project still loading stops after its current layer
  for ( int n = 1; n <= 2; ++n )
  {
    // Either map window may be absent, for example when the close comes while the forms are still
    // being built.
    if ( MapWindow *window = Forms().Map( n ) )
      window->Viewer()->CancelOpen();
  }
  QMainWindow::closeEvent( event );
}

void TfrmMain::MoveWithoutAnimation( QWidget *widget )
{
  auto *style = new StillLayoutStyle;
  // setStyle does not take ownership, so the style is made a child of the widget and is deleted
  // with it.
  style->setParent( widget );
  widget->setStyle( style );
}

void TfrmMain::V1Click()
{
  // The index is stored first, so that later resizes repeat this choice and not the previous one.
  mArrangementIndex = 0;
  ArrangeMapWindows( mArrangementIndex );
}

void TfrmMain::S1Click()
{
  mArrangementIndex = 1;
  ArrangeMapWindows( mArrangementIndex );
}

// Qt takes the patterns from the last parentheses of each entry, so the earlier pair is only text
// for the user. Two semicolons separate the entries.
QString TfrmMain::ProjectFileFilter()
{
  // the shown text is the program's; the patterns also take QGIS projects
  return QStringLiteral( "プロジェクトファイル(*.ttkprojectまたは*.ttkgp) (*.ttkproject *.ttkgp *.qgs *.qgz);;全てのファイル(*.*) (*)" );
}

void TfrmMain::OpenProjectInto( int n )
{
  // No value means that the dialog was cancelled, and the open project stays as it is.
  const std::optional<QString> path = OpenFileOfKind( this, FileKind::Projects, QString(), ProjectFileFilter() );
  if ( !path )
    return;
  MapWindow *window = Forms().Map( n );
  if ( !window )
    return;
  if ( !window->OpenProjectFile( *path ) )
    return;
  // Reached only after a successful open. The working layers and the titles are set up before the
  // warnings are reported, so a message appears over a finished window.
  CreateWorkingLayers( window->Viewer() );
  ApplyWindowTitles();
  window->ReportOpenWarnings();
}

void TfrmMain::O2Click()
{
  // The options window is built elsewhere and may not exist yet; the click then does nothing.
  if ( TfrmSettings *settings = Forms().settings )
  {
    settings->show();
    settings->raise();
  }
}

void TfrmMain::V2Click()
{
  TfrmVersion *version = Forms().version;
  if ( !version )
    return;
  // The version text is filled in at each opening, before the window shows. A click while it is
  // already open only brings it to the front.
  version->lblVersion->setText( QStringLiteral( "Ver " ) + GetOwnVersionField( 3 ) );
  version->show();
  version->raise();
}
