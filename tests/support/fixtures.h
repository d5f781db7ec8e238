#pragma once

// Small test data written at run time: vector files from memory layers, rasters
// with world files, and waiting for a viewer's redraw.

#include <QString>
#include <memory>
#include <qgsrectangle.h>

class MapViewer;
class QgsVectorLayer;

//! A memory layer from WKT geometries with one text field NAME and one number AREA.
std::unique_ptr<QgsVectorLayer> MakeLayer( const QString &name, const QString &geometryType, const QStringList &wkts,
                                           const QString &crs = QStringLiteral( "EPSG:6677" ) );

//! Writes layer to path with an OGR driver ("ESRI Shapefile", "GPKG"); fails the test on error.
void WriteVector( QgsVectorLayer *layer, const QString &path, const QString &driver );

//! Writes a small RGB raster covering extent with a GDAL driver ("GTiff" georeferenced,
//! "JPEG" with a .jgw world file).
void WriteRaster( const QString &path, const QString &driver, const QgsRectangle &extent, int width = 40, int height = 30 );

//! The viewer's layer names in drawing order (bottom first).
QStringList LayerNames( const MapViewer &viewer );

//! Waits until the viewer has finished a redraw started after the call; false on time-out.
bool WaitForRedraw( MapViewer &viewer, int timeoutMs = 10000 );
