#pragma once

// Points and extents of one viewer in the other's coordinate system, and whether the
// two views move together.

#include <QPolygonF>
#include <qgspointxy.h>
#include <qgsrectangle.h>

class MapViewer;

//! Whether "表示範囲を連動" is on: only then does a move of one window move the other.
bool ViewsLinked();

//! Sets the to-viewer's visible extent to the from-viewer's. When the two systems
//! differ, the extent is transformed into the to-viewer's system.
void CopyVisibleExtent( const MapViewer *from, MapViewer *to );

//! The extent ring of one viewer in another viewer's map units: the four corners, and
//! points between them when the systems differ, so that a curved edge stays curved.
QPolygonF ExtentRingIn( const MapViewer *from, const MapViewer *to );

//! A point of one viewer's map in another viewer's system (unchanged when equal).
QgsPointXY TransformPoint( const MapViewer *from, const MapViewer *to, const QgsPointXY &point );
