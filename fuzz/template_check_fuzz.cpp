// The print template check: any bytes as a template file (.qpt). A file that is no
// usable template must give AppError; a template that passes has a map 1.

#include "fuzz_qgis.h"

#include "print/template_print.h"
#include "util/error.h"

#include <qgscoordinatereferencesystem.h>

namespace
{
// ORVANTA_FUZZ_VERBOSE=1 when replaying inputs: what the check said of each
const bool kVerbose = qEnvironmentVariableIsSet( "ORVANTA_FUZZ_VERBOSE" );
} // namespace

extern "C" int LLVMFuzzerInitialize( int *, char ***argv )
{
  StartQgis( ( *argv )[0] );
  // the systems of map items read from the fuzzer's texts would otherwise stay in a cache
  QgsCoordinateReferenceSystem::invalidateCache( true );
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t *data, size_t size )
{
  const QString path = ScratchPath( QStringLiteral( "template.qpt" ) );
  WriteScratch( path, data, size );
  try
  {
    const TemplatePrint print( path );
    FUZZ_CHECK( print.Map( 1 ), "a template passed without a map 1" );
    FUZZ_CHECK( print.Map( 1 ) != print.Map( 2 ), "map 1 and map 2 are one item" );
    int labels = 0;
    for ( int n = 1; n <= 8; ++n )
      labels += print.TextLabels( n ).size();
    if ( kVerbose )
      std::fprintf( stderr, "accepted: map 2 %s, %d text labels\n", print.Map( 2 ) ? "present" : "absent", labels );
  }
  catch ( const AppError &error )
  {
    if ( kVerbose )
      std::fprintf( stderr, "refused: %s\n", qPrintable( error.message() ) );
  }
  return 0;
}
