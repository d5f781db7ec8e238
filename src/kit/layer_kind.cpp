/*
 * Sorts map layers into the program's own kinds and maps those kinds to class-name text.
 * LayerKindOf takes the provider key and driver name from a live layer and passes them to
 * LayerKindFromProvider, which decides from text alone. The name table serves two lookups, from
 * kind to text and from text to the vector test, so the order of its rows carries meaning. For
 * raster layers the result is kept on the layer object.
 */
#include "layer_kind.h"

#include <gdal.h>
#include <qgsmaplayer.h>
#include <qgsproviderregistry.h>
#include <qgsrasterlayer.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>

#include <QHash>

namespace
{
struct KindName
{
    LayerKind kind;
    const char *name;
};

// The first fourteen rows are the vector kinds that count as searchable layers.
constexpr KindName kKindNames[] = {
  { LayerKind::MemoryVector, "LayerVector" },    { LayerKind::Shapefile, "LayerShapefile" }, { LayerKind::SpatiaLite, "LayerSpatiaLite" },
  { LayerKind::FileGDB, "LayerFileGDB" },        { LayerKind::DGN, "LayerDGN" },             { LayerKind::DXF, "LayerDXF" },
  { LayerKind::DWG, "LayerDWG" },                { LayerKind::GML, "LayerGML" },             { LayerKind::GeoMedia, "LayerGeoMedia" },
  { LayerKind::SqlServer, "LayerSqlServer" },    { LayerKind::GeoPackage, "LayerGeoPackage" }, { LayerKind::LAS, "LayerLAS" },
  { LayerKind::OgrVector, "LayerOGR" },          { LayerKind::MapInfo, "LayerMapInfo" },     { LayerKind::Jpg, "LayerJPG" },
  { LayerKind::Tiff, "LayerTIFF" },              { LayerKind::OtherRaster, "LayerRaster" },  { LayerKind::PostGIS, "LayerPostGIS" },
  { LayerKind::WebVector, "LayerWebVector" },    { LayerKind::WebRaster, "LayerWebRaster" }, { LayerKind::Other, "LayerOther" },
};
// Loop bound for IsVectorLayerClassName: rows 0 to 13, ending with "LayerMapInfo". A new vector
// kind has to go in before "LayerJPG" and raise this number, or the test will miss it.
constexpr int kVectorKindCount = 14;

// Driver names are matched exactly. An unlisted or empty name gives OgrVector, so an unfamiliar
// OGR format still counts as a vector layer.
LayerKind OgrDriverKind( const QString &driver )
{
  static const QHash<QString, LayerKind> kinds = {
    { "ESRI Shapefile", LayerKind::Shapefile }, { "SQLite", LayerKind::SpatiaLite }, { "OpenFileGDB", LayerKind::FileGDB },
    { "FileGDB", LayerKind::FileGDB },          { "DGN", LayerKind::DGN },           { "DGNv8", LayerKind::DGN },
    { "DXF", LayerKind::DXF },                  { "CAD", LayerKind::DWG },           { "GML", LayerKind::GML },
    { "PGeo", LayerKind::GeoMedia },            { "Geomedia", LayerKind::GeoMedia }, { "MSSQLSpatial", LayerKind::SqlServer },
    { "ODBC", LayerKind::SqlServer },           { "GPKG", LayerKind::GeoPackage },   { "LAS", LayerKind::LAS },
    { "LASzip", LayerKind::LAS },               { "MapInfo File", LayerKind::MapInfo },
  };
  return kinds.value( driver, LayerKind::OgrVector );
}

QString GdalDriverOf( const QgsMapLayer *layer )
{
  const QVariantMap parts = QgsProviderRegistry::instance()->decodeUri( QStringLiteral( "gdal" ), layer->source() );
  // A layer source can carry more than a file path, so the provider takes it apart; without a
  // "path" entry the whole source is tried.
  const QString path = parts.value( QStringLiteral( "path" ), layer->source() ).toString();
  // The temporary UTF-8 bytes live until the end of this statement, long enough for the call. The
  // raster flag keeps vector-only drivers from answering.
  GDALDriverH driver = GDALIdentifyDriverEx( path.toUtf8().constData(), GDAL_OF_RASTER, nullptr, nullptr );
  // An empty name for an unidentified file makes LayerKindFromProvider answer OtherRaster.
  return driver ? QString::fromUtf8( GDALGetDriverShortName( driver ) ) : QString();
}
} // namespace

