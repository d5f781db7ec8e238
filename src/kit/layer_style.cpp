/*
 * Creates memory layers and translates the program's style, opacity, legend and scale settings to
 * and from QGIS layers. ApplyVectorStyle builds the renderer and labels from a VectorStyle and
 * also stores the style's raw values as a custom property; LayerVectorStyle reads that property
 * back instead of examining the renderer. The remaining functions are pairs of setters and getters
 * that keep their state in the layer itself, as flags, custom properties or scale limits. A null
 * layer is accepted throughout: setters do nothing and getters return a default.
 */
#include "layer_style.h"

#include "vector_shapes.h"

#include <qgsfillsymbol.h>
#include <qgsfillsymbollayer.h>
#include <qgslinesymbol.h>
#include <qgslinesymbollayer.h>
#include <qgsmarkersymbol.h>
#include <qgsmarkersymbollayer.h>
#include <qgspallabeling.h>
#include <qgssinglesymbolrenderer.h>
#include <qgstextformat.h>
#include <qgsvectorlayer.h>
#include <qgsvectorlayerlabeling.h>

#include <QFont>
#include <algorithm>

namespace
{
// QGIS saves custom properties with the layer, so under a changed key the values in existing
// projects would no longer be found.
const char *kStyleProperty = "orvanta/style";
const char *kBasemapProperty = "orvanta/basemap";

// Kit sizes: negative pixels, positive twips (1/20 point).
void SizeToQgis( int size, double fallback, double *value, QgsUnitTypes::RenderUnit *unit )
{
  // -3 gives 3 pixels and 30 gives 1.5 points. Zero means "not set" and takes the fallback, in
  // pixels.
  if ( size < 0 )
  {
    *value = -size;
    *unit = QgsUnitTypes::RenderPixels;
  }
  else if ( size > 0 )
  {
    *value = size / 20.0;
    *unit = QgsUnitTypes::RenderPoints;
  }
  else
  {
    *value = fallback;
    *unit = QgsUnitTypes::RenderPixels;
  }
}

QgsSimpleMarkerSymbolLayerBase::Shape MarkerShape( MarkerStyle style )
{
  switch ( style )
  {
    case MarkerStyle::Box:
      return QgsSimpleMarkerSymbolLayerBase::Square;
    case MarkerStyle::Triangle:
      return QgsSimpleMarkerSymbolLayerBase::Triangle;
    case MarkerStyle::Diamond:
      return QgsSimpleMarkerSymbolLayerBase::Diamond;
    case MarkerStyle::Cross:
      // Cross2 is the diagonal cross, shaped like an x; the upright one is Cross.
      return QgsSimpleMarkerSymbolLayerBase::Cross2;
    case MarkerStyle::Circle:
      break;
  }
  // Also reached by a number outside the enum, which can happen because LayerVectorStyle casts a
  // stored integer.
  return QgsSimpleMarkerSymbolLayerBase::Circle;
}

// An invalid QColor stands for "not set". A fully transparent colour is valid and is kept.
QColor Or( const QColor &color, const QColor &fallback )
{
  return color.isValid() ? color : fallback;
}

// The caller owns the returned symbol, and the symbol owns the symbol layer put into it. Geometry
// types other than point and line get a fill symbol.
QgsSymbol *SymbolFor( QgsWkbTypes::GeometryType geometry, const VectorStyle &style )
{
  double value = 0;
  QgsUnitTypes::RenderUnit unit = QgsUnitTypes::RenderPixels;
  switch ( geometry )
  {
    case QgsWkbTypes::PointGeometry:
    {
      SizeToQgis( style.markerSize, 8, &value, &unit );
      const QColor color = Or( style.markerColor, QColor( 0, 0, 255 ) );
      // Without an outline colour of its own, the marker is outlined in its fill colour.
      auto *marker = new QgsSimpleMarkerSymbolLayer( MarkerShape( style.markerStyle ), value, 0, Qgis::ScaleMethod::ScaleDiameter, color,
                                                     Or( style.outlineColor, color ) );
      marker->setSizeUnit( unit );
      double strokeWidth = 0;
      QgsUnitTypes::RenderUnit strokeUnit = QgsUnitTypes::RenderPixels;
      // Separate variables, because the outline can be in another unit than the marker size. An
      // unset outline width is 0 for markers but 1 pixel for areas.
      SizeToQgis( style.outlineWidth, 0, &strokeWidth, &strokeUnit );
      marker->setStrokeWidth( strokeWidth );
      marker->setStrokeWidthUnit( strokeUnit );
      return new QgsMarkerSymbol( QgsSymbolLayerList() << marker );
    }
    case QgsWkbTypes::LineGeometry:
    {
      SizeToQgis( style.lineWidth, 1, &value, &unit );
      auto *line = new QgsSimpleLineSymbolLayer( Or( style.lineColor, QColor( 0, 0, 0 ) ), value );
      line->setWidthUnit( unit );
      return new QgsLineSymbol( QgsSymbolLayerList() << line );
    }
    default:
    {
      SizeToQgis( style.outlineWidth, 1, &value, &unit );
      auto *fill = new QgsSimpleFillSymbolLayer( Or( style.areaColor, QColor( 255, 255, 255 ) ), Qt::SolidPattern,
                                                 Or( style.outlineColor, QColor( 0, 0, 0 ) ), Qt::SolidLine, value );
      fill->setStrokeWidthUnit( unit );
      return new QgsFillSymbol( QgsSymbolLayerList() << fill );
    }
  }
}

QString ColorText( const QColor &color )
{
  // HexArgb keeps the alpha: half-transparent red becomes "#80ff0000". An unset colour becomes
  // empty text, which LayerVectorStyle turns back into an invalid colour.
  return color.isValid() ? color.name( QColor::HexArgb ) : QString();
}
} // namespace

