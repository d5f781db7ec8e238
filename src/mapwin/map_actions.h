#pragma once

// Keeping the two map windows in step, and what the mouse does in them.

#include <QPoint>
#include <QPolygonF>
#include <QString>
#include <qgsrectangle.h>

class MapViewer;
enum class ToolKind;
class MapWindow;
class QPainter;
class QStatusBar;
class StatusPanels;

//! Sets the to-viewer's visible extent to the from-viewer's. When the two systems
//! differ, the extent is transformed into the to-viewer's system.
void CopyVisibleExtent( const MapViewer *from, MapViewer *to );

//! Whether "表示範囲を連動" is on: only then does a move of one window move the other.
bool ViewsLinked();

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

//! The extent ring of one viewer in another viewer's map units: the four corners, and
//! points between them when the systems differ, so that a curved edge stays curved.
QPolygonF ExtentRingIn( const MapViewer *from, const MapViewer *to );

//! A left click in window n with its click action: both windows must hold layers.
void RunClickAction( int n, ToolKind kind, const QPoint &pixel );

//! Stamps the ground under the pixel of the clicked viewer with the scope marker in
//! both windows, and records it in the check-place list.
void StampCheckPlace( MapViewer *clicked, const QPoint &pixel );

//! Selects the topmost shape within five pixels of the pixel and shows its attributes.
void SelectShapeAtPixel( MapViewer *viewer, const QPoint &pixel );

//! The map window of a viewer: "GIS1" is window 1, any other viewer window 2.
MapWindow *WindowOfViewer( const MapViewer *viewer );

//! A point of one viewer's map in another viewer's system (unchanged when equal).
QgsPointXY TransformPoint( const MapViewer *from, const MapViewer *to, const QgsPointXY &point );
