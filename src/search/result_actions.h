#pragma once

#include <QString>
#include <qgsfeatureid.h>

class MapViewer;

//! Selects the shape with that unique id of the named layer (earlier selections stay)
//! and flashes it twice when flash is 1. A layer that is not loaded gives the message
//! "<name>が読み込まれていません"; a pixel layer or a missing shape does nothing.
void HighlightShape( MapViewer *viewer, const QString &layerName, QgsFeatureId uid, int flash );

//! Centres the viewer on the shape's centroid at the scale text as typed ("1:2500"),
//! with the same messages as HighlightShape.
void JumpToShape( MapViewer *viewer, const QString &layerName, QgsFeatureId uid, const QString &scaleText );

//! A double click on the result grid of window n: the action its cmbDoWhenDoubleClick
//! names on the shape of the selected row, in the search-target layer.
void StringGrid2DblClick( int n );
