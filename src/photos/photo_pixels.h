#pragma once

// How the pixels of a photo layer are changed before they are drawn: a shift of each
// colour channel and a colour zone drawn transparent.

#include <QRgb>
#include <QString>
#include <optional>

class QgsRasterLayer;

//! A colour text of the settings: "$AARRGGBB" in hexadecimal (also "0x..."), or a whole
//! number (negative ones wrap to 32 bits); alpha in the top byte. None for other texts.
std::optional<QRgb> ParseKitColorText( const QString &text );

struct PhotoPixelAdjustment
{
    //! Added to each channel, in percent of full intensity (100 adds 255); the result
    //! is kept within 0 to 255.
    int red = 0;
    int green = 0;
    int blue = 0;
    //! Pixels whose red, green and blue each lie between the two zone colours (both
    //! included, alpha ignored) are not drawn.
    bool hasZone = false;
    QRgb zoneFrom = 0;
    QRgb zoneTo = 0;

    //! The adjustment of the photo options; a zone whose two texts are not both colours
    //! is left out.
    static PhotoPixelAdjustment FromOptions( int red, int green, int blue, const QString &zone1, const QString &zone2 );

    bool IsIdentity() const { return red == 0 && green == 0 && blue == 0 && !hasZone; }
    //! The colour a pixel of colour rgb (alpha ignored) is drawn in; none when the zone hides it.
    std::optional<QRgb> Apply( QRgb rgb ) const;

    bool operator==( const PhotoPixelAdjustment &other ) const;
    bool operator!=( const PhotoPixelAdjustment &other ) const { return !( *this == other ); }
};

//! Gives the layer the adjustment. It acts on the colours the layer's renderer gives:
//! on a partly transparent layer these are known only to within the rounding of its
//! opacity, and the zone is widened by as much.
void SetPhotoPixelAdjustment( QgsRasterLayer *layer, const PhotoPixelAdjustment &adjustment );

//! The layer's adjustment; the identity when it was given none.
PhotoPixelAdjustment PhotoPixelAdjustmentOf( const QgsRasterLayer *layer );
