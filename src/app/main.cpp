#include "widgets/error_report.h"
#include "widgets/forms.h"
#include "app/add_user_command.h"
#include "app/main_window.h"
#include "widgets/dialogs.h"
#include "widgets/modal_keeper.h"
#include "app/program.h"
#include "app/screenshot_run.h"
#include "app/soak_probe.h"
#include "app/translations.h"
#include "kit/data_source_check.h"
#include "platform/printers.h"

#include <qgsapplication.h>

#include <cstdio>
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
  for ( const QString &missing : InstallJapaneseTranslations( &app ) )
    std::fprintf( stderr, "orvanta-sync: no translation %s: Qt's own dialogs stay in English\n", missing.toLocal8Bit().constData() );
  // a display name would be appended to every window's caption ("要素検索 — ...")
  QApplication::setApplicationName( QStringLiteral( "orvanta-sync" ) );
  ModalBoxKeeper keeper;

  ScreenshotRun screenshot;
  const QStringList arguments = TakeScreenshotOptions( QCoreApplication::arguments().mid( 1 ), &screenshot );
  if ( !screenshot.picture.isEmpty() )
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
      if ( !screenshot.picture.isEmpty() )
        ScheduleScreenshot( screenshot );
      SoakProbe::StartFromEnvironment( &app );
      result = app.exec();
    }
    else if ( Forms().main && Forms().main->StartRefused() )
      result = 1;
  }
  ReleaseCurrentPrinter();
  QgsApplication::exitQgis();
  return result;
}
