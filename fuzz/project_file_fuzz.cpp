// The project format: any bytes as a project file (.ttkproject) and as a layer file
// (.ttkls). Only the reading: no layer is opened. A file that is no project must give
// AppError; nothing else may escape.

#include "fuzz_qgis.h"

#include "kit/project_file.h"
#include "util/error.h"

#include <qgscoordinatereferencesystem.h>

#include <cmath>

extern "C" int LLVMFuzzerInitialize( int *, char ***argv )
{
  StartQgis( ( *argv )[0] );
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t *data, size_t size )
{
  // every text tried as a coordinate system stays in QGIS's cache: emptied now and then
  static int inputs = 0;
  if ( ++inputs % 1000 == 0 )
    QgsCoordinateReferenceSystem::invalidateCache();
  for ( const QString &name : { QStringLiteral( "project.ttkproject" ), QStringLiteral( "layer.ttkls" ) } )
  {
    const QString path = ScratchPath( name );
    WriteScratch( path, data, size );
    try
    {
      const ProjectDescription project = ReadProjectFile( path );
      for ( const ProjectLayerEntry &layer : project.layers )
      {
        FUZZ_CHECK( !layer.source.isEmpty(), "a layer without a source was read" );
        FUZZ_CHECK( std::isfinite( layer.minScale ) && layer.minScale >= 0 && std::isfinite( layer.maxScale ) && layer.maxScale >= 0,
                    "a scale range out of range" );
      }
    }
    catch ( const AppError & )
    {
    }
  }
  return 0;
}
