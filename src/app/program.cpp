#include "program.h"

#include "kit/map_viewer.h"
#include "main_window.h"
#include "mapwin/check_place_dock.h"
#include "mapwin/goto_dialog.h"
#include "mapwin/map_pictures_dialog.h"
#include "mapwin/view_places_dialog.h"
#include "mapwin/map_actions.h"
#include "mapwin/map_window.h"
#include "mapwin/shared_state.h"
#include "mapwin/tile_servers.h"
#include "mapwin/window_titles.h"
#include "mapwin/working_layers.h"
#include "platform/private_profile.h"
#include "print/print_dialog.h"
#include "search/result_actions.h"
#include "search/search_dialog.h"
#include "settings/settings_dialog.h"
#include "settings/settings_tables.h"
#include "util/conversions.h"
#include "util/error.h"
#include "version_dialog.h"
#include "widgets/dialogs.h"
#include "widgets/error_report.h"
#include "widgets/forms.h"
#include "widgets/progress_window.h"

#include <qgsmaplayer.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QResizeEvent>

namespace
{
// Delivers the resize events a hidden window holds back until it shows, parents first,
// as showing it would: its layouts then give each widget its real size.
void SendPendingResizeEvents( QWidget *widget )
{
  if ( widget->testAttribute( Qt::WA_PendingResizeEvent ) )
  {
    widget->setAttribute( Qt::WA_PendingResizeEvent, false );
    QResizeEvent event( widget->size(), QSize() );
    QApplication::sendEvent( widget, &event );
  }
  for ( QObject *child : widget->children() )
  {
    auto *inner = qobject_cast<QWidget *>( child );
    if ( inner && !inner->isWindow() && !inner->isHidden() )
      SendPendingResizeEvents( inner );
  }
}
} // namespace

namespace
{
// the folders the file dialogs last used, per kind of file
const QString kRecentFoldersSection = QStringLiteral( "最近使ったフォルダ" );
} // namespace

FormRegistry &Forms()
{
  static FormRegistry registry;
  return registry;
}

ProgramForms::ProgramForms( const QStringList &arguments, const QString &programFolder )
  : ProgramForms( arguments, ProgramPlaces::Beside( programFolder ) )
{}

ProgramForms::ProgramForms( const QStringList &arguments, const ProgramPlaces &places )
  : mSettingsPath( SettingsFilePath( places.settingsFolder ) )
{
  // settings beside a program that cannot write there are where the user's per-user
  // file starts from: they would be passed over otherwise
  const QString beside = SettingsFilePath( places.executableFolder );
  if ( !places.besideExecutable && !QFileInfo::exists( mSettingsPath ) && QFileInfo( beside ).isFile() )
  {
    QFile::copy( beside, mSettingsPath );
    QFile::setPermissions( mSettingsPath, QFile::ReadOwner | QFile::WriteOwner );
  }
  ResetSharedState();
  Forms() = FormRegistry();
  {
    const PrivateProfile file( mSettingsPath );
    QMap<QString, QString> folders;
    for ( const QString &kind : FileKind::All )
    {
      const QString folder = file.ReadString( kRecentFoldersSection, kind, QString() );
      if ( !folder.isEmpty() )
        folders.insert( kind, folder );
    }
    SetRecentFolders( folders );
  }
  WatchTileServers();
  auto *main = new TfrmMain( arguments, places.SystemFileFolders() );
  main->show(); // stays hidden while a login is pending
  auto *settings = new TfrmSettings( mSettingsPath, main );
  QObject::connect( settings, &TfrmSettings::TitleOptionsChanged, settings, Guard( [] { ApplyWindowTitles(); } ) );
  QObject::connect( settings, &TfrmSettings::CompareOptionsChanged, settings, Guard( [] { ApplyCompareOptions(); } ) );
  QObject::connect( settings, &TfrmSettings::ScopeOptionsChanged, settings, Guard( [] { RestyleScopeMarkers(); } ) );
  QObject::connect( settings, &TfrmSettings::DelayChanged, settings, Guard( [settings]( int n ) {
                      if ( MapWindow *window = Forms().Map( n ) )
                        window->Viewer()->SetDelayedUpdate( StrToInt( settings->DelayText( n ) ) );
                    } ) );
  main->BindCompareMenu( settings );
  // the check-place list follows every project the map windows open, from the first
  auto *checks = new TfrmCheckPlaces( main );
  main->addDockWidget( Qt::BottomDockWidgetArea, checks );
  TfrmMain::MoveWithoutAnimation( checks );
  checks->hide();
  const auto useSharedList = [settings, checks] {
    const SharedListOptions shared = settings->SharedList();
    checks->UseSharedList( shared.service, shared.listName );
  };
  useSharedList();
  QObject::connect( settings, &TfrmSettings::CheckListOptionsChanged, checks, Guard( useSharedList ) );
  // each map window sits in the frame before it opens its project, so its viewer has
  // its real size
  const auto create = [&]( MapWindow *window ) {
    main->AddMapWindow( window );
    checks->WatchWindow( window );
    // a main window closed while the first project loads wants no second one
    window->Create( main->WasClosed() ? QStringList() : arguments );
  };
  create( new TfrmChildGIS1( mSettingsPath ) );
  create( new TfrmChildGIS2( mSettingsPath ) );
  ( new TfrmVersion( main ) )->ShowPlaces( mSettingsPath, places.systemFolder );
  new TfrmSearchElement( main );
  auto *print = new TfrmPrint( mSettingsPath, main );
  // the map windows ask for the search and the print dialog; they know neither
  for ( MapWindow *window : { Forms().map1, Forms().map2 } )
  {
    if ( !window )
      continue;
    const int n = window->Number();
    QObject::connect( window, &MapWindow::searchRequested, window, Guard( [n] { OpenSearchDialog( n ); } ) );
    QObject::connect( window, &MapWindow::legendLayerSelected, window, Guard( [n]( QgsMapLayer *layer ) { SearchLegendLayerSelected( n, layer ); } ) );
    QObject::connect( window, &MapWindow::resultRowActivated, window, Guard( [n] { StringGrid2DblClick( n ); } ) );
    QObject::connect( window, &MapWindow::printRequested, print, Guard( [print, n] { print->ShowFor( n ); } ) );
    QObject::connect( window, &MapWindow::goToRequested, window, Guard( [n] { ShowGoToDialog( n ); } ) );
    QObject::connect( window, &MapWindow::picturesRequested, window, Guard( [] { ShowMapPicturesDialog(); } ) );
    QObject::connect( window, &MapWindow::placesRequested, window, Guard( [] { ShowViewPlaces(); } ) );
    QObject::connect( window, &MapWindow::printAreaDrawn, print, Guard( [print, n]( const QgsRectangle &area ) { print->ShowDrawnArea( n, area ); } ) );
  }

  // closed while the forms were still being built or the login waited, the forms save
  // as they end
  QObject::connect( main, &TfrmMain::closing, main, [this, main] {
    if ( mBuilt && !main->LoginPending() )
      SaveSettings();
  } );
  mBuilt = true;

  // settle every size first, so that each viewer draws once at its final size
  QApplication::sendPostedEvents( nullptr, QEvent::LayoutRequest );
  for ( MapWindow *window : { Forms().map1, Forms().map2 } )
  {
    if ( window )
      window->FinishStartup();
  }
}