// Compares the same nine fields that ApplyVectorStyle stores; a field added to one belongs in the
// other too, or a change to it goes unnoticed.
bool VectorStyle::operator==( const VectorStyle &other ) const
{
  return areaColor == other.areaColor && outlineColor == other.outlineColor && outlineWidth == other.outlineWidth && lineColor == other.lineColor &&
         lineWidth == other.lineWidth && markerColor == other.markerColor && markerSize == other.markerSize && markerStyle == other.markerStyle &&
         labelField == other.labelField;
}

// The layer is described by a URI for the memory provider, for example
// "Point?crs=EPSG:4326&field=name:string". The fields text is appended as given, so it must
// already be in that form. Other geometry types give a table without geometry. The caller owns the
// result.
std::unique_ptr<QgsVectorLayer> CreateMemoryLayer( const QString &name, QgsWkbTypes::GeometryType geometry, const QgsCoordinateReferenceSystem &crs,
                                                   const QString &fields )
{
  QString type;
  switch ( geometry )
  {
    case QgsWkbTypes::PointGeometry:
      type = QStringLiteral( "Point" );
      break;
    case QgsWkbTypes::LineGeometry:
      type = QStringLiteral( "LineString" );
      break;
    case QgsWkbTypes::PolygonGeometry:
      type = QStringLiteral( "Polygon" );
      break;
    default:
      type = QStringLiteral( "None" );
      break;
  }
  QString uri = type + QStringLiteral( "?crs=" ) + ( crs.isValid() ? crs.authid() : QString() );
  // A user-defined system has no authority code, so its full WKT definition is passed instead.
  if ( crs.isValid() && crs.authid().isEmpty() )
    uri = type + QStringLiteral( "?crs=wkt:" ) + crs.toWkt();
  if ( !fields.isEmpty() )
    uri += QLatin1Char( '&' ) + fields;
  auto layer = std::make_unique<QgsVectorLayer>( uri, name, QStringLiteral( "memory" ) );
  // Sets the exact system given, whatever the provider made of the text in the URI.
  if ( crs.isValid() )
    layer->setCrs( crs );
  return layer;
}

void ApplyVectorStyle( QgsVectorLayer *layer, const VectorStyle &style )
{
  if ( !layer )
    return;
  // The layer takes ownership of the new renderer and deletes the old one, so pointers to the
  // earlier renderer are invalid after this.
  layer->setRenderer( new QgsSingleSymbolRenderer( SymbolFor( layer->geometryType(), style ) ) );

  if ( style.labelField.isEmpty() )
  {
    // Drops the old label settings as well as switching labels off, so nothing remains of a
    // previous labelField.
    layer->setLabeling( nullptr );
    layer->setLabelsEnabled( false );
  }
  else
  {
    QgsPalLayerSettings settings;
    // Taken as a plain field name, not as an expression, since isExpression keeps its default of
    // false.
    settings.fieldName = style.labelField;
    QgsTextFormat format;
    format.setSize( 9 );
    format.setColor( QColor( 0, 0, 0 ) );
    settings.setFormat( format );
    layer->setLabeling( new QgsVectorLayerSimpleLabeling( settings ) );
    layer->setLabelsEnabled( true );
  }

  // LayerVectorStyle reads this list by position, so the order is a storage format: add new values
  // at the end. The raw values are stored, not the fallbacks used for drawing, so an unset colour
  // reads back as unset.
  QStringList stored = { ColorText( style.areaColor ),  ColorText( style.outlineColor ),      QString::number( style.outlineWidth ),
                         ColorText( style.lineColor ),  QString::number( style.lineWidth ),   ColorText( style.markerColor ),
                         QString::number( style.markerSize ), QString::number( static_cast<int>( style.markerStyle ) ), style.labelField };
  layer->setCustomProperty( kStyleProperty, stored );
  // Runs last, once the new renderer, labels and stored style are in place.
  RefreshHiddenShapes( layer );
}

