/*
 * Writes one rectangle as a polygon shapefile, preparing it apart from the target and swapping it
 * in afterwards. WritePrintAreaShape settles the file name and has WriteShapefile make the files
 * in a temporary folder beside the target. The old files then move into that folder and the new
 * ones take their place. If a move fails, the fail lambda puts the old files back and raises the
 * error.
 */
#include "print_area_shape.h"

#include "util/error.h"

#include <qgscoordinatereferencesystem.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <memory>

namespace
{
QString Failure( const QString &path, const QString &reason )
{
  QString text = QStringLiteral( "シェープファイル「%1」を保存できません" ).arg( QDir::toNativeSeparators( path ) );
  if ( !reason.isEmpty() )
    text += QStringLiteral( "\n" ) + reason;
  return text;
}

// GDAL keeps one last error, which later GDAL work may replace. In a return statement the text is
// taken before the smart pointers close anything, so the close cannot overwrite it.
QString LastGdalError()
{
  return QString::fromUtf8( CPLGetLastErrorMsg() );
}

// unique_ptr calls its deleter only for a non-null handle, so a failed create needs no clean-up.
struct DatasetCloser
{
    void operator()( void *dataset ) const { GDALClose( dataset ); }
};

struct SpatialReferenceRelease
{
    void operator()( void *srs ) const { OSRRelease( srs ); }
};

struct GeometryDestroyer
{
    void operator()( void *geometry ) const { OGR_G_DestroyGeometry( geometry ); }
};

struct FeatureDestroyer
{
    void operator()( void *feature ) const { OGR_F_Destroy( feature ); }
};

// The files of the shapefile baseName in folder, endings in any case.
QFileInfoList ShapefileParts( const QDir &folder, const QString &baseName )
{
  static const QStringList kParts = { "shp", "shx", "dbf", "prj", "cpg", "qpj", "qix", "sbn", "sbx", "idm", "ind" };
  QFileInfoList parts;
  const QFileInfoList files = folder.entryInfoList( QDir::Files | QDir::Hidden | QDir::System );
  for ( const QFileInfo &file : files )
  {
    // The base name must match in case, the ending need not: for "city", "city.SHP" belongs.
    // "city.v2.shp" does not, because its complete base name is "city.v2".
    if ( file.completeBaseName() == baseName && kParts.contains( file.suffix(), Qt::CaseInsensitive ) )
      parts << file;
  }
  return parts;
}

// Writes the shapefile; an empty text when it worked, else why not.
QString WriteShapefile( const QString &path, const QString &layerName, const PrintAreaCorners &c, const QgsCoordinateReferenceSystem &crs )
{
  GDALDriverH driver = GDALGetDriverByName( "ESRI Shapefile" );
  if ( !driver )
    return QStringLiteral( "ESRI Shapefile driver missing" );
  // Clears what earlier GDAL work left, so that the check after closing sees only errors raised
  // from here on.
  CPLErrorReset();
  std::unique_ptr<void, DatasetCloser> dataset( GDALCreate( driver, path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr ) );
  if ( !dataset )
    return LastGdalError();
  std::unique_ptr<void, SpatialReferenceRelease> srs;
  if ( crs.isValid() )
  {
    srs.reset( OSRNewSpatialReference( nullptr ) );
    // The points are given as x, then y; this keeps GDAL from expecting latitude first in systems
    // that define it so.
    OSRSetAxisMappingStrategy( srs.get(), OAMS_TRADITIONAL_GIS_ORDER );
    const QByteArray wkt = crs.toWkt( QgsCoordinateReferenceSystem::WKT_PREFERRED_GDAL ).toUtf8();
    if ( OSRSetFromUserInput( srs.get(), wkt.constData() ) != OGRERR_NONE )
      srs.reset();
  }
  OGRLayerH layer = GDALDatasetCreateLayer( dataset.get(), layerName.toUtf8().constData(), srs.get(), wkbPolygon25D, nullptr );
  if ( !layer )
    return LastGdalError();

  std::unique_ptr<void, GeometryDestroyer> polygon( OGR_G_CreateGeometry( wkbPolygon25D ) );
  OGRGeometryH ring = OGR_G_CreateGeometry( wkbLinearRing );
  // The ring closes by repeating its first point: corners (0, 0) and (10, 5) give (0, 0), (0, 5),
  // (10, 5), (10, 0), (0, 0).
  const double points[5][2] = { { c.xmin, c.ymin }, { c.xmin, c.ymax }, { c.xmax, c.ymax }, { c.xmax, c.ymin }, { c.xmin, c.ymin } };
  for ( const auto &point : points )
    OGR_G_AddPoint( ring, point[0], point[1], 0 );
  // The polygon takes over the ring here, which is why ring has no smart pointer.
  // OGR_F_SetGeometry below copies instead, so polygon is still released by its own.
  OGR_G_AddGeometryDirectly( polygon.get(), ring );
  std::unique_ptr<void, FeatureDestroyer> feature( OGR_F_Create( OGR_L_GetLayerDefn( layer ) ) );
  OGR_F_SetGeometry( feature.get(), polygon.get() );
  if ( OGR_L_CreateFeature( layer, feature.get() ) != OGRERR_NONE )
    return LastGdalError();
  if ( OGR_L_SyncToDisk( layer ) != OGRERR_NONE )
    return LastGdalError();
  // Closing writes out what is still buffered. That can fail too, so the error state is read only
  // after it.
  dataset.reset();
  if ( CPLGetLastErrorType() >= CE_Failure )
    return LastGdalError();
  return QString();
}
} // namespace

