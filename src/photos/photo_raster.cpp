#include "photo_raster.h"

#include <qgsmultibandcolorrenderer.h>
#include <qgsproviderregistry.h>
#include <qgsraster.h>
#include <qgsrasterdataprovider.h>
#include <qgsrasterlayer.h>
#include <qgssinglebandgrayrenderer.h>

namespace
{
// A renderer drawing the image's 8-bit bands as they are; none for other images.
std::unique_ptr<QgsRasterRenderer> PlainRendererFor( const QString &path, const QgsDataProvider::ProviderOptions &options )
{
  std::unique_ptr<QgsDataProvider> opened( QgsProviderRegistry::instance()->createProvider( QStringLiteral( "gdal" ), path, options ) );
  const auto *provider = qobject_cast<const QgsRasterDataProvider *>( opened.get() );
  if ( !provider || !provider->isValid() || provider->bandCount() < 1 )
    return nullptr;
  int red = 0, green = 0, blue = 0, gray = 0, alpha = 0;
  for ( int band = 1; band <= provider->bandCount(); ++band )
  {
    if ( provider->sourceDataType( band ) != Qgis::DataType::Byte )
      return nullptr;
    switch ( provider->colorInterpretation( band ) )
    {
      case QgsRaster::RedBand:
        red = red ? red : band;
        break;
      case QgsRaster::GreenBand:
        green = green ? green : band;
        break;
      case QgsRaster::BlueBand:
        blue = blue ? blue : band;
        break;
      case QgsRaster::AlphaBand:
        alpha = alpha ? alpha : band;
        break;
      case QgsRaster::PaletteIndex:
      case QgsRaster::ContinuousPalette:
        return nullptr;
      default:
        gray = gray ? gray : band;
        break;
    }
  }
  std::unique_ptr<QgsRasterRenderer> renderer;
  if ( red && green && blue )
    renderer = std::make_unique<QgsMultiBandColorRenderer>( nullptr, red, green, blue );
  else if ( provider->bandCount() >= 3 )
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
  std::unique_ptr<QgsRasterRenderer> renderer = PlainRendererFor( path, providerOptions );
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
