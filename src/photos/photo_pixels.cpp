/*
 * Changes the rendered colours of a raster layer by a filter placed in the layer's own pipe.
 * Colour texts and percentages first become an adjustment, which a setter wraps in a filter and
 * puts where the brightness filter stood. When a block is drawn, the filter lets its base class
 * work first, then tests each pixel against the zone and shifts what remains. The adjustment is
 * stored only in that filter, so reading it back means finding the filter again.
 */
#include "photo_pixels.h"

#include <qgsbrightnesscontrastfilter.h>
#include <qgsrasterblock.h>
#include <qgsrasterlayer.h>
#include <qgsrasterpipe.h>

#include <algorithm>
#include <cctype>

namespace
{
// Dividing by 100.0 keeps the fraction for the rounding: 50 percent is 127.5 and becomes 128.
int ShiftOf( int percent )
{
  return qRound( percent * 255 / 100.0 );
}

// The ends may come in either order, so a zone's first colour can be higher in red and lower in
// blue than its second.
bool InRange( int value, int a, int b, int tolerance )
{
  return value >= std::min( a, b ) - tolerance && value <= std::max( a, b ) + tolerance;
}

bool InZone( const PhotoPixelAdjustment &adjustment, QRgb rgb, int tolerance )
{
  return adjustment.hasZone && InRange( qRed( rgb ), qRed( adjustment.zoneFrom ), qRed( adjustment.zoneTo ), tolerance ) &&
         InRange( qGreen( rgb ), qGreen( adjustment.zoneFrom ), qGreen( adjustment.zoneTo ), tolerance ) &&
         InRange( qBlue( rgb ), qBlue( adjustment.zoneFrom ), qBlue( adjustment.zoneTo ), tolerance );
}

// Expects a colour that is not premultiplied. Clamping keeps a sum such as 240 + 51 at 255 instead
// of spilling into the neighbouring channel.
QRgb Shifted( const PhotoPixelAdjustment &adjustment, QRgb rgb, int alpha )
{
  return qRgba( std::clamp( qRed( rgb ) + ShiftOf( adjustment.red ), 0, 255 ), std::clamp( qGreen( rgb ) + ShiftOf( adjustment.green ), 0, 255 ),
                std::clamp( qBlue( rgb ) + ShiftOf( adjustment.blue ), 0, 255 ), alpha );
}

// Takes the place of the layer's brightness filter, whose settings it keeps, and then
// changes the rendered colours. It sits there rather than in a slot of its own because
// the pipe keeps its known stages by position.
class PhotoPixelFilter : public QgsBrightnessContrastFilter
{
  public:
    explicit PhotoPixelFilter( const PhotoPixelAdjustment &adjustment )
      : mAdjustment( adjustment )
    {}

    PhotoPixelFilter *clone() const override
    {
      // Rendering works on clones of the pipe: without this override they would be plain
      // brightness filters, and the adjustment would be lost.
      auto *copy = new PhotoPixelFilter( mAdjustment );
      copy->setBrightness( brightness() );
      copy->setContrast( contrast() );
      copy->setGamma( gamma() );
      copy->setOn( on() );
      return copy;
    }

    QgsRasterBlock *block( int bandNo, const QgsRectangle &extent, int width, int height, QgsRasterBlockFeedback *feedback = nullptr ) override
    {
      QgsRasterBlock *output = QgsBrightnessContrastFilter::block( bandNo, extent, width, height, feedback );
      if ( !output || mAdjustment.IsIdentity() )
        return output;
      QRgb *pixels = output->colorData();
      if ( !pixels )
        return output;
      const qgssize count = static_cast<qgssize>( output->width() ) * static_cast<qgssize>( output->height() );
      for ( qgssize i = 0; i < count; ++i )
      {
        const int alpha = qAlpha( pixels[i] );
        // Nothing is visible here, and the tolerance below divides by alpha.
        if ( alpha == 0 )
          continue;
        if ( alpha == 255 )
        {
          // At full opacity the stored colour is exact, so the zone needs no tolerance. The zone
          // is tested before the shift, and 0 is a fully transparent pixel.
          pixels[i] = InZone( mAdjustment, pixels[i], 0 ) ? 0 : Shifted( mAdjustment, pixels[i], 255 );
          continue;
        }
        // a partly transparent layer arrives premultiplied: its colours are known only
        // to within the rounding of the opacity, and the zone is widened by as much
        const QRgb rgb = qUnpremultiply( pixels[i] );
        // This is 255 / alpha rounded up, less one: alpha 128 gives 1, alpha 51 gives 4.
        const int tolerance = ( 255 + alpha - 1 ) / alpha - 1;
        pixels[i] = InZone( mAdjustment, rgb, tolerance ) ? 0 : qPremultiply( Shifted( mAdjustment, rgb, alpha ) );
      }
      return output;
    }

