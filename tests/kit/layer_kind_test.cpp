/*
 * Checks how a layer is sorted into a kind, first on real layers written to disk and opened again,
 * then on bare provider and driver names that need no data source. The kind leads to a class name,
 * and that name decides whether the layer counts as a vector layer, so the tests follow the chain
 * to its end.
 */
#include "kit/layer_kind.h"
#include "support/fixtures.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <qgsrasterlayer.h>
#include <qgsvectorlayer.h>

#include <QTemporaryDir>

TEST( LayerKind, KindsOfRealLayers )
{
  // Declared first, so it is destroyed last: the layers let go of their files before the folder is
  // removed.
  QTemporaryDir dir;
  auto memory = MakeLayer( "roads", "LineString", { "LineString(0 0, 10 10)" } );
  WriteVector( memory.get(), dir.filePath( "roads.shp" ), "ESRI Shapefile" );
  WriteVector( memory.get(), dir.filePath( "roads.gpkg" ), "GPKG" );
  const QgsRectangle extent( 0, 0, 40, 30 );
  WriteRaster( dir.filePath( "0901.jpg" ), "JPEG", extent );
  WriteRaster( dir.filePath( "0901.tif" ), "GTiff", extent );

  QgsVectorLayer shp( dir.filePath( "roads.shp" ), "shp", "ogr" );
  QgsVectorLayer gpkg( dir.filePath( "roads.gpkg" ), "gpkg", "ogr" );
  QgsRasterLayer jpg( dir.filePath( "0901.jpg" ), "jpg", "gdal" );
  QgsRasterLayer tif( dir.filePath( "0901.tif" ), "tif", "gdal" );
  QgsRasterLayer web( "crs=EPSG:3857&format=image/png&layers=a&styles=&url=http://127.0.0.1:9/wms", "web", "wms" );
  // The web layer is not asserted here, since its kind is expected without a working service.
  ASSERT_TRUE( shp.isValid() && gpkg.isValid() && jpg.isValid() && tif.isValid() );

  struct Case
  {
      const QgsMapLayer *layer;
      LayerKind kind;
      bool vector;
      bool pixel;
  };
  const Case cases[] = {
    { memory.get(), LayerKind::MemoryVector, true, false }, { &shp, LayerKind::Shapefile, true, false },
    { &gpkg, LayerKind::GeoPackage, true, false },          { &jpg, LayerKind::Jpg, false, true },
    { &tif, LayerKind::Tiff, false, true },                 { &web, LayerKind::WebRaster, false, true },
  };
  for ( const Case &c : cases )
  {
    SCOPED_TRACE( c.layer->name().toStdString() );
    EXPECT_EQ( LayerKindOf( c.layer ), c.kind );
    // The answer is the number 1 or 0, not a bool, which also lets the next test add the answers
    // up.
    EXPECT_EQ( IsVectorLayerClassName( LayerClassName( LayerKindOf( c.layer ) ) ), c.vector ? 1 : 0 );
    EXPECT_EQ( IsPixelLayer( c.layer ), c.pixel );
  }
}

TEST( LayerKind, ProviderMapping )
{
  struct Case
  {
      QString provider;
      QString driver;
      bool raster;
      LayerKind kind;
  };
  // The driver tells the ogr and gdal formats apart. GeoJSON and PNG have no kind of their own and
  // land in the general ones, and for the other providers the driver is empty.
  const Case cases[] = {
    { "ogr", "DXF", false, LayerKind::DXF },         { "ogr", "MapInfo File", false, LayerKind::MapInfo },
    { "ogr", "GML", false, LayerKind::GML },         { "ogr", "OpenFileGDB", false, LayerKind::FileGDB },
    { "ogr", "GeoJSON", false, LayerKind::OgrVector }, { "spatialite", "", false, LayerKind::SpatiaLite },
    { "postgres", "", false, LayerKind::PostGIS },   { "wfs", "", false, LayerKind::WebVector },
    { "gdal", "PNG", true, LayerKind::OtherRaster }, { "xyz", "", true, LayerKind::WebRaster },
  };
  for ( const Case &c : cases )
    EXPECT_EQ( LayerKindFromProvider( c.provider, c.driver, c.raster ), c.kind ) << c.provider.toStdString() << " " << c.driver.toStdString();

  // exactly fourteen kinds count as vector layers
  int vectorKinds = 0;
  // Relies on Other being the last kind and on values running from 0 without gaps; a kind placed
  // after it would not be counted.
  for ( int k = 0; k <= static_cast<int>( LayerKind::Other ); ++k )
    vectorKinds += IsVectorLayerClassName( LayerClassName( static_cast<LayerKind>( k ) ) );
  EXPECT_EQ( vectorKinds, 14 );
  // Upper and lower case matter in a class name.
  EXPECT_EQ( IsVectorLayerClassName( "layershapefile" ), 0 );
  EXPECT_EQ( IsVectorLayerClassName( "LayerPostGIS" ), 0 );
}
