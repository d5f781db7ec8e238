#include "photo_raster.h"

#include <gdal.h>
#include <qgsmultibandcolorrenderer.h>
#include <qgsrasterlayer.h>
#include <qgssinglebandgrayrenderer.h>

namespace
{
// A renderer drawing the image's 8-bit bands as they are; none for other images. The
// bands are looked at through GDAL alone: a second engine provider would read the
// file's system and extent again, which costs as much as opening the layer.
std::unique_ptr<QgsRasterRenderer> PlainRendererFor( const QString &path )
{
  GDALDatasetH dataset = GDALOpenEx( path.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr );
  if ( !dataset )
    return nullptr;
  const int bands = GDALGetRasterCount( dataset );
  int red = 0, green = 0, blue = 0, gray = 0, alpha = 0;
  bool plain = bands >= 1;
  for ( int band = 1; plain && band <= bands; ++band )
  {
    GDALRasterBandH handle = GDALGetRasterBand( dataset, band );
    if ( GDALGetRasterDataType( handle ) != GDT_Byte )
    {
      plain = false;
      break;
    }
    switch ( GDALGetRasterColorInterpretation( handle ) )
    {
      case GCI_RedBand:
        red = red ? red : band;
        break;
      case GCI_GreenBand:
        green = green ? green : band;
        break;
      case GCI_BlueBand:
        blue = blue ? blue : band;
        break;
      case GCI_AlphaBand:
        alpha = alpha ? alpha : band;
        break;
      case GCI_PaletteIndex:
        plain = false;
        break;
      default:
        gray = gray ? gray : band;
        break;
    }
  }
  GDALClose( dataset );
  if ( !plain )
    return nullptr;
  std::unique_ptr<QgsRasterRenderer> renderer;
  if ( red && green && blue )
    renderer = std::make_unique<QgsMultiBandColorRenderer>( nullptr, red, green, blue );
  else if ( bands >= 3 )
    renderer = std::make_unique<QgsMultiBandColorRenderer>( nullptr, 1, 2, 3 );
  else
    renderer = std::make_unique<QgsSingleBandGrayRenderer>( nullptr, gray ? gray : 1 );
  if ( alpha )
    renderer->setAlphaBand( alpha );
  return renderer;
}
} // namespace

std::unique_ptr<QgsRasterLayer> OpenRasterUnread( const QString &path, const QString &name, const QgsCoordinateTransformContext &context )
{
  const QgsDataProvider::ProviderOptions providerOptions { context };
  std::unique_ptr<QgsRasterRenderer> renderer = PlainRendererFor( path );
  if ( !renderer )
  {
    QgsRasterLayer::LayerOptions options( false, context );
    options.skipCrsValidation = true;
    return std::make_unique<QgsRasterLayer>( path, name, QStringLiteral( "gdal" ), options );
  }
  // a layer that has a renderer keeps it when it is given its source, and the engine
  // then reads no statistics for a stretch
  auto layer = std::make_unique<QgsRasterLayer>();
  layer->setRenderer( renderer.release() );
  layer->setDataSource( path, name, QStringLiteral( "gdal" ), providerOptions, false );
  return layer;
}
