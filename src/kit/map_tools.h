#pragma once

// The engine's map tools with the manners of this program: the arrow cursor in every
// mode, and the right button left to the program's context menu.

#include <QPoint>
#include <functional>
#include <qgsmaptool.h>
#include <qgsmaptoolpan.h>
#include <qgsmaptoolzoom.h>

//! A tool whose clicks the program handles: the mouse does not move the view.
class ClickTool : public QgsMapTool
{
    Q_OBJECT
  public:
    explicit ClickTool( QgsMapCanvas *canvas );
    Flags flags() const override;
    //! A fast second click arrives as a double click: it is a click all the same.
    void canvasDoubleClickEvent( QgsMapMouseEvent *e ) override { canvasPressEvent( e ); }
};

//! Panning by a left drag.
class PanTool : public QgsMapToolPan
{
    Q_OBJECT
  public:
    explicit PanTool( QgsMapCanvas *canvas );
    Flags flags() const override;
    void canvasPressEvent( QgsMapMouseEvent *e ) override;
    void canvasMoveEvent( QgsMapMouseEvent *e ) override;
    void canvasReleaseEvent( QgsMapMouseEvent *e ) override;
    //! True while a left drag pans the view.
    bool Dragging() const { return mDragging; }
    //! Where the drag began, in viewer pixels: the ground there stays under the mouse.
    QPoint DragStart() const { return mDragStart; }

  private:
    bool mDragging = false;
    QPoint mDragStart;
};

//! Zoom in by a click, or to a rectangle drawn by a left drag.
class ZoomTool : public QgsMapToolZoom
{
    Q_OBJECT
  public:
    explicit ZoomTool( QgsMapCanvas *canvas );
    Flags flags() const override;
};

//! Zoom by dragging: up enlarges, down reduces, about the point first pressed.
class ZoomExTool : public QgsMapTool
{
    Q_OBJECT
  public:
    //! zoomBy scales the view by a factor about a pixel, which keeps its map point.
    ZoomExTool( QgsMapCanvas *canvas, std::function<void( double factor, const QPoint &pixel )> zoomBy );
    Flags flags() const override;
    void canvasPressEvent( QgsMapMouseEvent *e ) override;
    void canvasMoveEvent( QgsMapMouseEvent *e ) override;
    void canvasReleaseEvent( QgsMapMouseEvent *e ) override;

  private:
    std::function<void( double, const QPoint & )> mZoomBy;
    bool mDragging = false;
    QPoint mAnchor;
    int mLastY = 0;
};
