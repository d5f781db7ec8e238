#pragma once

// The print rectangle of a map window: drawn with the mouse, or typed as coordinates
// in the print dialog; what the window shows is what prints.

#include "kit/map_tools.h"

#include <QPoint>
#include <qgsrectangle.h>

class MapWindow;
class QPainter;

//! Draws the print rectangle: a click starts it and a second click ends it, or a drag
//! draws it from press to release. While it is drawn the window's printAreaDrawn()
//! follows the mouse; once ended it stays as it is.
class PrintAreaTool : public ClickTool
{
    Q_OBJECT
  public:
    explicit PrintAreaTool( MapWindow *window );
    void canvasPressEvent( QgsMapMouseEvent *e ) override;
    void canvasMoveEvent( QgsMapMouseEvent *e ) override;
    void canvasReleaseEvent( QgsMapMouseEvent *e ) override;
    void deactivate() override;
    //! From scratch: no rectangle, nothing being drawn.
    void Reset();
    bool Drawing() const;

  private:
    void Track( const QPoint &pixel );
    //! The rectangle between the two corners in map units, handed to the window.
    void Publish();

    MapWindow *mWindow;
    QPoint mPress;
    bool mIgnoreRelease = false;
};

//! Draws the window's print rectangle: the one being drawn, else the print area.
void PaintPrintArea( MapWindow *window, QPainter *painter );
