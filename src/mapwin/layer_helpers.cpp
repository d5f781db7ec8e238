/*
 * Independent helpers for finding, deselecting and naming layers and for building an extent; they
 * share no state. A missing window or selection gives an empty name, and a missing viewer gives -1
 * in the search, but DeselectAllLayers needs a real viewer.
 */
#include "layer_helpers.h"

#include "widgets/forms.h"
#include "kit/layer_kind.h"
#include "kit/map_legend.h"
#include "kit/map_viewer.h"
#include "kit/vector_shapes.h"
#include "map_window.h"

#include <qgsvectorlayer.h>

#include <QTabWidget>

int FindVectorLayerByName( const MapViewer *viewer, const QString &name, QgsMapLayer **layer )
{
  if ( !viewer )
    return -1;
  const QString wanted = name.toUpper();
  const QList<QgsMapLayer *> layers = viewer->Items();
  for ( int i = 0; i < layers.size(); ++i )
  {
    // With duplicate names the lowest in drawing order wins. The index returned counts skipped
    // layers of other kinds too.
    if ( IsVectorLayerClassName( LayerClassName( LayerKindOf( layers.at( i ) ) ) ) == 1 && layers.at( i )->name().toUpper() == wanted )
    {
      if ( layer )
        *layer = layers.at( i );
      return i;
    }
  }
  return -1;
}

void DeselectAllLayers( MapViewer *viewer )
{
  // Must be paired with the Unlock below, so the loop must not return early.
  viewer->Lock();
  for ( QgsMapLayer *layer : viewer->Items() )
  {
    if ( !IsPixelLayer( layer ) )
      DeselectAll( qobject_cast<QgsVectorLayer *>( layer ) );
  }
  viewer->Unlock();
}

QgsRectangle ExtentFromTwoPoints( const QgsPointXY &a, const QgsPointXY &b )
{
  // QgsRectangle would normalise too; spelled out because the order matters here
  QgsRectangle extent;
  // Corners (5, 2) and (1, 8) give x 1 to 5 and y 2 to 8.
  extent.setXMinimum( std::min( a.x(), b.x() ) );
  extent.setYMinimum( std::min( a.y(), b.y() ) );
  extent.setXMaximum( std::max( a.x(), b.x() ) );
  extent.setYMaximum( std::max( a.y(), b.y() ) );
  return extent;
}

QString GetLegendSelectedLayerName( int n )
{
  const MapWindow *window = Forms().Map( n );
  if ( !window )
    return QString();
  const MapLegend *legend = window->PageControlLegend->currentIndex() == 0 ? window->GIS_ControlLegendLayer : window->GIS_ControlLegendGroup;
  const QgsMapLayer *layer = legend->SelectedLayer();
  return layer ? layer->name() : QString();
}
