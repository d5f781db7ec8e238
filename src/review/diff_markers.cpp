/*
 * Draws the rows of a comparison in a map window as one memory layer, coloured by kind, and takes
 * that layer away again. No pointer to it is kept here: a custom property set when the layer is
 * made is how later calls find it. Showing starts by clearing the old markers and ends by handing
 * the filled and styled layer over to the viewer.
 */
#include "diff_markers.h"

#include "kit/layer_style.h"
#include "kit/map_viewer.h"

#include <qgscategorizedsymbolrenderer.h>
#include <qgsexception.h>
#include <qgsfillsymbol.h>
#include <qgsmapcanvas.h>
#include <qgslinesymbol.h>
#include <qgsmarkersymbol.h>
#include <qgsproject.h>
#include <qgssymbollayerutils.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>

namespace
{
// Working layers are known by this mark, not by their names.
const char *const kWorkingRole = "orvanta/workingLayer";
const char *const kDiffRole = "diff";

// Only the polygon fill is see-through, with alpha 70 of 255, so the map beneath still shows;
// points, lines and the polygon outline take the full colour. A type other than point or line ends
// in the fill symbol.
std::unique_ptr<QgsSymbol> KindSymbol( QgsWkbTypes::GeometryType type, const QColor &color )
{
  QColor fill = color;
  fill.setAlpha( 70 );
  switch ( type )
  {
    case QgsWkbTypes::PointGeometry:
    {
      auto symbol = std::make_unique<QgsMarkerSymbol>();
      symbol->setColor( color );
      symbol->setSize( 4 );
      return symbol;
    }
    case QgsWkbTypes::LineGeometry:
    {
      auto symbol = std::make_unique<QgsLineSymbol>();
      symbol->setColor( color );
      symbol->setWidth( 1.2 );
      return symbol;
    }
    default:
      break;
  }
  QVariantMap properties;
  properties.insert( QStringLiteral( "color" ), QgsSymbolLayerUtils::encodeColor( fill ) );
  properties.insert( QStringLiteral( "outline_color" ), QgsSymbolLayerUtils::encodeColor( color ) );
  properties.insert( QStringLiteral( "outline_width" ), QStringLiteral( "0.8" ) );
  return std::unique_ptr<QgsSymbol>( QgsFillSymbol::createSimple( properties ) );
}
} // namespace

QColor DiffKindColor( DiffKind kind )
{
  switch ( kind )
  {
    case DiffKind::Added:
      return QColor( 0, 170, 60 );
    case DiffKind::Removed:
      return QColor( 220, 30, 30 );
    case DiffKind::Changed:
      break;
  }
  return QColor( 240, 140, 0 );
}

QgsVectorLayer *DiffMarkerLayer( const MapViewer *viewer )
{
  if ( !viewer )
    return nullptr;
  for ( QgsMapLayer *layer : viewer->Items() )
  {
    if ( layer->customProperty( kWorkingRole ).toString() == QLatin1String( kDiffRole ) )
      return qobject_cast<QgsVectorLayer *>( layer );
  }
  return nullptr;
}

void ClearDiffMarkers( MapViewer *viewer )
{
  if ( QgsVectorLayer *layer = DiffMarkerLayer( viewer ) )
  {
    // Removal deletes a layer the project owns, so the pointer must not be used after this.
    viewer->Project()->removeMapLayer( layer );
    // the canvas shows its last picture, colours and all, until it draws again
    viewer->Canvas()->refresh();
  }
}

void ShowDiffMarkers( MapViewer *viewer, const QList<DiffRow> &rows, const QgsCoordinateTransform &toViewer )
{
  // Comes before the checks, so that an empty list still takes the old markers away.
  ClearDiffMarkers( viewer );
  if ( !viewer || viewer->IsEmpty() || rows.isEmpty() )
    return;
  // The layer holds one geometry type, and the first row with a shape decides it. If that is a
  // polygon, point and line rows are left out below.
  QgsWkbTypes::GeometryType type = QgsWkbTypes::UnknownGeometry;
  for ( const DiffRow &row : rows )
  {
    if ( !row.geometry.isNull() )
    {
      type = row.geometry.type();
      break;
    }
  }
  if ( type == QgsWkbTypes::UnknownGeometry || type == QgsWkbTypes::NullGeometry )
    return;
  QString name = QStringLiteral( "差分" );
  // Looks for a free name: with 差分 and 差分_2 taken, the layer becomes 差分_3.
  for ( int i = 2; viewer->Get( name ); ++i )
    name = QStringLiteral( "差分_%1" ).arg( i );
  std::unique_ptr<QgsVectorLayer> layer = CreateMemoryLayer( name, type, viewer->Frame().crs, QStringLiteral( "field=kind:integer" ) );
  layer->setCustomProperty( kWorkingRole, QString::fromLatin1( kDiffRole ) );
  SetHiddenFromLegend( layer.get(), true );

  QgsFeatureList features;
  const bool transform = toViewer.isValid() && !toViewer.isShortCircuited();
  for ( const DiffRow &row : rows )
  {
    // A copy, so that transforming it leaves the caller's row in window 1's system.
    QgsGeometry geometry = row.geometry;
    if ( geometry.isNull() || geometry.type() != type )
      continue;
    if ( transform )
    {
      try
      {
        geometry.transform( toViewer );
      }
      catch ( const QgsCsException & )
      {
        continue;
      }
    }
    QgsFeature feature( layer->fields() );
    feature.setGeometry( geometry );
    // Index 0 is kind, the layer's one field. The categories below match on the same integer cast,
    // so both must change together.
    feature.setAttribute( 0, static_cast<int>( row.kind ) );
    features << feature;
  }
  layer->dataProvider()->addFeatures( features );
  layer->updateExtents();

  QgsCategoryList categories;
  for ( const DiffKind kind : { DiffKind::Added, DiffKind::Removed, DiffKind::Changed } )
    categories << QgsRendererCategory( static_cast<int>( kind ), KindSymbol( type, DiffKindColor( kind ) ).release(), DiffKindText( kind ) );
  layer->setRenderer( new QgsCategorizedSymbolRenderer( QStringLiteral( "kind" ), categories ) );
  viewer->Add( std::move( layer ) );
}
