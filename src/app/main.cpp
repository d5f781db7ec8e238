#include "platform/version_info.h"

#include <qgsapplication.h>

#include <QLabel>
#include <QMainWindow>
#include <QTimer>

int main( int argc, char *argv[] )
{
  QgsApplication app( argc, argv, true );
  QgsApplication::setPrefixPath( QStringLiteral( "/usr" ), true );
  QgsApplication::initQgis();

  QStringList args = QCoreApplication::arguments().mid( 1 );
  QString screenshot;
  const int shotIndex = args.indexOf( QStringLiteral( "--screenshot" ) );
  if ( shotIndex >= 0 && shotIndex + 1 < args.size() )
    screenshot = args.at( shotIndex + 1 );

  QMainWindow window;
  window.setWindowTitle( QStringLiteral( "GIS Orvanta Synchronize" ) );
  window.setCentralWidget( new QLabel( QStringLiteral( "Ver " ) + GetOwnVersionField( 3 ) ) );
  window.resize( 800, 600 );
  window.show();
  if ( !screenshot.isEmpty() )
  {
    QTimer::singleShot( 500, &window, [&] {
      window.grab().save( screenshot, "PNG" );
      window.close();
    } );
  }
  const int result = app.exec();
  QgsApplication::exitQgis();
  return result;
}
