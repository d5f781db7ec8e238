// The map window's answers to its viewer: mouse, wheel, redraws, paints and changes of
// the view, and its activation.

#include "map_window.h"

#include "compare_overlay.h"
#include "kit/map_legend.h"
#include "kit/map_viewer.h"
#include "linked_views.h"
#include "map_actions.h"
#include "photo_display.h"
#include "print_area_tool.h"
#include "settings/settings_dialog.h"
#include "shared_state.h"
#include "util/conversions.h"
#include "widgets/error_report.h"
#include "widgets/forms.h"
#include "widgets/status_panels.h"
#include "widgets/string_grid.h"

#include <qgsmapcanvas.h>

#include <QComboBox>
#include <QMenu>
#include <QTabWidget>
#include <QWheelEvent>

void MapWindow::ConnectHandlers()
{
  connect( mViewer, &MapViewer::contextMenuRequested, this,
           [this]( const QPoint &pixel ) { PopupMenuGISView->popup( mViewer->Canvas()->viewport()->mapToGlobal( pixel ) ); } );
  connect( mViewer, &MapViewer::mouseMove, this, Guard( [this]( Qt::MouseButtons, const QPoint &p ) { GISMouseMove( p ); } ) );
  connect( mViewer, &MapViewer::busy, this, Guard( [this]( int position, int end ) { GISBusyEvent( position, end ); } ) );
  connect( mViewer, &MapViewer::afterUpdate, this, Guard( [this] { GISAfterUpdateEvent(); } ) );
  // the window the user touches leads, before the touch zooms or pans it
  connect( mViewer, &MapViewer::touched, this, [this] { ActivateWindow(); } );
  connect( mViewer, &MapViewer::redrawStarting, this, Guard( [this] { SynchronizeExtentEarly( mNumber ); } ) );
  connect( mViewer, &MapViewer::mouseLeft, this, [this] {
    mMousePixel.reset();
    if ( MapWindow *other = OtherWindow(); other && other->mCompare )
      other->mCompare->SetCursor( std::nullopt );
  } );
  connect( mViewer, &MapViewer::visibleExtentChanged, this, Guard( [this] { GISVisibleExtentChangeEvent(); } ) );
  // the scale and zoom figures follow every change of the view, in the window's units
  for ( auto signal : { &MapViewer::visibleExtentChanged, &MapViewer::afterUpdate } )
    connect( mViewer, signal, this, [this] {
      if ( !mViewer->IsEmpty() )
        ShowZoomStatus( StatusBar1, mViewer );
    } );
  // a pan or a zoom moves the ground under a mouse that stands still
  connect( mViewer, &MapViewer::visibleExtentChanged, this, [this] {
    if ( mMousePixel && !mViewer->IsEmpty() )
      ShowLinkedCursor( mViewer->ScreenToMap( *mMousePixel ) );
  } );
  // the photo search looks beside the project last opened into the window
  connect( mViewer, &MapViewer::projectReplaced, this, [this] {
    WindowShared &state = Shared().Window( mNumber );
    if ( !mOpeningPath.isEmpty() )
      state.projectPath = mOpeningPath;
    state.setting.CURR_PROJECTFILEPATH = state.projectPath;
  } );
  connect( mViewer, &MapViewer::paintExtra, this, [this]( QPainter *painter ) { Guarded( [&] { GISPaintExtraEvent( painter ); } ); } );

  connect( cmbResultDisplay, qOverload<int>( &QComboBox::activated ), this, Guard( [this]( int ) { cmbResultDisplayChange(); } ) );
  connect( StringGrid2, &QTableWidget::cellDoubleClicked, this, Guard( [this]( int, int ) { emit resultRowActivated(); } ) );
  for ( MapLegend *legend : { GIS_ControlLegendLayer, GIS_ControlLegendGroup } )
    connect( legend, &MapLegend::layerSelected, this, Guard( [this]( QgsMapLayer *layer ) { emit legendLayerSelected( layer ); } ) );
  connect( PageControlAttr, &QTabWidget::currentChanged, this, Guard( [this]( int ) { PageControlAttrChange(); } ) );
}

void MapWindow::FormActivate()
{
  Shared().activeWindowIndex = mNumber;
  if ( StatusPanels *status = Forms().mainStatusBar )
    status->SetPanelText( 4, QStringLiteral( "ｱｸﾃｨﾌﾞｳｨﾝﾄﾞｳ:%1" ).arg( mNumber ) );
  // the box shows the leading window's view in the other window
  if ( mCompare )
    mCompare->SetLeaderExtent( QPolygonF() );
  if ( MapWindow *other = OtherWindow() )
    other->ShowLeaderExtent( mViewer );
}

void MapWindow::GISVisibleExtentChangeEvent()
{
  // Both windows are about to draw at once: each on a core of its own. Spread over all
  // cores, the follower's layers would queue before the leader's labels, and the window
  // the user moves would wait for the other one.
  if ( ViewsLinked() )
    mViewer->SetParallelDrawing( false );
  const TfrmSettings *settings = Forms().settings;
  if ( settings && settings->Checked( mNumber == 1 ? "ckRasterAutoDisplayByViewExtent1" : "ckRasterAutoDisplayByViewExtent2" ) )
    ShowPhotosForView( mNumber, mViewer, 1, true );
}

void MapWindow::GISAfterUpdateEvent()
{
  // a redraw of this window alone (a layer ticked) has every core
  mViewer->SetParallelDrawing( true );
  ReportDrawErrors();
  SynchronizeExtent( mNumber );
}

void MapWindow::GISPaintExtraEvent( QPainter *painter )
{
  if ( mCompare )
    mCompare->Paint( painter );
  PaintPrintArea( this, painter );
}

bool MapWindow::WheelZoom( double factor, const QPoint &screenPoint )
{
  if ( mViewer->IsEmpty() )
    return false;
  mViewer->ZoomBy( factor, mViewer->mapFromGlobal( screenPoint ) );
  return true;
}

void MapWindow::wheelEvent( QWheelEvent *event )
{
  const int delta = event->angleDelta().y();
  if ( delta == 0 || mViewer->IsEmpty() || !Forms().settings )
  {
    event->ignore();
    return;
  }
  event->accept();
  Guarded( [&] {
    // turning the wheel towards the user enlarges
    WheelZoom( StrToFloat( Forms().settings->WheelFactorText( delta < 0 ) ), event->globalPosition().toPoint() );
  } );
}
