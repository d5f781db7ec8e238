/*
 * Builds small vector layers and rasters with predictable content, writes them to disk, and offers
 * two helpers for looking at a map viewer. The writers return nothing and report failure through
 * test assertions, which end only the helper, so a caller that needs the file should check for it.
 */
#include "fixtures.h"

#include "kit/map_viewer.h"

#include <gtest/gtest.h>

#include <gdal.h>
#include <qgsfeature.h>
#include <qgsgeometry.h>
#include <qgsvectorfilewriter.h>
#include <qgsvectorlayer.h>

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

std::unique_ptr<QgsVectorLayer> MakeLayer( const QString &name, const QString &geometryType, const QStringList &wkts, const QString &crs )
{
  auto layer = std::make_unique<QgsVectorLayer>( QStringLiteral( "%1?crs=%2&field=NAME:string&field=AREA:double" ).arg( geometryType, crs ), name,
                                                 QStringLiteral( "memory" ) );
  QgsFeatureList features;
  int i = 0;
  for ( const QString &wkt : wkts )
  {
    QgsFeature feature( layer->fields() );
    feature.setGeometry( QgsGeometry::fromWkt( wkt ) );
    // The counter goes up here and the next line uses the new value, so the order matters: the
    // first feature of "road" is "road-1" with an AREA of 100.
    feature.setAttribute( 0, QStringLiteral( "%1-%2" ).arg( name ).arg( ++i ) );
    feature.setAttribute( 1, i * 100.0 );
    features << feature;
  }
  layer->dataProvider()->addFeatures( features );
  // The features went in through the provider, so the layer has to work out its extent again.
  layer->updateExtents();
  return layer;
}

void WriteVector( QgsVectorLayer *layer, const QString &path, const QString &driver )
{
  QgsVectorFileWriter::SaveVectorOptions options;
  options.driverName = driver;
  options.fileEncoding = QStringLiteral( "UTF-8" );
  // Only the last extension is cut: "a.b.gpkg" gets the layer name "a.b".
  options.layerName = QFileInfo( path ).completeBaseName();
  QString error;
  const auto result = QgsVectorFileWriter::writeAsVectorFormatV3( layer, path, layer->transformContext(), options, &error );
  ASSERT_EQ( result, QgsVectorFileWriter::NoError ) << error.toStdString();
}

void WriteRaster( const QString &path, const QString &driverName, const QgsRectangle &extent, int width, int height )
{
  const bool jpeg = driverName == QLatin1String( "JPEG" );
  // JPEG can only be copied from another data set: build in memory first
  GDALDriverH memory = GDALGetDriverByName( "MEM" );
  GDALDatasetH dataset = GDALCreate( memory, "", width, height, 3, GDT_Byte, nullptr );
  for ( int band = 1; band <= 3; ++band )
  {
    // Stored row by row. The pixel at x 1, y 2 is 5 + 6 + 60 = 71 in band 1 and 191 in band 3, so
    // the bands differ.
    std::vector<unsigned char> pixels( static_cast<size_t>( width ) * height );
    for ( int y = 0; y < height; ++y )
      for ( int x = 0; x < width; ++x )
        pixels[static_cast<size_t>( y ) * width + x] = static_cast<unsigned char>( ( x * 5 + y * 3 + band * 60 ) % 256 );
    ASSERT_EQ( GDALRasterIO( GDALGetRasterBand( dataset, band ), GF_Write, 0, 0, width, height, pixels.data(), width, height, GDT_Byte, 0, 0 ), CE_None );
  }
  // The origin is the upper left corner and rows run downwards, hence the negative height. An
  // extent 100 wide over 50 pixels gives a step of 2.
  double transform[6] = { extent.xMinimum(), extent.width() / width, 0, extent.yMaximum(), 0, -extent.height() / height };
  GDALSetGeoTransform( dataset, transform );
  if ( !jpeg )
    GDALSetProjection( dataset, "EPSG:6677" );
  char *options[] = { const_cast<char *>( "WORLDFILE=YES" ), nullptr };
  GDALDatasetH copy = GDALCreateCopy( GDALGetDriverByName( driverName.toLatin1().constData() ), path.toUtf8().constData(), dataset, FALSE,
                                      jpeg ? options : nullptr, nullptr, nullptr );
  ASSERT_NE( copy, nullptr );
  // Closing writes out what is still held back, so the side file can only be removed afterwards.
  GDALClose( copy );
  GDALClose( dataset );
  // a photo with a world file carries no coordinate system
  QFile::remove( path + QStringLiteral( ".aux.xml" ) );
}

QStringList LayerNames( const MapViewer &viewer )
{
  QStringList names;
  for ( QgsMapLayer *layer : viewer.Items() )
    names << layer->name();
  return names;
}

bool WaitForRedraw( MapViewer &viewer, int timeoutMs )
{
  // Listens from here on: an update that was signalled before this call is not seen, and the wait
  // then runs to its time-out and returns false.
  QSignalSpy spy( &viewer, &MapViewer::afterUpdate );
  return spy.wait( timeoutMs );
}
