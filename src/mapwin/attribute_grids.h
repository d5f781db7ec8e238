#pragma once

#include <QString>
#include <qgsfeatureid.h>

class MapViewer;
class QgsFeature;
class QgsVectorLayer;
class StringGrid;

//! Fills the attribute grid with the shape's own fields (never the pseudo-fields): the
//! header row, then one row per field with its name and value text.
void ShowShapeAttributes( StringGrid *grid, const QgsVectorLayer *layer, const QgsFeature &shape );

//! Empties the attribute grid to its header and one empty row.
void ClearAttributeGrid( StringGrid *grid );

//! Shows the attributes of the shape with that id of the named layer in window n's
//! grid and remembers it as the window's selected shape. Does nothing when the layer
//! is not loaded; no shape of that id forgets the selected shape and keeps the grid.
void ShowAttributesByUid( MapViewer *viewer, const QString &layerName, QgsFeatureId uid, int n );

//! Result columns 0 and 1 at widths 100 and 50 when shown is not 0, hidden otherwise;
//! the display box of the window that owns the grid follows ("詳細" or "シンプル").
void SetResultGridColumns( StringGrid *grid, int shown );

//! True for the five computed fields every shape has.
bool IsPseudoField( const QString &name );
