// Differences between two generated layers of 200 000 squares each (1% changed), by
// key and by place, beside reading both layers once with OGR (the floor: any
// comparison must read them). Goal: within 1.5, the two layers being read at once. The data is made by
// scripts/make_diff_bench_data.py on first use.

#include "bench_support.h"
#include "review/layer_diff.h"

#include <gdal.h>
#include <ogr_api.h>
#include <qgsfeatureiterator.h>
#include <qgsvectorlayer.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <cstdio>
#include <cstring>

namespace
{
QString DataFile( const char *name )
{
  return QDir( QCoreApplication::applicationDirPath() ).filePath( QString::fromLatin1( name ) );
}

bool EnsureData()
{
  // Both files must be there. To have them made again, delete both together, since QFile::rename
  // does not replace an existing file.
  if ( QFile::exists( DataFile( "diff_bench_old.gpkg" ) ) && QFile::exists( DataFile( "diff_bench_new.gpkg" ) ) )
    return true;
  std::printf( "writing the two layers of the difference benchmark (about a minute)\n" );
  const QString folder = DataFile( "diff_bench_data" );
  QDir().mkpath( folder );
  const QString script = QDir( QStringLiteral( ORVANTA_SOURCE_DIR ) ).filePath( QStringLiteral( "scripts/make_diff_bench_data.py" ) );
  if ( QProcess::execute( QStringLiteral( "/usr/bin/python3" ), { script, folder } ) != 0 )
    return false;
  // The script writes into a subfolder, and the files get their final names only after it has
  // succeeded. A run broken off halfway thus leaves no partial layer where the check above would
  // find it.
  return QFile::rename( folder + "/old.gpkg", DataFile( "diff_bench_old.gpkg" ) ) && QFile::rename( folder + "/new.gpkg", DataFile( "diff_bench_new.gpkg" ) );
}

// Reads every feature of a layer with its geometry and fields, as a comparison must.
long long ReadWithOgr( const QString &path )
{
  GDALDatasetH dataset = GDALOpenEx( path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr );
  if ( !dataset )
    return -1;
  OGRLayerH layer = GDALDatasetGetLayerByName( dataset, "parcels" );
  long long count = 0;
  // Adds up something from each value read, so that the reading feeds into the result. If it stays
  // 0, as with an empty layer, the function returns -1 instead of a count.
  double sink = 0;
  OGR_L_ResetReading( layer );
  while ( OGRFeatureH feature = OGR_L_GetNextFeature( layer ) )
  {
    // The geometry belongs to the feature and is freed with it below. Part 0 of a polygon is its
    // outer ring, and a closed square counts 5 points because the first is repeated at the end.
    if ( OGRGeometryH geometry = OGR_F_GetGeometryRef( feature ) )
      sink += OGR_G_GetPointCount( OGR_G_GetGeometryRef( geometry, 0 ) );
    sink += OGR_F_GetFieldAsInteger( feature, 0 ) + static_cast<double>( std::strlen( OGR_F_GetFieldAsString( feature, 1 ) ) );
    OGR_F_Destroy( feature );
    ++count;
  }
  GDALClose( dataset );
  return sink > 0 ? count : -1;
}

// The layers are read one after the other on this thread, so the floor is the sum of both reads,
// with opening and closing included.
double Floor()
{
  QElapsedTimer clock;
  clock.start();
  ReadWithOgr( DataFile( "diff_bench_old.gpkg" ) );
  ReadWithOgr( DataFile( "diff_bench_new.gpkg" ) );
  return clock.nsecsElapsed() / 1e6;
}

// The same read through the engine's data provider, as the comparison does.
double ReadWithEngine()
{
  QElapsedTimer clock;
  clock.start();
  for ( const char *name : { "diff_bench_old.gpkg", "diff_bench_new.gpkg" } )
  {
    // The layer lives for one pass of the loop, so opening and releasing it are both inside the
    // time. The default request fetches geometry and all attributes, which matches the OGR read.
    QgsVectorLayer layer( DataFile( name ) + "|layername=parcels", "layer", "ogr" );
    QgsFeatureIterator it = layer.getFeatures();
    QgsFeature feature;
    while ( it.nextFeature( feature ) )
      ;
  }
  return clock.nsecsElapsed() / 1e6;
}

// An empty key compares by place, any other names the key field. Opening both layers is part of
// the time, as it is in the floor.
double Compare( const QString &key )
{
  QElapsedTimer clock;
  clock.start();
  QgsVectorLayer oldLayer( DataFile( "diff_bench_old.gpkg" ) + "|layername=parcels", "old", "ogr" );
  QgsVectorLayer newLayer( DataFile( "diff_bench_new.gpkg" ) + "|layername=parcels", "new", "ogr" );
  const DiffResult result = CompareLayers( MakeDiffInput( &oldLayer, &newLayer, key, 0.01 ) );
  // Read before the counts are printed, so that printing is not measured.
  const double ms = clock.nsecsElapsed() / 1e6;
  // Shared by the comparisons by key and by place: the counts appear once in a process, from
  // whichever runs first.
  static bool shown = false;
  if ( !shown )
  {
    std::printf( "differences: added %d, removed %d, changed %d\n", result.Count( DiffKind::Added ), result.Count( DiffKind::Removed ), result.Count( DiffKind::Changed ) );
    shown = true;
  }
  return ms;
}

// RunBesideFloor takes a plain function without arguments, so each way of comparing has its own
// small wrapper.
double CompareByKey()
{
  return Compare( QStringLiteral( "KEY" ) );
}

double CompareByPlace()
{
  return Compare( QString() );
}

// Each measurement beside the OGR floor, the data made first.
void RunBesideFloor( benchmark::State &state, const char *name, double ( *measured )() )
{
  if ( !EnsureData() )
  {
    state.SkipWithError( "no benchmark data" );
    // SkipWithError only marks the benchmark; without the return the measurement would go on with
    // no data.
    return;
  }
  RunPair( state, QString::fromUtf8( name ), measured, "OGR: read both layers once", Floor );
}

void BM_DiffByKey( benchmark::State &state )
{
  RunBesideFloor( state, "differences by key, 2 x 200 000", CompareByKey );
}
// With manual time the library reports the time handed to it instead of its own clock, and the
// count is fixed at three rather than chosen by the library.
BENCHMARK( BM_DiffByKey )->UseManualTime()->Unit( benchmark::kMillisecond )->Iterations( 3 );

void BM_DiffByPlace( benchmark::State &state )
{
  RunBesideFloor( state, "differences by place, 2 x 200 000", CompareByPlace );
}
BENCHMARK( BM_DiffByPlace )->UseManualTime()->Unit( benchmark::kMillisecond )->Iterations( 3 );

void BM_ReadWithEngine( benchmark::State &state )
{
  RunBesideFloor( state, "engine: read both layers once", ReadWithEngine );
}
BENCHMARK( BM_ReadWithEngine )->UseManualTime()->Unit( benchmark::kMillisecond )->Iterations( 3 );

void PrintRatios()
{
  // The names must match those given to RunBesideFloor and RunPair letter for letter. With a floor
  // of 2000 ms, a comparison of 3000 ms gives 1.5, just at the goal.
  PrintRatio( "engine: read both layers once", "OGR: read both layers once", 0 );
  PrintRatio( "differences by key, 2 x 200 000", "OGR: read both layers once", 1.5 );
  PrintRatio( "differences by place, 2 x 200 000", "OGR: read both layers once", 1.5 );
}
} // namespace

int main( int argc, char **argv )
{
  return RunBenchmarks( argc, argv, PrintRatios );
}
