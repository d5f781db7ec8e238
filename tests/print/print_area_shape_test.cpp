/*
 * Writes print areas as shapefiles into fresh temporary folders and checks what lands on disk.
 * Successful saves are read back through GDAL and compared corner by corner, and the folder
 * listing must hold exactly the parts of one shapefile. Failing saves must raise an AppError that
 * names the path asked for. The last test compares the folder's names and bytes before and after a
 * failed save, so a half-replaced shapefile shows up.
 */
#include "print/print_area_shape.h"

#include "support/qt_printers.h"
#include "util/error.h"

#include <gtest/gtest.h>

#include <qgscoordinatereferencesystem.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

namespace
{
struct ReadBack
{
    int features = 0;
    QString geometryType;
    QList<std::array<double, 3>> points;
    QString epsg;
};

// Reads only the outer ring of the first feature. A file that GDAL cannot open gives the default
// values, so the caller's expectations fail on 0 features.
ReadBack ReadShapefile( const QString &path )
{
  ReadBack read;
  GDALDatasetH dataset = GDALOpenEx( path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr );
  if ( !dataset )
    return read;
  OGRLayerH layer = GDALDatasetGetLayer( dataset, 0 );
  read.features = static_cast<int>( OGR_L_GetFeatureCount( layer, TRUE ) );
  read.geometryType = OGRGeometryTypeToName( OGR_L_GetGeomType( layer ) );
  if ( OGRSpatialReferenceH srs = OGR_L_GetSpatialRef( layer ) )
  {
    // The layer owns srs, and identifying the system writes the code into the object, so this
    // works on a clone that is released below.
    OGRSpatialReferenceH copy = OSRClone( srs );
    if ( OSRAutoIdentifyEPSG( copy ) == OGRERR_NONE || OSRFindMatches( copy, nullptr, nullptr, nullptr ) )
      read.epsg = QString::fromUtf8( OSRGetAuthorityCode( copy, nullptr ) );
    OSRRelease( copy );
  }
  OGR_L_ResetReading( layer );
  if ( OGRFeatureH feature = OGR_L_GetNextFeature( layer ) )
  {
    // The ring belongs to the feature, so its points are copied before the feature is destroyed.
    OGRGeometryH ring = OGR_G_GetGeometryRef( OGR_F_GetGeometryRef( feature ), 0 );
    for ( int i = 0; i < OGR_G_GetPointCount( ring ); ++i )
      read.points << std::array<double, 3> { OGR_G_GetX( ring, i ), OGR_G_GetY( ring, i ), OGR_G_GetZ( ring, i ) };
    OGR_F_Destroy( feature );
  }
  GDALClose( dataset );
  return read;
}

QStringList FilesIn( const QString &folder )
{
  // Hidden entries and folders are listed too, or a leftover work folder would go unseen; sorting
  // by name lets the result be compared with a fixed list.
  return QDir( folder ).entryList( QDir::Files | QDir::Hidden | QDir::AllDirs | QDir::NoDotAndDotDot, QDir::Name );
}

//! Every entry of the folder with its bytes; a folder as "<folder>".
QMap<QString, QByteArray> ContentsOf( const QString &folder )
{
  QMap<QString, QByteArray> contents;
  for ( const QFileInfo &entry : QDir( folder ).entryInfoList( QDir::Files | QDir::Hidden | QDir::AllDirs | QDir::NoDotAndDotDot ) )
  {
    QFile file( entry.absoluteFilePath() );
    contents[entry.fileName()] =
      entry.isDir() ? QByteArray( "<folder>" ) : ( file.open( QIODevice::ReadOnly ) ? file.readAll() : QByteArray( "<unreadable>" ) );
  }
  return contents;
}
} // namespace

