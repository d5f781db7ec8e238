/*
 * Turns clicks or a drag into the two pixel corners of a print rectangle and paints it over the
 * map. The corners and the drawing state are kept in the MapWindow, so the tool and PaintPrintArea
 * work from the same values. A press starts the rectangle, moves pull its second corner, and a
 * second press or the release of a drag ends it. Meanwhile Publish hands the area to the window in
 * map units, and that area is what gets painted once drawing is over.
 */
#include "print_area_tool.h"

#include "attribute_grids.h"
#include "kit/map_viewer.h"
#include "layer_helpers.h"
#include "map_window.h"

#include <qgsmapmouseevent.h>

#include <QApplication>
#include <QPainter>

PrintAreaTool::PrintAreaTool( MapWindow *window )
  : ClickTool( window->Viewer()->Canvas() )
  , mWindow( window )
{}

bool PrintAreaTool::Drawing() const
{
  return mWindow->operation_count == 1;
}

void PrintAreaTool::Reset()
{
  mWindow->oldPos1 = QPoint( 0, 0 );
  mWindow->oldPos2 = QPoint( 0, 0 );
  mWindow->operation_count = 0;
  mIgnoreRelease = false;
  mWindow->Viewer()->InvalidateOverlay();
}

void PrintAreaTool::canvasPressEvent( QgsMapMouseEvent *e )
{
  MapViewer *viewer = mWindow->Viewer();
  if ( e->button() != Qt::LeftButton || viewer->IsEmpty() )
    return;
  const QPoint pixel = e->pos();
  if ( !Drawing() )
  {
    mWindow->operation_count = 1;
    mWindow->oldPos1 = pixel;
    // With both corners on one pixel there is no rectangle yet, so the earlier print area stays
    // set and painted until the mouse moves.
    mWindow->oldPos2 = pixel;
    mPress = pixel;
    mIgnoreRelease = false;
    SetResultGridColumns( mWindow->StringGrid2, 1 );
  }
  else
  {
    // the second click ends the rectangle where it is: its corner, not a new point
    mWindow->oldPos2 = pixel;
    Publish();
    mWindow->operation_count = 0;
    mIgnoreRelease = true;
  }
  viewer->InvalidateOverlay();
}

void PrintAreaTool::canvasMoveEvent( QgsMapMouseEvent *e )
{
  Track( e->pos() );
}

void PrintAreaTool::Track( const QPoint &pixel )
{
  MapViewer *viewer = mWindow->Viewer();
  // A move that arrives during a paint is dropped; the next move, click or drag release sets the
  // corner anew.
  if ( !Drawing() || viewer->IsEmpty() || viewer->InPaint() )
    return;
  mWindow->oldPos2 = pixel;
  Publish();
  viewer->InvalidateOverlay();
}

// Tells a drag from a click by the distance from the press: with a start distance of 10, a release
// 3 right and 2 down of the press counts 5 and leaves the rectangle open.
void PrintAreaTool::canvasReleaseEvent( QgsMapMouseEvent *e )
{
  if ( e->button() != Qt::LeftButton )
    return;
  if ( std::exchange( mIgnoreRelease, false ) || !Drawing() )
    return;
  // a drag ends at the release; a click leaves the corner following the mouse
  if ( ( e->pos() - mPress ).manhattanLength() < QApplication::startDragDistance() )
    return;
  mWindow->oldPos2 = e->pos();
  Publish();
  mWindow->operation_count = 0;
  mWindow->Viewer()->InvalidateOverlay();
}

void PrintAreaTool::deactivate()
{
  // another tool takes the mouse: the rectangle stays as last drawn
  if ( Drawing() )
  {
    mWindow->operation_count = 0;
    mWindow->Viewer()->InvalidateOverlay();
  }
  ClickTool::deactivate();
}

void PrintAreaTool::Publish()
{
  if ( mWindow->oldPos1 == mWindow->oldPos2 )
    return;
  const MapViewer *viewer = mWindow->Viewer();
  const QgsRectangle area = ExtentFromTwoPoints( viewer->ScreenToMap( mWindow->oldPos1 ), viewer->ScreenToMap( mWindow->oldPos2 ) );
  mWindow->SetPrintArea( area );
  emit mWindow->printAreaDrawn( area );
}

void PaintPrintArea( MapWindow *window, QPainter *painter )
{
  QRectF rect;
  if ( window->operation_count == 1 && window->oldPos1 != window->oldPos2 )
    rect = QRectF( QRect( window->oldPos1, window->oldPos2 ).normalized() );
  else if ( const QgsRectangle area = window->PrintArea(); !area.isEmpty() )
  {
    const MapViewer *viewer = window->Viewer();
    // Screen y grows downward and map y upward, so the top left pixel comes from the smallest x
    // and the largest y.
    rect = QRectF( QPointF( viewer->MapToScreen( QgsPointXY( area.xMinimum(), area.yMaximum() ) ) ),
                   QPointF( viewer->MapToScreen( QgsPointXY( area.xMaximum(), area.yMinimum() ) ) ) )
             .normalized();
  }
  if ( rect.isEmpty() )
    return;
  // a white edge under a red line shows on dark photos and on white paper alike
  painter->save();
  painter->setRenderHint( QPainter::Antialiasing, false );
  painter->setBrush( QColor( 220, 0, 0, 28 ) );
  painter->setPen( QPen( Qt::white, 4 ) );
  painter->drawRect( rect );
  // The fill went in with the white outline; a second fill would darken the tint.
  painter->setBrush( Qt::NoBrush );
  painter->setPen( QPen( QColor( 220, 0, 0 ), 2 ) );
  painter->drawRect( rect );
  painter->restore();
}
