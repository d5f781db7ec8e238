/*
 * Queries, inspects and marks the shapes of a vector layer. Query loops build one feature request
 * from the frame, extent and query text, then hand each match to a callback. Hidden shapes are
 * kept as a list of ids in a custom property of the layer; queries read that list, and the
 * renderer's symbol layers get an expression made from it. Changing the list therefore has to be
 * followed by re-applying it to the renderer, which the setter does itself.
 */
#include "vector_shapes.h"

#include "kit_query.h"
#include "util/error.h"

#include <qgsexpressioncontextutils.h>
#include <qgsfeatureiterator.h>
#include <qgsrenderer.h>
#include <qgsproperty.h>
#include <qgsrendercontext.h>
#include <qgssymbol.h>
#include <qgssymbollayer.h>
#include <qgsvectorlayer.h>

#include <QVariant>

namespace
{
const char *kHiddenProperty = "orvanta/hiddenShapes";

QgsFeatureRequest RequestFor( QgsVectorLayer *layer, const QgsRectangle &extent, const QString &query, const MapFrame &frame )
{
  QgsFeatureRequest request;
  // With a destination system set, QGIS reads the filter rectangle in that system as well, so
  // extent and returned geometry share the frame.
  if ( frame.crs.isValid() )
    request.setDestinationCrs( frame.crs, frame.context );
  if ( !extent.isNull() )
    request.setFilterRect( extent );
  // Selection and hidden ids are taken as they are now; changes made by a visitor during the loop
  // do not alter the expression already built.
  const QString expression = KitQueryToExpression( query, layer, { layer->selectedFeatureIds(), HiddenShapes( layer ) } );
  if ( !expression.isEmpty() )
  {
    QgsExpressionContext context( QgsExpressionContextUtils::globalProjectLayerScopes( layer ) );
    // Preparing a separate copy first turns a bad expression into an AppError before any shape is
    // delivered.
    QgsExpression check( expression );
    if ( !check.prepare( &context ) || check.hasEvalError() )
      throw AppError( QStringLiteral( "クエリ式を評価できません: %1\n%2" ).arg( query, check.evalErrorString() ) );
    request.setFilterExpression( expression );
    request.setExpressionContext( context );
  }
  return request;
}
} // namespace

void LoopShapes( QgsVectorLayer *layer, const QgsRectangle &extent, const QString &query, const std::function<bool( const QgsFeature & )> &visit,
                 const MapFrame &frame )
{
  if ( !layer )
    return;
  QgsFeatureRequest request = RequestFor( layer, extent, query, frame );
  QgsFeatureIterator it = layer->getFeatures( request );
  QgsFeature feature;
  while ( it.nextFeature( feature ) )
  {
    if ( !visit( feature ) )
      break;
  }
}

std::optional<QgsFeature> FirstShape( QgsVectorLayer *layer, const QgsRectangle &extent, const QString &query, const MapFrame &frame )
{
  std::optional<QgsFeature> found;
  // Returning false after the first match ends the loop, so no further shapes are fetched.
  LoopShapes(
    layer, extent, query,
    [&found]( const QgsFeature &feature ) {
      found = feature;
      return false;
    },
    frame );
  return found;
}

std::optional<QgsFeature> ShapeByUid( QgsVectorLayer *layer, QgsFeatureId uid, const MapFrame &frame )
{
  if ( !layer )
    return std::nullopt;
  QgsFeatureRequest request( uid );
  if ( frame.crs.isValid() )
    request.setDestinationCrs( frame.crs, frame.context );
  QgsFeature feature;
  if ( layer->getFeatures( request ).nextFeature( feature ) )
    return feature;
  return std::nullopt;
}

QgsFeatureId LastUid( QgsVectorLayer *layer )
{
  // Starting at -1 also keeps the result at -1 when every id is lower.
  QgsFeatureId last = -1;
  if ( !layer )
    return last;
  QgsFeatureRequest request;
  // Only ids are compared, so geometry and attributes are left out to keep this scan of the whole
  // layer cheap.
  request.setFlags( QgsFeatureRequest::NoGeometry );
  request.setNoAttributes();
  QgsFeatureIterator it = layer->getFeatures( request );
  QgsFeature feature;
  while ( it.nextFeature( feature ) )
    last = std::max( last, feature.id() );
  return last;
}

QList<FieldDef> FieldDefs( const QgsVectorLayer *layer )
{
  QList<FieldDef> defs;
  if ( !layer )
    return defs;
  const QgsFields fields = layer->fields();
  for ( const QgsField &field : fields )
    defs.append( { field.name(), field.type() == QVariant::String || field.type() == QVariant::Char } );
  return defs;
}

QString ShapeFieldText( const QgsFeature &shape, const QString &fieldName )
{
  const int index = shape.fields().lookupField( fieldName );
  if ( index < 0 )
    return QString();
  const QVariant value = shape.attribute( index );
  // A null number could otherwise convert to a text such as "0" and look like a real value.
  if ( value.isNull() || !value.isValid() )
    return QString();
  return value.toString();
}

int ShapePointCount( const QgsGeometry &geometry )
{
  // The closing vertex of a ring counts too: a triangle gives 4.
  return geometry.constGet() ? geometry.constGet()->nCoordinates() : 0;
}