TEST( PrintAreaShape, FivePointsOfHeightZeroWithAProjectionFile )
{
  QTemporaryDir dir;
  const QString path = dir.filePath( "範囲.shp" );
  WritePrintAreaShape( path, { 0, 0, 100, 50 }, QgsCoordinateReferenceSystem( "EPSG:6677" ) );
  EXPECT_EQ( FilesIn( dir.path() ), ( QStringList { "範囲.dbf", "範囲.prj", "範囲.shp", "範囲.shx" } ) ) << "no work folder is left";
  const ReadBack read = ReadShapefile( path );
  EXPECT_EQ( read.features, 1 );
  EXPECT_EQ( read.geometryType, "3D Polygon" );
  // Four corners make five points, as the ring returns to its start: clockwise from the lower
  // left, (0, 0), (0, 50), (100, 50), (100, 0), (0, 0).
  const QList<std::array<double, 3>> expected = { { 0, 0, 0 }, { 0, 50, 0 }, { 100, 50, 0 }, { 100, 0, 0 }, { 0, 0, 0 } };
  EXPECT_EQ( read.points, expected );
  EXPECT_EQ( read.epsg, "6677" );

  // a second save replaces the first as a whole, a stale index too; a name without
  // ".shp" gets it
  QFile index( dir.filePath( "範囲.qix" ) );
  ASSERT_TRUE( index.open( QIODevice::WriteOnly ) );
  index.close();
  WritePrintAreaShape( dir.filePath( "範囲" ), { -10, -20, 30, 40 }, QgsCoordinateReferenceSystem() );
  EXPECT_EQ( FilesIn( dir.path() ), ( QStringList { "範囲.dbf", "範囲.shp", "範囲.shx" } ) ) << "no system, no projection file";
  // Point 2 is the upper right corner, here (30, 40), which shows that the second area was stored.
  EXPECT_EQ( ReadShapefile( path ).points.value( 2 ), ( std::array<double, 3> { 30, 40, 0 } ) );
}

TEST( PrintAreaShape, AnUnwritablePlaceIsNamedAndGetsNothing )
{
  QTemporaryDir dir;
  // Neither place depends on permissions, so the test also holds for root: /proc takes no new
  // files, and the other path has no parent folder.
  const QString paths[] = { "/proc/印刷範囲.shp", dir.filePath( "no/such/folder/area.shp" ) };
  for ( const QString &path : paths )
  {
    try
    {
      WritePrintAreaShape( path, { 0, 0, 100, 50 }, QgsCoordinateReferenceSystem( "EPSG:6677" ) );
      ADD_FAILURE() << path.toStdString() << " was written";
    }
    catch ( const AppError &error )
    {
      EXPECT_TRUE( error.message().contains( path ) ) << error.message().toStdString();
    }
  }
  // Not even the missing parent folders may have been created.
  EXPECT_TRUE( FilesIn( dir.path() ).isEmpty() );
}

TEST( PrintAreaShape, AnOldShapefileComesThroughWholeWhenTheNewOneCannotMoveIn )
{
  // a folder where a part of the new shapefile must go: the first parts have moved in
  // by the time it stops the save
  const char *blocked[] = { "範囲.prj", "範囲.shx" };
  for ( const char *name : blocked )
  {
    QTemporaryDir dir;
    const QString path = dir.filePath( "範囲.shp" );
    WritePrintAreaShape( path, { 0, 0, 100, 50 }, QgsCoordinateReferenceSystem() );
    // The first save had no coordinate system and so wrote no .prj; for that name there is nothing
    // to remove, and the result is not checked.
    QFile::remove( dir.filePath( name ) );
    ASSERT_TRUE( QDir( dir.path() ).mkdir( name ) );
    // The blocking folder is part of the snapshot, so it has to survive the failed save as well.
    const QMap<QString, QByteArray> before = ContentsOf( dir.path() );
    try
    {
      // This save needs a coordinate system: without one there would be no .prj for the folder of
      // that name to block.
      WritePrintAreaShape( path, { -10, -20, 30, 40 }, QgsCoordinateReferenceSystem( "EPSG:6677" ) );
      ADD_FAILURE() << name << ": the save went through";
    }
    catch ( const AppError &error )
    {
      EXPECT_TRUE( error.message().contains( path ) ) << error.message().toStdString();
    }
    const QMap<QString, QByteArray> after = ContentsOf( dir.path() );
    EXPECT_EQ( after.keys(), before.keys() ) << name;
    EXPECT_TRUE( after == before ) << name << ": a file changed";
  }
}