ProgramForms::~ProgramForms()
{
  FormRegistry &forms = Forms();
  // a main window that never showed (the login was left) never laid out its map
  // windows: lay them out now, so that they save the sizes they would have shown
  if ( forms.main && forms.main->LoginPending() )
  {
    SendPendingResizeEvents( forms.main );
    // tiled while the frame had no size yet
    forms.main->ArrangeMapWindows( forms.main->ArrangementIndex() );
    SendPendingResizeEvents( forms.main );
  }
  SaveSettings();
  delete forms.print;
  delete forms.search;
  delete forms.version;
  // a map window lives in its document frame: deleting the frame deletes the window
  const auto destroyMapWindow = []( MapWindow *window ) {
    QWidget *frame = window->parentWidget();
    if ( qobject_cast<QMdiSubWindow *>( frame ) )
      delete frame;
    else
      delete window;
  };
  if ( forms.map2 )
  {
    destroyMapWindow( forms.map2 );
    delete forms.progress; // window 2 releases the progress window
  }
  if ( forms.map1 )
    destroyMapWindow( forms.map1 );
  delete forms.checkPlaces;
  delete forms.settings;
  delete forms.main;
  Forms() = FormRegistry();
}

void ProgramForms::SaveSettings()
{
  if ( mSaved )
    return;
  mSaved = true;
  FormRegistry &forms = Forms();
  // each form saves its own keys; a failing save does not stop the others, and one
  // file that refuses them all is reported once
  QStringList failures;
  const auto save = [&failures]( auto *form ) {
    if ( !form )
      return;
    try
    {
      form->FormDestroy();
    }
    catch ( const AppError &error )
    {
      if ( !failures.contains( error.message() ) )
        failures << error.message();
    }
  };
  save( forms.print );
  save( forms.map2 );
  save( forms.map1 );
  save( forms.settings );
  try
  {
    PrivateProfile file( mSettingsPath );
    const QMap<QString, QString> folders = RecentFolders();
    for ( auto it = folders.constBegin(); it != folders.constEnd(); ++it )
      file.WriteString( kRecentFoldersSection, it.key(), it.value() );
    if ( !folders.isEmpty() )
      file.Save();
  }
  catch ( const AppError &error )
  {
    if ( !failures.contains( error.message() ) )
      failures << error.message();
  }
  if ( !failures.isEmpty() )
    ShowError( forms.main, failures.join( QStringLiteral( "\n\n" ) ) );
}

bool ProgramForms::MainWindowOpen() const
{
  return Forms().main && !Forms().main->WasClosed();
}
