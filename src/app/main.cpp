#include "widgets/error_report.h"
#include "widgets/forms.h"
#include "app/add_user_command.h"
#include "app/main_window.h"
#include "widgets/dialogs.h"
#include "app/program.h"
#include "kit/data_source_check.h"
#include "kit/map_viewer.h"
#include "mapwin/map_window.h"
#include "platform/printers.h"

#include <qgsapplication.h>

#include <QElapsedTimer>
#include <QTimer>

#include <cstring>

namespace
{
// Errors that escape a handler end in the error report, not in a crash.
class OrvantaApplication : public QgsApplication
{
  public:
    OrvantaApplication( int &argc, char **argv )
      : QgsApplication( argc, argv, true )
    {}

    bool notify( QObject *receiver, QEvent *event ) override
    {
      bool handled = false;
      Guarded( [&] { handled = QgsApplication::notify( receiver, event ); } );
      return handled;
    }
};

// Saves the main window once both map windows have drawn for the first time, then
// ends the program in the normal order.
void ScheduleScreenshot( const QString &path )
{
  auto *timer = new QTimer( Forms().main );
  auto *clock = new QElapsedTimer;
  clock->start();
  QObject::connect( timer, &QTimer::timeout, timer, [timer, clock, path] {
    const auto drawn = []( int n ) {
      const MapWindow *window = Forms().Map( n );
      return !window || window->Viewer()->IsEmpty() || !window->Viewer()->IsDrawing();
    };
    // a short settle time lets the first redraw start; give up waiting after a minute
    if ( clock->elapsed() < 1500 || ( !( drawn( 1 ) && drawn( 2 ) ) && clock->elapsed() < 60000 ) )
      return;
    timer->stop();
    delete clock;
    // while a login is pending only the login form is on the screen, and only it is shown
    QWidget *shown = Forms().main->LoginPending() && Forms().main->LoginForm() ? static_cast<QWidget *>( Forms().main->LoginForm() ) : Forms().main;
    shown->grab().save( path, "PNG" );
    Forms().main->close();
  } );
  timer->start( 200 );
}
} // namespace

int main( int argc, char *argv[] )
{
  // an administrator's command: no window and no map engine
  if ( argc >= 2 && std::strcmp( argv[1], "--add-user" ) == 0 )
    return RunAddUserCommand( argc - 2, argv + 2 );
  OrvantaApplication app( argc, argv );
  QgsApplication::setPrefixPath( QStringLiteral( "/usr" ), true );
  QgsApplication::initQgis();
  InstallQuietGdalErrorHandler();
  DisableGdalSideFiles();
  // a display name would be appended to every window's caption ("要素検索 — ...")
  QApplication::setApplicationName( QStringLiteral( "orvanta-sync" ) );

  QString screenshot;
  const QStringList arguments = TakeScreenshotOption( QCoreApplication::arguments().mid( 1 ), &screenshot );
  if ( !screenshot.isEmpty() )
    SetDialogProvider( std::make_unique<HeadlessDialogs>() );
  int result = 0;
  {
    ProgramForms forms( arguments, ProgramPlacesAtStart( QCoreApplication::applicationDirPath() ) );
    // Qt quits only from inside its event loop: a main window closed while the
    // projects loaded would otherwise leave a process without a window
    if ( forms.MainWindowOpen() )
    {
      // the main window took its stored size after the login form appeared over it
      if ( TfrmAuthUser *login = Forms().main->LoginForm() )
        login->KeepLoginCentered();
      if ( !screenshot.isEmpty() )
        ScheduleScreenshot( screenshot );
      result = app.exec();
    }
  }
  ReleaseCurrentPrinter();
  QgsApplication::exitQgis();
  return result;
}
