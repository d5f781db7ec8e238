#pragma once

// Keeping the two map windows in step, and what the mouse does in them.

#include <QPoint>
#include <QString>
#include <qgsrectangle.h>

class MapViewer;
class MapWindow;
class QPainter;
class QStatusBar;
class StatusPanels;

//! Panel 1 of statusBar := the viewer's zoom status text.
void ShowZoomStatus( StatusPanels *statusBar, const MapViewer *viewer );

//! After a finished redraw of window n: when it is the active window and the views
//! are linked, the other window takes its extent and shows its zoom text.
void SynchronizeExtent( int n );

//! Window n begins a redraw: when it is the active window and the views are linked,
//! the other window takes the new extent at once, so both draw together; its box of
//! the active view follows in any case.
void SynchronizeExtentEarly( int n );

//! On (the default), the other window takes a new extent as soon as the active one
//! starts drawing it; off, only once the active window has finished (the older order,
//! kept to measure the difference).
void SetEarlySync( bool on );

//! Puts the comparison options into effect in both windows: a linked view takes the
//! active window's extent at once, a cursor or box switched off disappears, a window
//! comparing takes the chosen mode.
void ApplyCompareOptions();

//! Stamps the ground under the pixel of the clicked viewer with the scope marker in
//! both windows, and records it in the check-place list.
void StampCheckPlace( MapViewer *clicked, const QPoint &pixel );

//! Selects the topmost shape within five pixels of the pixel and shows its attributes.
void SelectShapeAtPixel( MapViewer *viewer, const QPoint &pixel );

//! The map window of a viewer: "GIS1" is window 1, any other viewer window 2.
MapWindow *WindowOfViewer( const MapViewer *viewer );

