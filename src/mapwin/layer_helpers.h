#pragma once

#include <QString>
#include <qgspointxy.h>
#include <qgsrectangle.h>

class MapViewer;
class QgsMapLayer;

//! The index in the viewer's layer list (from 0, drawing order) of the first layer of
//! one of the fourteen vector kinds whose name matches without case; -1 when none.
//! *layer receives it; it is left alone when there is none.
int FindVectorLayerByName( const MapViewer *viewer, const QString &name, QgsMapLayer **layer = nullptr );

//! Clears the selection of every layer that is not a pixel layer, under one lock.
void DeselectAllLayers( MapViewer *viewer );

//! The extent spanned by two points given in any order.
QgsRectangle ExtentFromTwoPoints( const QgsPointXY &a, const QgsPointXY &b );

//! The name of the layer selected in the legend page map window n shows (1: window 1,
//! else window 2); empty when none.
QString GetLegendSelectedLayerName( int n );
