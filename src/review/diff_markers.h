#pragma once

// The differences drawn in a map window: added, removed and changed features each in
// a colour of their own, in a working layer hidden from the legend, until cleared.

#include "layer_diff.h"

class MapViewer;

//! Replaces the viewer's difference markers with these rows (their geometries are in
//! window 1's system; toViewer brings them into the viewer's own).
void ShowDiffMarkers( MapViewer *viewer, const QList<DiffRow> &rows, const QgsCoordinateTransform &toViewer );

//! Removes the viewer's difference markers and has the map drawn again; nothing when
//! there are none.
void ClearDiffMarkers( MapViewer *viewer );

//! The viewer's marker layer, or nullptr.
class QgsVectorLayer *DiffMarkerLayer( const MapViewer *viewer );

//! The colour of each kind in both windows.
QColor DiffKindColor( DiffKind kind );
