#pragma once

// Which map sheet lies under a point, and which sheets meet the view: the questions the
// photo display asks of the map-sheet layer, a polygon layer whose field holds each
// sheet's number.

#include "kit/vector_shapes.h"

#include <QString>
#include <QStringList>
#include <qgspointxy.h>
#include <qgsrectangle.h>

class MapViewer;
class QgsVectorLayer;

//! Adds number to a sheet-number list, which is kept in ascending order without regard
//! to case (locale-aware), unless the list holds a text equal to it in that comparison.
//! True when it was added.
bool AddSheetNumber( QStringList &list, const QString &number );

//! The number of the sheet of layer sheets whose outline holds point; when several do,
//! the one the layer enumerates last; empty when none (or when its number is empty).
//! Only sheets whose extent meets view are looked at. point and view are in the
//! frame's system (the layer's own when the frame has none). A field the layer lacks
//! gives every sheet the empty number.
QString SheetNumberAtPoint( QgsVectorLayer *sheets, const QString &fieldName, const QgsPointXY &point, const QgsRectangle &view, const MapFrame &frame = {} );

//! Adds to list (see AddSheetNumber) the number of every sheet of layer sheets whose
//! outline meets the rectangle view, given in the frame's system: a sheet vertex inside
//! the view, a sheet edge crossing a view edge, or a view corner inside the sheet.
void CollectSheetNumbersInExtent( QStringList &list, QgsVectorLayer *sheets, const QString &fieldName, const QgsRectangle &view, const MapFrame &frame = {} );

//! SheetNumberAtPoint over the viewer's layer named layerName (without case) and its
//! visible extent; point in the viewer's map units. Empty when the name is empty or
//! names no vector layer of the viewer.
QString GetSheetNumberAtPoint( const MapViewer *viewer, const QString &layerName, const QString &fieldName, const QgsPointXY &point );

//! CollectSheetNumbersInExtent over the viewer's layer named layerName (without case)
//! and its visible extent. Returns 0, also when no layer has that name (list
//! unchanged), and -1 when the layer of that name cannot serve as a sheet layer (not a
//! vector layer, or its source did not open); the list is then unchanged.
int CollectSheetNumbersInView( QStringList &list, const MapViewer *viewer, const QString &layerName, const QString &fieldName );
