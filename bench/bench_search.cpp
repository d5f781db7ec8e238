// The element search over a GeoPackage of a million features, beside ogrinfo running
// the same condition on the same file, and the search's peak memory beside the idle
// program's. The data file is made by scripts/make_search_bench_data.py on first use.

#include "bench_support.h"
#include "search/search_dialog.h"
#include "widgets/string_grid.h"

#include <qgsvectorlayer.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>
#include <memory>

namespace
{
// The leading % keeps an ordinary index from narrowing the rows, so names have to be tested one by
// one; the equality below is a condition an index can answer.
const char *const kConditionContains = "NAME Like '%書店1234%'";
const char *const kConditionEquals = "CODE=424242";

// The file lies beside the executable rather than in a temporary folder, so later runs find it
// again.
QString DataFile()
{
  return QDir( QCoreApplication::applicationDirPath() ).filePath( QStringLiteral( "search_bench.gpkg" ) );
}

// Only the file's existence is tested, so after a change to the script the old file must be
// deleted to get new data. Otherwise the call blocks until the script ends and succeeds only on
// exit code 0.
bool EnsureData()
{
  if ( QFile::exists( DataFile() ) )
    return true;
  std::printf( "writing %s (a million features, about a minute)\n", DataFile().toUtf8().constData() );
  const QString script = QDir( QStringLiteral( ORVANTA_SOURCE_DIR ) ).filePath( QStringLiteral( "scripts/make_search_bench_data.py" ) );
  return QProcess::execute( QStringLiteral( "/usr/bin/python3" ), { script, DataFile() } ) == 0;
}

// Both go before the application does (see PrintRatios).
std::unique_ptr<QgsVectorLayer> gLayer;
std::unique_ptr<StringGrid> gGrid;

// Opened on first use and then kept, so the timed searches do not include opening the layer.
QgsVectorLayer *Layer()
{
  if ( !gLayer )
    gLayer = std::make_unique<QgsVectorLayer>( DataFile() + QStringLiteral( "|layername=features" ), QStringLiteral( "features" ), QStringLiteral( "ogr" ) );
  return gLayer.get();
}

StringGrid *Grid()
{
  if ( !gGrid )
    gGrid = std::make_unique<StringGrid>( 3 );
  return gGrid.get();
}

double Search( const char *condition )
{
  QElapsedTimer clock;
  clock.start();
  RunElementSearch( Grid(), Layer(), QStringLiteral( "NAME" ), QString::fromUtf8( condition ) );
  return clock.nsecsElapsed() / 1e6;
}

// The time covers the whole process: starting it, opening the file, running the query and exiting.
double Ogrinfo( const char *condition )
{
  QElapsedTimer clock;
  clock.start();
  QProcess ogrinfo;
  // Discarding the output keeps the matching features from being collected in this process's
  // memory.
  ogrinfo.setStandardOutputFile( QProcess::nullDevice() );
  ogrinfo.start( QStringLiteral( "ogrinfo" ), { "-q", "-ro", "-where", QString::fromUtf8( condition ), DataFile(), "features" } );
  // -1 lifts QProcess's default limit of 30 seconds, which a slow scan could exceed.
  ogrinfo.waitForFinished( -1 );
  return clock.nsecsElapsed() / 1e6;
}

double SearchContains()
{
  return Search( kConditionContains );
}
double OgrinfoContains()
{
  return Ogrinfo( kConditionContains );
}
double SearchEquals()
{
  return Search( kConditionEquals );
}
double OgrinfoEquals()
{
  return Ogrinfo( kConditionEquals );
}

long gIdlePeak = 0;
long gSearchPeak = 0;
} // namespace

static void BM_SearchContains( benchmark::State &state )
{
  // The order matters: Layer() keeps whatever it opens first, so the file must exist before it is
  // called.
  if ( !EnsureData() || !Layer()->isValid() )
  {
    state.SkipWithError( "no benchmark data" );
    return;
  }
  // A peak never falls, so it is read after the layer is open but before the first search. This
  // benchmark is also registered ahead of the equals one, whose searches could raise the peak.
  gIdlePeak = PeakKilobytes();
  RunPair( state, "search: contains", SearchContains, "ogrinfo -where: contains", OgrinfoContains );
  gSearchPeak = PeakKilobytes();
}
BENCHMARK( BM_SearchContains )->UseManualTime()->Unit( benchmark::kMillisecond )->Iterations( 5 );

static void BM_SearchEqualsIndexed( benchmark::State &state )
{
  if ( !EnsureData() || !Layer()->isValid() )
  {
    state.SkipWithError( "no benchmark data" );
    return;
  }
  RunPair( state, "search: equals, indexed", SearchEquals, "ogrinfo -where: equals, indexed", OgrinfoEquals );
}
BENCHMARK( BM_SearchEqualsIndexed )->UseManualTime()->Unit( benchmark::kMillisecond )->Iterations( 10 );

void PrintRatios()
{
  // Left alone, these globals would live until after main returns.
  gGrid.reset();
  gLayer.reset();
  PrintRatio( "search: contains", "ogrinfo -where: contains", 1.2 );
  PrintRatio( "search: equals, indexed", "ogrinfo -where: equals, indexed", 1.2 );
  // The peak stays 0 when the contains benchmark was filtered out or skipped, and then there is
  // nothing to report.
  if ( gSearchPeak > 0 )
    std::printf( "peak memory: %ld kB with the layer open and idle, %ld kB after the contains searches\n\n", gIdlePeak, gSearchPeak );
}

int main( int argc, char **argv )
{
  return RunBenchmarks( argc, argv, PrintRatios );
}
