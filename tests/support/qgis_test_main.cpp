#include <gtest/gtest.h>

#include <qgsapplication.h>

#include "kit/data_source_check.h"
#include "platform/printers.h"

// One QGIS application for the whole test binary, on the offscreen platform.
int main( int argc, char **argv )
{
  testing::InitGoogleTest( &argc, argv );
  if ( qEnvironmentVariableIsEmpty( "QT_QPA_PLATFORM" ) )
    qputenv( "QT_QPA_PLATFORM", "offscreen" );
  QgsApplication app( argc, argv, true );
  QgsApplication::setPrefixPath( QStringLiteral( "/usr" ), true );
  QgsApplication::initQgis();
  DisableGdalSideFiles();
  const int result = RUN_ALL_TESTS();
  ReleaseCurrentPrinter();
  QgsApplication::exitQgis();
  return result;
}