void WritePrintAreaShape( const QString &path, const PrintAreaCorners &corners, const QgsCoordinateReferenceSystem &crs )
{
  QString target = path;
  // any other ending would make the driver write a folder of shapefiles
  if ( QFileInfo( target ).suffix().compare( QLatin1String( "shp" ), Qt::CaseInsensitive ) != 0 )
    target += QStringLiteral( ".shp" );
  // A name like "area.v2" is "area.v2.shp" by now, and its complete base name "area.v2" serves for
  // both the old and the new files.
  const QFileInfo info( target );
  const QDir folder = info.absoluteDir();
  if ( !folder.exists() )
    throw AppError( Failure( target, QStringLiteral( "フォルダがありません" ) ) );

  // Being in the target's folder, the work folder lets the files move by a simple rename. It goes
  // with its contents when work leaves scope.
  QTemporaryDir work( folder.filePath( QStringLiteral( ".%1-XXXXXX" ).arg( info.completeBaseName() ) ) );
  if ( !work.isValid() )
    throw AppError( Failure( target, QStringLiteral( "フォルダに書き込めません" ) ) );
  const QString written = QDir( work.path() ).filePath( info.fileName() );
  const QString reason = WriteShapefile( written, QStringLiteral( "印刷範囲" ), corners, crs );
  if ( !reason.isEmpty() )
    throw AppError( Failure( target, reason ) );

  // the old shapefile moves aside as a whole and comes back if the new one cannot move in
  const QDir workDir( work.path() );
  const QFileInfoList newParts = workDir.entryInfoList( QDir::Files );
  const QString asideFolder = workDir.filePath( QStringLiteral( "old" ) );
  QList<QPair<QString, QString>> setAside; // (own name, name aside)
  QStringList movedIn;
  // Always throws, so the loops below end at their first failure. The new files are removed first,
  // because QFile::rename does not overwrite and the old ones need their names back.
  const auto fail = [&]( const QString &reason ) {
    for ( const QString &file : qAsConst( movedIn ) )
      QFile::remove( file );
    bool restored = true;
    // The rename stands before restored in the condition, so one file that cannot go back does not
    // keep the others from being tried.
    for ( const auto &file : qAsConst( setAside ) )
      restored = QFile::rename( file.second, file.first ) && restored;
    if ( restored )
      throw AppError( Failure( target, reason ) );
    // what could not go back must not go with the work folder
    work.setAutoRemove( false );
    throw AppError( Failure( target, reason + QStringLiteral( "\n元のファイルは「%1」にあります" ).arg( QDir::toNativeSeparators( asideFolder ) ) ) );
  };
  const QFileInfoList oldParts = ShapefileParts( folder, info.completeBaseName() );
  if ( !oldParts.isEmpty() && !workDir.mkdir( QStringLiteral( "old" ) ) )
    fail( QStringLiteral( "フォルダに書き込めません" ) );
  for ( const QFileInfo &file : oldParts )
  {
    const QString aside = QDir( asideFolder ).filePath( file.fileName() );
    if ( !QFile::rename( file.absoluteFilePath(), aside ) )
      fail( QStringLiteral( "「%1」を置き換えられません" ).arg( QDir::toNativeSeparators( file.absoluteFilePath() ) ) );
    // Noted only once the move has worked, so fail returns just the files that really left.
    setAside << qMakePair( file.absoluteFilePath(), aside );
  }
  for ( const QFileInfo &file : newParts )
  {
    const QString destination = folder.filePath( info.completeBaseName() + QLatin1Char( '.' ) + file.suffix() );
    if ( !QFile::rename( file.absoluteFilePath(), destination ) )
      fail( QStringLiteral( "「%1」を置けません" ).arg( QDir::toNativeSeparators( destination ) ) );
    movedIn << destination;
  }
  // the old files leave with the work folder
}
