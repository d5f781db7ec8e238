#pragma once

#include <QString>

class QgsMapLayer;

//! What a layer is, in this program's terms. The first fourteen kinds are the vector
//! layers that search, printing by layer and the layer helpers accept; the pixel kinds
//! are raster images; everything else (web services, point clouds, meshes, vector
//! sources outside the fourteen) is neither.
//!
//! Mapping from QGIS provider / GDAL-OGR driver (see docs/formats/layer-kinds.md):
//! memory -> MemoryVector; ogr "ESRI Shapefile" -> Shapefile; spatialite, ogr "SQLite"
//! -> SpatiaLite; ogr "OpenFileGDB"/"FileGDB" -> FileGDB; ogr "DGN"/"DGNv8" -> DGN;
//! ogr "DXF" -> DXF; ogr "CAD" -> DWG; ogr "GML" -> GML; ogr "PGeo"/"Geomedia" ->
//! GeoMedia; mssql, ogr "MSSQLSpatial"/"ODBC" -> SqlServer; ogr "GPKG" -> GeoPackage;
//! ogr "LAS"/"LASzip" -> LAS; any other ogr driver, delimitedtext, gpx, virtual ->
//! OgrVector; ogr "MapInfo File" -> MapInfo; gdal "JPEG" -> Jpg; gdal "GTiff"/"COG" ->
//! Tiff; other gdal -> OtherRaster; postgres -> PostGIS; wfs, arcgisfeatureserver,
//! vectortile -> WebVector; wms, wcs, arcgismapserver, xyz -> WebRaster.
enum class LayerKind
{
  MemoryVector,
  Shapefile,
  SpatiaLite,
  FileGDB,
  DGN,
  DXF,
  DWG,
  GML,
  GeoMedia,
  SqlServer,
  GeoPackage,
  LAS,
  OgrVector,
  MapInfo,
  // pixel layers
  Jpg,
  Tiff,
  OtherRaster,
  // neither
  PostGIS,
  WebVector,
  WebRaster,
  Other,
};

//! The kind of a layer from its provider and, for GDAL/OGR sources, its driver.
LayerKind LayerKindOf( const QgsMapLayer *layer );

//! The kind from a provider key and a GDAL/OGR driver short name (empty when none).
LayerKind LayerKindFromProvider( const QString &providerKey, const QString &driverName, bool isRaster );

//! The kind's name as layer class text, for example "LayerShapefile".
QString LayerClassName( LayerKind kind );

//! 1 when className is the class text of one of the fourteen vector kinds, else 0.
//! Exact, case-sensitive comparison.
int IsVectorLayerClassName( const QString &className );

//! A layer of pixels: JPG, TIFF, another GDAL raster, or a web map (WMS, WMTS, XYZ
//! tiles); nothing in it can be searched or selected as a shape.
bool IsPixelKind( LayerKind kind );
bool IsPixelLayer( const QgsMapLayer *layer );
