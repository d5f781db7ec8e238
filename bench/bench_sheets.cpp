// Which map sheets meet the view, over a generated grid of 10 000 sheets in a
// shapefile with a spatial index: the photo display's lookup (vertex, edge and corner
// tests) beside GEOS testing the view rectangle, prepared once per look-up, against each
// candidate sheet. Both start from the same spatial query of the same layer and build
// the same sorted list. Goal: the lookup costs no more than GEOS (ratio at most 1.0).

#include "bench_support.h"
#include "kit/map_viewer.h"
#include "photos/sheet_lookup.h"

#include <qgsfeatureiterator.h>
#include <qgsgeometryengine.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorfilewriter.h>
#include <qgsvectorlayer.h>

#include <QTemporaryDir>
#include <cstdio>

namespace
{
constexpr int kGridSize = 100; // sheets along each side
constexpr double kSheetWidth = 400;
constexpr double kSheetHeight = 300;
constexpr int kLookups = 100; // look-ups per timed sample
const QString kLayerName = QStringLiteral( "sheets" );
const QString kField = QStringLiteral( "SHEET" );

// The grid in a shapefile with its spatial index, shown in an 800 x 600 viewer.
struct SheetGrid
{
    QTemporaryDir dir;
    MapViewer viewer;
    QgsVectorLayer *layer = nullptr;

    SheetGrid()
    {
      auto memory = std::make_unique<QgsVectorLayer>( QStringLiteral( "Polygon?crs=EPSG:6677&field=SHEET:string(10)" ), kLayerName, QStringLiteral( "memory" ) );
      QgsFeatureList sheets;
      for ( int row = 0; row < kGridSize; ++row )
      {
        for ( int column = 0; column < kGridSize; ++column )
        {
          QgsFeature sheet( memory->fields() );
          sheet.setGeometry( QgsGeometry::fromRect( QgsRectangle( column * kSheetWidth, row * kSheetHeight, ( column + 1 ) * kSheetWidth, ( row + 1 ) * kSheetHeight ) ) );
          sheet.setAttribute( 0, QStringLiteral( "09LD%1%2" ).arg( row, 3, 10, QLatin1Char( '0' ) ).arg( column, 3, 10, QLatin1Char( '0' ) ) );
          sheets << sheet;
        }
      }
      memory->dataProvider()->addFeatures( sheets );
      QgsVectorFileWriter::SaveVectorOptions options;
      options.driverName = QStringLiteral( "ESRI Shapefile" );
      const QString path = dir.filePath( QStringLiteral( "sheets.shp" ) );
      QgsVectorFileWriter::writeAsVectorFormatV3( memory.get(), path, memory->transformContext(), options );
      auto file = std::make_unique<QgsVectorLayer>( path, kLayerName, QStringLiteral( "ogr" ) );
      file->dataProvider()->createSpatialIndex();
      layer = file.get();
      viewer.resize( 800, 600 );
      viewer.show();
      viewer.Add( std::move( file ) );
    }
};

SheetGrid *gGrid = nullptr;

SheetGrid &Grid()
{
  if ( !gGrid )
    gGrid = new SheetGrid;
  return *gGrid;
}

// A view of about columns sheets across, not aligned with the grid.
void ShowSheetsAcross( double columns )
{
  const double width = columns * kSheetWidth;
  const double left = 41.5 * kSheetWidth + 123;
  const double bottom = 37.5 * kSheetHeight + 77;
  Grid().viewer.SetVisibleExtent( QgsRectangle( left, bottom, left + width, bottom + width * 0.75 ) );
}

QStringList LookupInView()
{
  QStringList list;
  CollectSheetNumbersInView( list, &Grid().viewer, kLayerName, kField );
  return list;
}

QStringList GeosInView()
{
  const QgsRectangle view = Grid().viewer.VisibleExtent();
  const QgsGeometry rectangle = QgsGeometry::fromRect( view );
  std::unique_ptr<QgsGeometryEngine> engine( QgsGeometry::createGeometryEngine( rectangle.constGet() ) );
  engine->prepareGeometry();
  const int field = Grid().layer->fields().indexFromName( kField );
  QgsFeatureRequest request;
  request.setFilterRect( view );
  request.setSubsetOfAttributes( QgsAttributeList { field } );
  QgsFeatureIterator it = Grid().layer->getFeatures( request );
  QStringList list;
  QgsFeature sheet;
  while ( it.nextFeature( sheet ) )
  {
    if ( engine->intersects( sheet.geometry().constGet() ) )
      AddSheetNumber( list, sheet.attribute( field ).toString() );
  }
  return list;
}

double Time( QStringList ( *lookup )() )
{
  QElapsedTimer clock;
  clock.start();
  for ( int i = 0; i < kLookups; ++i )
  {
    const QStringList list = lookup();
    benchmark::DoNotOptimize( list );
  }
  return clock.nsecsElapsed() / 1e6;
}

double TimeLookup()
{
  return Time( LookupInView );
}

double TimeGeos()
{
  return Time( GeosInView );
}

void RunView( benchmark::State &state, double columns, const QString &what )
{
  ShowSheetsAcross( columns );
  const QStringList ours = LookupInView();
  if ( ours != GeosInView() )
    std::printf( "the two look-ups disagree over %s\n", what.toUtf8().constData() );
  state.counters["sheets"] = ours.size();
  RunPair( state, QStringLiteral( "sheet lookup, %1" ).arg( what ), TimeLookup, QStringLiteral( "GEOS prepared, %1" ).arg( what ), TimeGeos );
}

// 800 x 600 pixels at 1:5000, a usual limit of the automatic display: 16 sheets meet it
void BM_SheetsInScreenView( benchmark::State &state )
{
  RunView( state, 2.6, QStringLiteral( "1:5000, 16 sheets" ) );
}
BENCHMARK( BM_SheetsInScreenView )->UseManualTime()->Unit( benchmark::kMillisecond )->Iterations( 30 );

void BM_SheetsInWideView( benchmark::State &state )
{
  RunView( state, 30, QStringLiteral( "1:57000, 961 sheets" ) );
}
BENCHMARK( BM_SheetsInWideView )->UseManualTime()->Unit( benchmark::kMillisecond )->Iterations( 10 );

void PrintRatios()
{
  std::printf( "times for %d look-ups over %d sheets\n", kLookups, kGridSize * kGridSize );
  PrintRatio( "sheet lookup, 1:5000, 16 sheets", "GEOS prepared, 1:5000, 16 sheets", 1.0 );
  PrintRatio( "sheet lookup, 1:57000, 961 sheets", "GEOS prepared, 1:57000, 961 sheets", 1.0 );
  delete gGrid; // before the engine shuts down
  gGrid = nullptr;
}
} // namespace

int main( int argc, char **argv )
{
  return RunBenchmarks( argc, argv, PrintRatios );
}
