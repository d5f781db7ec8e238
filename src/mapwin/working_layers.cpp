#include "working_layers.h"

#include "kit/layer_style.h"
#include "kit/map_viewer.h"
#include "kit/vector_shapes.h"
#include "linked_views.h"
#include "map_window.h"
#include "settings/settings_dialog.h"
#include "shared_state.h"
#include "util/conversions.h"
#include "widgets/forms.h"

#include <qgscoordinatetransform.h>
#include <qgsexception.h>
#include <qgsgeometry.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>

#include <algorithm>
#include <functional>

namespace
{
// Told of each viewer that got its working layers (the check-place list shows its
// markers there).
std::function<void( MapViewer * )> gLayersCreated;

const QColor kOpaqueBlue = ColorFromArgb( 0xFF0000FF );

// A marker larger than a map window would tint the whole map: at most 200 pixels, or
// 3000 twips (200 pixels at 96 dpi).
int SaneMarkerSize( int size )
{
  return std::clamp( size, -200, 3000 );
}

// Working layers are known by this mark, not by their names: a project may hold a layer
// of the same name, and the working layer then takes another.
const char *const kWorkingRole = "orvanta/workingLayer";

QgsVectorLayer *ScopeLayer( MapViewer *viewer )
{
  if ( !viewer )
    return nullptr;
  const QList<QgsMapLayer *> layers = viewer->Items();
  for ( auto it = layers.crbegin(); it != layers.crend(); ++it )
  {
    if ( ( *it )->customProperty( kWorkingRole ).toString() == QLatin1String( "scope" ) )
      return qobject_cast<QgsVectorLayer *>( *it );
  }
  return nullptr;
}

// name, or name_2, name_3 ... when a layer of the viewer already has it
QString FreeLayerName( const MapViewer *viewer, const QString &name )
{
  QString candidate = name;
  for ( int i = 2; viewer->Get( candidate ); ++i )
    candidate = QStringLiteral( "%1_%2" ).arg( name ).arg( i );
  return candidate;
}
} // namespace

void CreateWorkingLayers( MapViewer *viewer, const QString &overlayName, const QString &secondName, const QString &scopeName )
{
  Q_UNUSED( secondName ) // the second layer was never shown: it is not built
  const QgsCoordinateReferenceSystem crs = viewer->Frame().crs;

  std::unique_ptr<QgsVectorLayer> overlay = CreateMemoryLayer( FreeLayerName( viewer, overlayName ), QgsWkbTypes::PolygonGeometry, crs );
  overlay->setCustomProperty( kWorkingRole, QStringLiteral( "overlay" ) );
  VectorStyle overlayStyle;
  overlayStyle.areaColor = kOpaqueBlue;
  overlayStyle.outlineColor = kOpaqueBlue;
  ApplyVectorStyle( overlay.get(), overlayStyle );
  SetHiddenFromLegend( overlay.get(), true );
  SetLayerTransparency( overlay.get(), 60 );
  viewer->Add( std::move( overlay ) );

  std::unique_ptr<QgsVectorLayer> scope = CreateMemoryLayer( FreeLayerName( viewer, scopeName ), QgsWkbTypes::PointGeometry, crs );
  scope->setCustomProperty( kWorkingRole, QStringLiteral( "scope" ) );
  StyleScopeLayer( scope.get(), Forms().settings->Scope() );
  SetHiddenFromLegend( scope.get(), true );
  viewer->Add( std::move( scope ) );

  QgsVectorLayer *added = ScopeLayer( viewer );
  QgsFeature point( added->fields() );
  point.setGeometry( QgsGeometry::fromPointXY( viewer->Center() ) );
  added->dataProvider()->addFeatures( QgsFeatureList() << point );
  added->updateExtents();
  added->triggerRepaint();
}

void CreateWorkingLayers( MapViewer *viewer )
{
  const QString *names = Shared().workingLayerNames;
  CreateWorkingLayers( viewer, names[0], names[1], names[2] );
  // the marker starts on the ground of the other window's, whose centre lies elsewhere
  // when the two systems differ
  MapWindow *other = Forms().map1 && Forms().map1->Viewer() == viewer ? Forms().map2 : Forms().map1;
  if ( other && other->Viewer() != viewer )
  {
    if ( const std::optional<QgsPointXY> point = ScopeMarkerPoint( other->Viewer() ) )
    {
      try
      {
        const QgsPointXY local = TransformPoint( other->Viewer(), viewer, *point );
        MoveScopeMarker( viewer, local.x(), local.y() );
      }
      catch ( const QgsCsException & )
      {
        // outside this system's area: the marker stays at the centre
      }
    }
  }
  if ( gLayersCreated )
    gLayersCreated( viewer );
}

void OnWorkingLayersCreated( std::function<void( MapViewer * )> callback )
{
  gLayersCreated = std::move( callback );
}

void MoveScopeMarker( MapViewer *viewer, double x, double y )
{
  QgsVectorLayer *layer = ScopeLayer( viewer );
  const QgsFeatureId uid = LastUid( layer );
  if ( !layer || uid < 0 )
    return;
  SetShapeHidden( layer, uid, false );
  QgsGeometryMap moved;
  moved.insert( uid, QgsGeometry::fromPointXY( QgsPointXY( x, y ) ) );
  layer->dataProvider()->changeGeometryValues( moved );
  layer->updateExtents();
  layer->triggerRepaint();
}

std::optional<QgsPointXY> ScopeMarkerPoint( MapViewer *viewer )
{
  QgsVectorLayer *layer = ScopeLayer( viewer );
  const QgsFeatureId uid = LastUid( layer );
  if ( !layer || uid < 0 )
    return std::nullopt;
  const QgsGeometry geometry = layer->getFeature( uid ).geometry();
  if ( geometry.isEmpty() )
    return std::nullopt;
  return geometry.asPoint();
}

void StyleScopeLayer( QgsVectorLayer *layer, const ScopeOptions &options )
{
  const int transparency = StrToInt( options.transparency );
  const int size = SaneMarkerSize( StrToInt( options.size ) );
  const RgbColor rgb = ParseRgbText( options.color );
  VectorStyle style;
  style.areaColor = kOpaqueBlue;
  style.markerSize = size;
  // opaque, from the low byte of each number
  style.markerColor = ColorFromArgb( 0xFF000000u | ( ( rgb.red & 0xFF ) << 16 ) | ( ( rgb.green & 0xFF ) << 8 ) | ( rgb.blue & 0xFF ) );
  style.markerStyle = options.shapeIndex == 0 ? MarkerStyle::Circle : MarkerStyle::Box;
  ApplyVectorStyle( layer, style );
  SetLayerTransparency( layer, transparency );
}

void RestyleScopeMarkers()
{
  if ( !Forms().settings )
    return;
  const ScopeOptions options = Forms().settings->Scope();
  for ( MapWindow *window : { Forms().map1, Forms().map2 } )
  {
    if ( QgsVectorLayer *layer = window ? ScopeLayer( window->Viewer() ) : nullptr )
    {
      StyleScopeLayer( layer, options );
      layer->triggerRepaint();
    }
  }
}

void HideScopeMarker( MapViewer *viewer )
{
  QgsVectorLayer *layer = ScopeLayer( viewer );
  const QgsFeatureId uid = LastUid( layer );
  if ( !layer || uid < 0 )
    return;
  SetShapeHidden( layer, uid, true );
  layer->triggerRepaint();
}