// The provider decides first; the driver name matters for "ogr" and for "gdal" rasters. For
// example, "ogr" with "GPKG" gives GeoPackage, and "postgres" gives PostGIS whatever the driver.
LayerKind LayerKindFromProvider( const QString &providerKey, const QString &driverName, bool isRaster )
{
  if ( providerKey == QLatin1String( "memory" ) )
    return LayerKind::MemoryVector;
  if ( providerKey == QLatin1String( "ogr" ) )
    return OgrDriverKind( driverName );
  if ( providerKey == QLatin1String( "spatialite" ) )
    return LayerKind::SpatiaLite;
  if ( providerKey == QLatin1String( "mssql" ) )
    return LayerKind::SqlServer;
  if ( providerKey == QLatin1String( "delimitedtext" ) || providerKey == QLatin1String( "gpx" ) || providerKey == QLatin1String( "virtual" ) )
    return LayerKind::OgrVector;
  if ( providerKey == QLatin1String( "postgres" ) )
    return LayerKind::PostGIS;
  // A "gdal" key without isRaster matches no later test either and ends as Other.
  if ( providerKey == QLatin1String( "gdal" ) && isRaster )
  {
    if ( driverName == QLatin1String( "JPEG" ) )
      return LayerKind::Jpg;
    if ( driverName == QLatin1String( "GTiff" ) || driverName == QLatin1String( "COG" ) )
      return LayerKind::Tiff;
    return LayerKind::OtherRaster;
  }
  if ( providerKey == QLatin1String( "wfs" ) || providerKey == QLatin1String( "arcgisfeatureserver" ) || providerKey == QLatin1String( "vectortile" ) )
    return LayerKind::WebVector;
  if ( providerKey == QLatin1String( "wms" ) || providerKey == QLatin1String( "wcs" ) || providerKey == QLatin1String( "arcgismapserver" ) ||
       providerKey == QLatin1String( "xyz" ) )
    return LayerKind::WebRaster;
  return LayerKind::Other;
}

LayerKind LayerKindOf( const QgsMapLayer *layer )
{
  if ( !layer )
    return LayerKind::Other;
  if ( const auto *vector = qobject_cast<const QgsVectorLayer *>( layer ) )
  {
    // For ogr layers storageType is the driver name. Without a data provider the name is empty,
    // and an ogr layer then becomes OgrVector.
    const QString driver = vector->dataProvider() ? vector->dataProvider()->storageType() : QString();
    return LayerKindFromProvider( vector->providerType(), driver, false );
  }
  if ( qobject_cast<const QgsRasterLayer *>( layer ) )
  {
    // identifying the GDAL driver opens the file: remember the answer on the layer
    static const char *kCacheProperty = "orvantaLayerKind";
    // An invalid QVariant means that nothing has been stored yet, which keeps it apart from a
    // stored kind whose number is 0.
    const QVariant cached = layer->property( kCacheProperty );
    if ( cached.isValid() )
      return static_cast<LayerKind>( cached.toInt() );
    // The file is examined for "gdal" layers alone; web rasters are told apart by their provider
    // key.
    const QString driver = layer->providerType() == QLatin1String( "gdal" ) ? GdalDriverOf( layer ) : QString();
    const LayerKind kind = LayerKindFromProvider( layer->providerType(), driver, true );
    // setProperty is not const, hence the cast. The value is a dynamic property of the object, not
    // a custom property, so QGIS does not save it with the project and the enum numbers stay
    // within this run.
    const_cast<QgsMapLayer *>( layer )->setProperty( kCacheProperty, static_cast<int>( kind ) );
    return kind;
  }
  return LayerKind::Other;
}

QString LayerClassName( LayerKind kind )
{
  // Each kind has one row, so the first match is the answer. The text after the loop covers a kind
  // that was added to the enum but not to the table.
  for ( const KindName &entry : kKindNames )
  {
    if ( entry.kind == kind )
      return QString::fromLatin1( entry.name );
  }
  return QStringLiteral( "LayerOther" );
}

// "LayerDXF" gives 1. "LayerPostGIS" gives 0 although such a layer holds shapes, because its row
// lies beyond the first fourteen.
int IsVectorLayerClassName( const QString &className )
{
  for ( int i = 0; i < kVectorKindCount; ++i )
  {
    if ( className == QLatin1String( kKindNames[i].name ) )
      return 1;
  }
  return 0;
}

bool IsPixelKind( LayerKind kind )
{
  // The kinds are named one by one because WebRaster stands apart from the other pixel kinds in
  // the enum, so a range test would not do.
  return kind == LayerKind::Jpg || kind == LayerKind::Tiff || kind == LayerKind::OtherRaster || kind == LayerKind::WebRaster;
}

// A null layer gives false, by way of Other. The first call for a GDAL raster can touch the file;
// later calls use the stored kind.
bool IsPixelLayer( const QgsMapLayer *layer )
{
  return IsPixelKind( LayerKindOf( layer ) );
}