QVector<QVector<QgsPointXY>> ShapeParts( const QgsGeometry &geometry )
{
  QVector<QVector<QgsPointXY>> parts;
  if ( geometry.isNull() )
    return parts;
  switch ( geometry.type() )
  {
    case QgsWkbTypes::PointGeometry:
    {
      // All points go into a single part, so a multi-point of three gives one part of three
      // vertices.
      QVector<QgsPointXY> points;
      for ( auto it = geometry.vertices_begin(); it != geometry.vertices_end(); ++it )
        points.append( QgsPointXY( *it ) );
      parts.append( points );
      break;
    }
    case QgsWkbTypes::LineGeometry:
      for ( const QgsPolylineXY &line : geometry.isMultipart() ? geometry.asMultiPolyline() : QgsMultiPolylineXY { geometry.asPolyline() } )
        parts.append( line );
      break;
    case QgsWkbTypes::PolygonGeometry:
      // Rings of all polygons land in one flat list: two polygons with one hole each give four
      // parts, and the list does not tell which ring belongs to which polygon.
      for ( const QgsPolygonXY &polygon : geometry.isMultipart() ? geometry.asMultiPolygon() : QgsMultiPolygonXY { geometry.asPolygon() } )
      {
        for ( const QgsPolylineXY &ring : polygon )
          parts.append( ring );
      }
      break;
    default:
      break;
  }
  return parts;
}

QgsPointXY ShapeCentroid( const QgsGeometry &geometry )
{
  if ( geometry.isNull() )
    return QgsPointXY();
  const QgsGeometry centroid = geometry.centroid();
  // When no centroid can be computed, the middle of the bounding box stands in.
  return centroid.isNull() ? geometry.boundingBox().center() : centroid.asPoint();
}

void SelectShape( QgsVectorLayer *layer, QgsFeatureId uid )
{
  // Adds to the selection, so shapes selected earlier stay selected.
  if ( layer )
    layer->selectByIds( QgsFeatureIds() << uid, Qgis::SelectBehavior::AddToSelection );
}

void DeselectAll( QgsVectorLayer *layer )
{
  if ( layer )
    layer->removeSelection();
}

QgsFeatureIds HiddenShapes( const QgsVectorLayer *layer )
{
  QgsFeatureIds ids;
  if ( !layer )
    return ids;
  // A layer without the property yields an empty list, hence no hidden shapes.
  const QVariantList stored = layer->customProperty( kHiddenProperty ).toList();
  for ( const QVariant &id : stored )
    ids.insert( id.toLongLong() );
  return ids;
}

bool IsShapeHidden( const QgsVectorLayer *layer, QgsFeatureId uid )
{
  return HiddenShapes( layer ).contains( uid );
}

void SetShapeHidden( QgsVectorLayer *layer, QgsFeatureId uid, bool hidden )
{
  if ( !layer )
    return;
  QgsFeatureIds ids = HiddenShapes( layer );
  // When the shape already is in the wanted state, neither the property nor the renderer is
  // touched.
  if ( hidden == ids.contains( uid ) )
    return;
  if ( hidden )
    ids.insert( uid );
  else
    ids.remove( uid );
  QVariantList stored;
  for ( QgsFeatureId id : qAsConst( ids ) )
    stored.append( id );
  layer->setCustomProperty( kHiddenProperty, stored );
  RefreshHiddenShapes( layer );
}

void RefreshHiddenShapes( QgsVectorLayer *layer )
{
  if ( !layer || !layer->renderer() )
    return;
  const QgsFeatureIds ids = HiddenShapes( layer );
  // With no hidden ids this stays an unset property, and assigning it below removes the earlier
  // override so that everything is drawn again.
  QgsProperty enabled;
  if ( !ids.isEmpty() )
  {
    QStringList items;
    for ( QgsFeatureId id : ids )
      items << QString::number( id );
    // Ids 3 and 7 give "$id NOT IN (3,7)", which is false for just those two shapes and so
    // switches the symbol layer off for them.
    enabled = QgsProperty::fromExpression( QStringLiteral( "$id NOT IN (%1)" ).arg( items.join( QLatin1Char( ',' ) ) ) );
  }
  QgsRenderContext context;
  const QgsSymbolList symbols = layer->renderer()->symbols( context );
  // The symbols are the renderer's own, so they are altered in place and must not be deleted here.
  for ( QgsSymbol *symbol : symbols )
  {
    for ( int i = 0; i < symbol->symbolLayerCount(); ++i )
      symbol->symbolLayer( i )->setDataDefinedProperty( QgsSymbolLayer::PropertyLayerEnabled, enabled );
  }
}

bool SourceAnswers( QgsVectorLayer *layer )
{
  QgsFeatureIterator probe = layer->getFeatures( QgsFeatureRequest().setLimit( 1 ).setNoAttributes().setFlags( QgsFeatureRequest::NoGeometry ) );
  QgsFeature shape;
  // An empty layer delivers no shape but leaves the iterator valid, so it still counts as
  // answering. The layer must not be null.
  return probe.nextFeature( shape ) || probe.isValid();
}