VectorStyle LayerVectorStyle( const QgsVectorLayer *layer )
{
  VectorStyle style;
  const QStringList stored = layer ? layer->customProperty( kStyleProperty ).toStringList() : QStringList();
  // A layer without a stored style, or with too short a list, gives the default style; entries
  // after the ninth are ignored.
  if ( stored.size() < 9 )
    return style;
  const auto color = []( const QString &text ) { return text.isEmpty() ? QColor() : QColor( text ); };
  style.areaColor = color( stored.at( 0 ) );
  style.outlineColor = color( stored.at( 1 ) );
  style.outlineWidth = stored.at( 2 ).toInt();
  style.lineColor = color( stored.at( 3 ) );
  style.lineWidth = stored.at( 4 ).toInt();
  style.markerColor = color( stored.at( 5 ) );
  style.markerSize = stored.at( 6 ).toInt();
  style.markerStyle = static_cast<MarkerStyle>( stored.at( 7 ).toInt() );
  style.labelField = stored.at( 8 );
  return style;
}

QColor ColorFromArgb( quint32 argb )
{
  // The number is read as 0xAARRGGBB. fromRgba keeps the alpha, which the QColor constructor for
  // such a number would ignore: 0x80FF0000 is half-transparent red.
  return QColor::fromRgba( argb );
}

// The percentage counts opacity: 100 is solid and 0 invisible. 30 sets 0.3, and 250 is clamped to
// 100.
void SetLayerTransparency( QgsMapLayer *layer, int percent )
{
  if ( layer )
    layer->setOpacity( std::clamp( percent, 0, 100 ) / 100.0 );
}

int LayerTransparency( const QgsMapLayer *layer )
{
  // Rounded, because 0.29 * 100 comes out just under 29 in floating point and truncation would
  // return 28.
  return layer ? qRound( layer->opacity() * 100 ) : 100;
}

void SetHiddenFromLegend( QgsMapLayer *layer, bool hidden )
{
  // Changes the one flag and leaves the layer's others as they are.
  if ( layer )
    layer->setFlags( hidden ? layer->flags() | QgsMapLayer::Private : layer->flags() & ~QgsMapLayer::LayerFlags( QgsMapLayer::Private ) );
}

bool IsHiddenFromLegend( const QgsMapLayer *layer )
{
  return layer && layer->flags().testFlag( QgsMapLayer::Private );
}

// This setter can turn the mark on but not off; a layer without it reads as false.
void SetShownForTheView( QgsMapLayer *layer )
{
  if ( layer )
    layer->setCustomProperty( QStringLiteral( "orvanta/shownForTheView" ), true );
}

bool IsShownForTheView( const QgsMapLayer *layer )
{
  return layer && layer->customProperty( QStringLiteral( "orvanta/shownForTheView" ) ).toBool();
}

void SetBasemap( QgsMapLayer *layer, bool basemap )
{
  if ( layer )
    layer->setCustomProperty( kBasemapProperty, basemap );
}

bool IsBasemap( const QgsMapLayer *layer )
{
  return layer && layer->customProperty( kBasemapProperty, false ).toBool();
}

// Scales come in as fractions and are stored as denominators: 0.0001 and 0.001 become 10000 and
// 1000, so the layer shows from 1:10000 to 1:1000. Zero or less means no limit on that side, which
// QGIS also writes as 0.
void SetLayerScaleRange( QgsMapLayer *layer, double minScale, double maxScale )
{
  if ( !layer )
    return;
  // QGIS keeps denominators: its "minimum scale" is the most zoomed-out one
  layer->setMinimumScale( minScale > 0 ? 1.0 / minScale : 0 );
  layer->setMaximumScale( maxScale > 0 ? 1.0 / maxScale : 0 );
  // With neither limit given the switch goes off, and the layer shows at every scale.
  layer->setScaleBasedVisibility( minScale > 0 || maxScale > 0 );
}

double LayerMinScale( const QgsMapLayer *layer )
{
  // The switch is tested first because QGIS keeps a minimum scale even while it is off. The test
  // for a positive value prevents a division by zero, and 0 is returned for "no limit".
  return layer && layer->hasScaleBasedVisibility() && layer->minimumScale() > 0 ? 1.0 / layer->minimumScale() : 0;
}

// Reverses SetLayerScaleRange: a stored 1000 comes back as 0.001.
double LayerMaxScale( const QgsMapLayer *layer )
{
  return layer && layer->hasScaleBasedVisibility() && layer->maximumScale() > 0 ? 1.0 / layer->maximumScale() : 0;
}
