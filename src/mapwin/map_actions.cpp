#include "map_actions.h"

#include "widgets/forms.h"
#include "widgets/status_panels.h"
#include "kit/layer_kind.h"
#include "kit/layer_style.h"
#include "kit/map_viewer.h"
#include "kit/vector_shapes.h"
#include "check_place_dock.h"
#include "compare_overlay.h"
#include "map_window.h"
#include "settings/settings_dialog.h"
#include "attribute_grids.h"
#include "layer_helpers.h"
#include "shared_state.h"
#include "linked_views.h"
#include "working_layers.h"

#include <optional>
#include <utility>
#include <qgscoordinatetransform.h>
#include <qgsexception.h>
#include <qgsvectorlayer.h>

#include <QLineEdit>
#include <QPainter>

namespace
{
} // namespace

MapWindow *WindowOfViewer( const MapViewer *viewer )
{
  return Forms().Map( viewer && viewer->objectName() == QLatin1String( "GIS1" ) ? 1 : 2 );
}



void ShowZoomStatus( StatusPanels *statusBar, const MapViewer *viewer )
{
  statusBar->SetPanelText( 1, MapWindow::ZoomStatusText( viewer ) );
}

namespace
{
bool gEarlySync = true;

// The two views as the last push left them: while both still show just that, a redraw
// of either (a layer ticked in a legend, a refresh) has nothing to push, and the window
// that takes the lead does not re-fit the other to its own, wider, view.
struct InStep
{
    QgsRectangle extent[2];
};
std::optional<InStep> gInStep;

bool StillInStep( const MapViewer *viewer1, const MapViewer *viewer2 )
{
  return gInStep && gInStep->extent[0] == viewer1->VisibleExtent() && gInStep->extent[1] == viewer2->VisibleExtent();
}

// Window n's view to the other window, unless the two are still as the last push left
// them.
void PushExtent( int n, MapWindow *window, MapWindow *other )
{
  MapViewer *viewer1 = ( n == 1 ? window : other )->Viewer();
  MapViewer *viewer2 = ( n == 1 ? other : window )->Viewer();
  if ( StillInStep( viewer1, viewer2 ) )
    return;
  CopyVisibleExtent( window->Viewer(), other->Viewer() );
  gInStep = InStep { { viewer1->VisibleExtent(), viewer2->VisibleExtent() } };
}
} // namespace


void SynchronizeExtent( int n )
{
  if ( Shared().activeWindowIndex != n )
    return;
  MapWindow *window = Forms().Map( n );
  MapWindow *other = Forms().Map( n == 1 ? 2 : 1 );
  if ( !window || !other || !ViewsLinked() )
    return;
  PushExtent( n, window, other );
  // each window's figures in its own units
  ShowZoomStatus( other->StatusBar1, other->Viewer() );
}

void SetEarlySync( bool on )
{
  gEarlySync = on;
}

void SynchronizeExtentEarly( int n )
{
  if ( Shared().activeWindowIndex != n )
    return;
  MapWindow *window = Forms().Map( n );
  MapWindow *other = Forms().Map( n == 1 ? 2 : 1 );
  if ( !window || !other )
    return;
  // the other window starts its own redraw now, on the other core
  if ( gEarlySync && ViewsLinked() )
    PushExtent( n, window, other );
  other->ShowLeaderExtent( window->Viewer() );
}

void ApplyCompareOptions()
{
  const CompareOptions options = Forms().settings ? Forms().settings->Compare() : CompareOptions();
  const int active = Shared().activeWindowIndex;
  MapWindow *leader = Forms().Map( active );
  MapWindow *follower = Forms().Map( active == 1 ? 2 : 1 );
  if ( !leader || !follower )
    return;
  // turned on again: the other window comes to the active one's view
  if ( options.linkExtent )
    SynchronizeExtent( active );
  follower->ShowLeaderExtent( leader->Viewer() );
  // a radius set by Shift+wheel stays until the option itself changes
  static int appliedRadius = -1;
  const bool radiusChanged = std::exchange( appliedRadius, options.lensRadius ) != options.lensRadius;
  for ( MapWindow *window : { leader, follower } )
  {
    CompareOverlay *overlay = window->Compare();
    if ( !overlay )
      continue;
    if ( !options.linkedCursor )
      overlay->SetCursor( std::nullopt );
    if ( overlay->CompareOn() && ( overlay->Lens() != options.lens || radiusChanged ) )
      overlay->SetCompare( true, options.lens, radiusChanged ? options.lensRadius : overlay->LensRadius() );
  }
}



void StampCheckPlace( MapViewer *clicked, const QPoint &pixel )
{
  MapViewer *viewer1 = Forms().map1->Viewer();
  MapViewer *viewer2 = Forms().map2->Viewer();
  const QgsPointXY point = clicked->ScreenToMap( pixel );
  std::optional<QgsPointXY> stamped[2];
  for ( MapViewer *viewer : { viewer1, viewer2 } )
  {
    try
    {
      const QgsPointXY local = TransformPoint( clicked, viewer, point );
      MoveScopeMarker( viewer, local.x(), local.y() );
      stamped[viewer == viewer1 ? 0 : 1] = local;
    }
    catch ( const QgsCsException & )
    {
      // a point outside the other system's area: that window gets no stamp
    }
  }
  // each stamp is also an entry of the check-place list, kept in window 1's system
  if ( TfrmCheckPlaces *checks = Forms().checkPlaces; checks && stamped[0] )
    checks->Record( *stamped[0], stamped[1] );
}

void SelectShapeAtPixel( MapViewer *viewer, const QPoint &pixel )
{
  if ( viewer->Mode() != MapViewer::ViewerMode::Select || viewer->Zoom() <= 0 )
    return;
  const double tolerance = 5 / viewer->Zoom();
  const std::optional<LocatedShape> shape = viewer->Locate( viewer->ScreenToMap( pixel ), tolerance );
  if ( !shape || IsBasemap( shape->layer ) )
    return;
  DeselectAll( shape->layer );
  SelectShape( shape->layer, shape->uid );
  if ( IsPixelLayer( shape->layer ) )
    return;
  MapWindow *window = WindowOfViewer( viewer );
  if ( !window )
    return;
  window->editLayerName->setText( shape->layer->name() );
  window->editLayerUID->setText( QString::number( shape->uid ) );
  if ( const std::optional<QgsFeature> feature = ShapeByUid( shape->layer, shape->uid ) )
    ShowShapeAttributes( window->StringGrid1, shape->layer, *feature );
  SetResultGridColumns( window->StringGrid2, 1 );
}