    const PhotoPixelAdjustment &Adjustment() const { return mAdjustment; }

  private:
    PhotoPixelAdjustment mAdjustment;
};
} // namespace

std::optional<QRgb> ParseKitColorText( const QString &text )
{
  const QString trimmed = text.trimmed();
  bool ok = false;
  qint64 value = 0;
  if ( trimmed.startsWith( QLatin1Char( '$' ) ) || trimmed.startsWith( QLatin1String( "0x" ), Qt::CaseInsensitive ) )
  {
    const QString digits = trimmed.mid( trimmed.startsWith( QLatin1Char( '$' ) ) ? 1 : 2 );
    // The number parser alone would also take a sign or a second prefix. The test for 128 comes
    // first because isxdigit is undefined for larger character codes.
    const bool allHex = std::all_of( digits.begin(), digits.end(), []( QChar c ) { return c.unicode() < 128 && std::isxdigit( c.unicode() ); } );
    if ( digits.isEmpty() || digits.size() > 8 || !allHex )
      return std::nullopt;
    value = static_cast<qint64>( digits.toULongLong( &ok, 16 ) );
  }
  else
  {
    value = trimmed.toLongLong( &ok, 10 );
    // Accepts both signed and unsigned 32-bit spellings: -1 and 4294967295 both end as FFFFFFFF.
    ok = ok && value >= -2147483648LL && value <= 4294967295LL;
  }
  if ( !ok )
    return std::nullopt;
  return static_cast<QRgb>( static_cast<quint32>( value ) );
}

PhotoPixelAdjustment PhotoPixelAdjustment::FromOptions( int red, int green, int blue, const QString &zone1, const QString &zone2 )
{
  PhotoPixelAdjustment adjustment;
  adjustment.red = red;
  adjustment.green = green;
  adjustment.blue = blue;
  const std::optional<QRgb> from = ParseKitColorText( zone1 );
  const std::optional<QRgb> to = ParseKitColorText( zone2 );
  if ( from && to )
  {
    adjustment.hasZone = true;
    adjustment.zoneFrom = *from;
    adjustment.zoneTo = *to;
  }
  return adjustment;
}

std::optional<QRgb> PhotoPixelAdjustment::Apply( QRgb rgb ) const
{
  // Tests the unshifted colour, in the same order as the filter does for opaque pixels.
  if ( InZone( *this, rgb, 0 ) )
    return std::nullopt;
  return Shifted( *this, rgb, 255 );
}

bool PhotoPixelAdjustment::operator==( const PhotoPixelAdjustment &other ) const
{
  // Zone colours count only when there is a zone.
  return red == other.red && green == other.green && blue == other.blue && hasZone == other.hasZone &&
         ( !hasZone || ( zoneFrom == other.zoneFrom && zoneTo == other.zoneTo ) );
}

void SetPhotoPixelAdjustment( QgsRasterLayer *layer, const PhotoPixelAdjustment &adjustment )
{
  if ( !layer || !layer->pipe() )
    return;
  const QgsBrightnessContrastFilter *current = layer->brightnessFilter();
  // A layer without the photo filter reads as the identity, so asking for no change leaves its own
  // filter in place.
  if ( PhotoPixelAdjustmentOf( layer ) == adjustment && ( adjustment.IsIdentity() || dynamic_cast<const PhotoPixelFilter *>( current ) ) )
    return;
  auto filter = std::make_unique<PhotoPixelFilter>( adjustment );
  if ( current )
  {
    filter->setBrightness( current->brightness() );
    filter->setContrast( current->contrast() );
    filter->setGamma( current->gamma() );
  }
  // The pipe owns the filter only if it accepts it; otherwise the unique_ptr still frees it. After
  // success the old filter is gone and current must not be used.
  if ( layer->pipe()->set( filter.get() ) )
    filter.release();
}

PhotoPixelAdjustment PhotoPixelAdjustmentOf( const QgsRasterLayer *layer )
{
  const auto *filter = layer ? dynamic_cast<const PhotoPixelFilter *>( layer->brightnessFilter() ) : nullptr;
  return filter ? filter->Adjustment() : PhotoPixelAdjustment();
}
