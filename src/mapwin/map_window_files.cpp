// Projects opened into a map window: from the command line, and dropped files.

#include "map_window.h"

#include "kit/map_viewer.h"
#include "settings/settings_dialog.h"
#include "shared_state.h"
#include "util/error.h"
#include "widgets/dialogs.h"
#include "widgets/forms.h"
#include "widgets/progress_window.h"
#include "window_titles.h"
#include "working_layers.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QScopeGuard>

// Loads projects and shapefiles into the window, with startup arguments and dropped files both
// ending in OpenProjectFile. That method refuses while the window is being read, and holds the
// path in mOpeningPath during the load so that the projectReplaced handler can record it. Callers
// then add working layers for projects, refresh the titles where needed and report layers that
// failed to load.
void MapWindow::OpenCommandLineProject( const QString &path, const QStringList &arguments )
{
  SharedWindowState &shared = Shared();
  shared.commandLineLoading = 1;
  OpenProjectFile( path ); // nothing runs yet at start
  CreateWorkingLayers( mViewer );
  shared.commandLineLoading = 0;
  ReportOpenWarnings();
  // Argument 1 is window 2's project. While it names a file, window 1 leaves the progress window
  // open for that second load; window 2 closes it in any case.
  if ( mNumber == 2 || !QFileInfo( arguments.value( 1 ) ).isFile() )
    CloseProgress();
}

void MapWindow::dragEnterEvent( QDragEnterEvent *event )
{
  // Any URL is accepted here; dropEvent then keeps only the local files.
  if ( event->mimeData()->hasUrls() )
    event->acceptProposedAction();
}

void MapWindow::dropEvent( QDropEvent *event )
{
  QStringList paths;
  for ( const QUrl &url : event->mimeData()->urls() )
  {
    if ( url.isLocalFile() )
      paths << url.toLocalFile();
  }
  event->acceptProposedAction();
  HandleDroppedFiles( paths );
}

void MapWindow::ReportOpenWarnings()
{
  const QStringList warnings = mViewer->OpenWarnings();
  if ( !warnings.isEmpty() )
    ShowWarning( this, QStringLiteral( "次のレイヤーは読み込めないか、壊れています:\n" ) + warnings.join( QLatin1Char( '\n' ) ) );
}

bool MapWindow::OpenProjectFile( const QString &path )
{
  if ( WindowBeingRead( mNumber ) )
  {
    ShowWarning( this, QStringLiteral( "検索などの処理中のため、プロジェクトを開けません。処理が終わってから、もう一度開いてください" ) );
    return false;
  }
  mOpeningPath = path;
  // Clears the path even when Open() throws, so a later replacement isn't recorded under it.
  const auto done = qScopeGuard( [this] { mOpeningPath.clear(); } );
  mViewer->Open( path );
  return true;
}

// Works through the files in order. A project ends the run, a shapefile doesn't: of a.shp, b.qgz,
// c.shp the last is never opened. Other extensions are skipped, and a refusal or an error stops
// the rest.
void MapWindow::HandleDroppedFiles( const QStringList &paths )
{
  for ( const QString &path : paths )
  {
    try
    {
      // Only the last suffix counts, in capitals: "town.old.qgz" gives ".QGZ".
      const QString extension = QStringLiteral( "." ) + QFileInfo( path ).suffix().toUpper();
      const QStringList projectExtensions = { ".TTKGP", ".TTKLS", ".TTKPROJECT", ".QGS", ".QGZ" };
      if ( projectExtensions.contains( extension ) )
      {
        if ( !OpenProjectFile( path ) )
          return;
        CreateWorkingLayers( mViewer );
        ApplyWindowTitles();
        ReportOpenWarnings();
        return;
      }
      if ( extension == QLatin1String( ".SHP" ) )
      {
        if ( !OpenProjectFile( path ) )
          return;
        ApplyWindowTitles();
        ReportOpenWarnings();
      }
    }
    catch ( const std::exception &error )
    {
      // the fixed text first, then why
      const auto *appError = dynamic_cast<const AppError *>( &error );
      const QString reason = appError ? appError->message() : QString::fromLocal8Bit( error.what() );
      ShowError( this, path + QStringLiteral( "の読み込み時にエラーが発生" ) + ( reason.isEmpty() ? QString() : QStringLiteral( "\n\n" ) + reason ) );
      return;
    }
  }
}

void MapWindow::FormCreate( const QStringList &arguments )
{
  setAcceptDrops( true );
  LoadWindowSettings();
  // Window 1 takes argument 0 and window 2 argument 1; a missing one gives an empty path and no
  // warning.
  const QString path = arguments.value( mNumber - 1 );
  if ( QFileInfo( path ).isFile() )
    OpenCommandLineProject( path, arguments );
  else if ( !path.isEmpty() )
    ShowWarning( this, QStringLiteral( "プロジェクトファイルが見つかりません: %1" ).arg( QDir::toNativeSeparators( path ) ) );
  SetCompactButtons( Forms().settings && Forms().settings->CompactButtons() );
  ApplyWindowTitles();
}
