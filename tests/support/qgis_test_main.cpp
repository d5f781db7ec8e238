#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <qgsapplication.h>

#include "kit/data_source_check.h"
#include "platform/printers.h"

// One QGIS application for the whole test binary, on the offscreen platform.
int main( int argc, char **argv )
{
  testing::InitGoogleTest( &argc, argv );
  if ( qEnvironmentVariableIsEmpty( "QT_QPA_PLATFORM" ) )
    qputenv( "QT_QPA_PLATFORM", "offscreen" );
  // a network cache of this run only: tiles kept by an earlier run whose server had the same
  // port would be drawn without the test's server being asked
  QTemporaryDir cache;
  qputenv( "XDG_CACHE_HOME", cache.path().toLocal8Bit() );
  QgsApplication app( argc, argv, true );
  QgsApplication::setPrefixPath( QStringLiteral( "/usr" ), true );
  QgsApplication::initQgis();
  DisableGdalSideFiles();
  const int result = RUN_ALL_TESTS();
  ReleaseCurrentPrinter();
  QgsApplication::exitQgis();
  return result;
}
