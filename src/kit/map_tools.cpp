/*
 * Adapts the engine's map tools: each one starts with the arrow cursor and strips the engine's
 * context menu from its flags. Panning and rectangle zooming stay with the engine's base classes,
 * while the drag zoom turns vertical mouse travel into factors and hands them to a callback that
 * changes the view.
 */
#include "map_tools.h"

#include <qgsmapcanvas.h>
#include <qgsmapmouseevent.h>

#include <cmath>

namespace
{
// The right button opens the program's context menu in every mode, never the engine's.
QgsMapTool::Flags WithoutEngineMenu( QgsMapTool::Flags flags )
{
  flags.setFlag( QgsMapTool::ShowContextMenu, false );
  return flags;
}
} // namespace

ClickTool::ClickTool( QgsMapCanvas *canvas )
  : QgsMapTool( canvas )
{
  setCursor( QCursor( Qt::ArrowCursor ) );
}

QgsMapTool::Flags ClickTool::flags() const
{
  return WithoutEngineMenu( QgsMapTool::flags() );
}

PanTool::PanTool( QgsMapCanvas *canvas )
  : QgsMapToolPan( canvas )
{
  setCursor( QCursor( Qt::ArrowCursor ) );
}

QgsMapTool::Flags PanTool::flags() const
{
  return WithoutEngineMenu( QgsMapToolPan::flags() );
}

void PanTool::canvasPressEvent( QgsMapMouseEvent *e )
{
  QgsMapToolPan::canvasPressEvent( e );
  if ( e->button() == Qt::LeftButton )
  {
    mDragging = true;
    mDragStart = e->pos();
  }
  // Set after the engine's handler, so the arrow replaces any cursor that handler has chosen.
  mCanvas->setCursor( QCursor( Qt::ArrowCursor ) );
}

void PanTool::canvasMoveEvent( QgsMapMouseEvent *e )
{
  QgsMapToolPan::canvasMoveEvent( e );
  mCanvas->setCursor( QCursor( Qt::ArrowCursor ) );
}

// The flag drops before the engine finishes the pan, so code run by that last step already sees
// Dragging() as false.
void PanTool::canvasReleaseEvent( QgsMapMouseEvent *e )
{
  if ( e->button() == Qt::LeftButton )
    mDragging = false;
  QgsMapToolPan::canvasReleaseEvent( e );
}

ZoomTool::ZoomTool( QgsMapCanvas *canvas )
  : QgsMapToolZoom( canvas, false )
{
  setCursor( QCursor( Qt::ArrowCursor ) );
}

QgsMapTool::Flags ZoomTool::flags() const
{
  return WithoutEngineMenu( QgsMapToolZoom::flags() );
}

ZoomExTool::ZoomExTool( QgsMapCanvas *canvas, std::function<void( double, const QPoint & )> zoomBy )
  : QgsMapTool( canvas )
  , mZoomBy( std::move( zoomBy ) )
{
  setCursor( QCursor( Qt::ArrowCursor ) );
}

QgsMapTool::Flags ZoomExTool::flags() const
{
  return WithoutEngineMenu( QgsMapTool::flags() );
}

void ZoomExTool::canvasPressEvent( QgsMapMouseEvent *e )
{
  if ( e->button() != Qt::LeftButton )
    return;
  mDragging = true;
  // The anchor stays fixed for the whole drag, while the last height follows each move.
  mAnchor = e->pos();
  mLastY = e->pos().y();
}

void ZoomExTool::canvasMoveEvent( QgsMapMouseEvent *e )
{
  if ( !mDragging )
    return;
  // Pixel rows grow downward, so moving up gives a positive step. Up 10 pixels scales by 1.01^10,
  // about 1.105, and down 10 by about 0.905. The factors multiply, so returning to the starting
  // height restores the zoom, however many events the drag took.
  const int dy = mLastY - e->pos().y();
  mLastY = e->pos().y();
  if ( dy != 0 )
    mZoomBy( std::pow( 1.01, dy ), mAnchor );
}

void ZoomExTool::canvasReleaseEvent( QgsMapMouseEvent *e )
{
  if ( e->button() == Qt::LeftButton )
    mDragging = false;
}
