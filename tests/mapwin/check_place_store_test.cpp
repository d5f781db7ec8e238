// The check-place file: what goes in comes out, each change on its own, in window 1's
// system; CSV for spreadsheets; a place that cannot be written says so.

#include "mapwin/check_place_store.h"
#include "util/error.h"

#include <gtest/gtest.h>

#include <qgsvectorlayer.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace
{
// The number doubles as the seconds of the time, which makes each place's time distinct. It must
// stay below 60, or the QTime would be invalid.
CheckPlace Place( int number, double x, double y, std::optional<QgsPointXY> point2, const QString &note )
{
  CheckPlace place;
  place.number = number;
  place.time = QDateTime( QDate( 2024, 5, 17 ), QTime( 9, 30, number ) );
  place.point1 = QgsPointXY( x, y );
  place.point2 = point2;
  place.project1 = QStringLiteral( "旧測量.ttkproject" );
  place.project2 = QStringLiteral( "new.ttkproject" );
  place.note = note;
  return place;
}

void ExpectSame( const CheckPlace &actual, const CheckPlace &expected )
{
  // Adds the place's number to each failure message, since the helper is called from loops.
  SCOPED_TRACE( expected.number );
  EXPECT_EQ( actual.number, expected.number );
  EXPECT_EQ( actual.time, expected.time );
  EXPECT_DOUBLE_EQ( actual.point1.x(), expected.point1.x() );
  EXPECT_DOUBLE_EQ( actual.point1.y(), expected.point1.y() );
  // Fatal, so the helper returns before it dereferences a point that only one side has. It ends
  // just this helper, not the calling test.
  ASSERT_EQ( actual.point2.has_value(), expected.point2.has_value() );
  if ( expected.point2 )
  {
    EXPECT_DOUBLE_EQ( actual.point2->x(), expected.point2->x() );
    EXPECT_DOUBLE_EQ( actual.point2->y(), expected.point2->y() );
  }
  EXPECT_EQ( actual.project1, expected.project1 );
  EXPECT_EQ( actual.project2, expected.project2 );
  EXPECT_EQ( actual.note, expected.note );
}
} // namespace

TEST( CheckPlaceStore, FileBesideTheProject )
{
  struct Case
  {
      QString project;
      QString expected;
  };
  // Only the last extension is cut, so a dot within the name stays: 旧.測量.ttkgp becomes
  // 旧.測量_checks.gpkg. Without a project path there is no check file path either.
  const Case cases[] = {
      { "/data/town/old.ttkproject", "/data/town/old_checks.gpkg" },
      { "/data/town/旧.測量.ttkgp", "/data/town/旧.測量_checks.gpkg" },
      { "/data/town/parcels.shp", "/data/town/parcels_checks.gpkg" },
      { "", "" },
  };
  for ( const Case &c : cases )
    EXPECT_EQ( CheckPlaceFilePath( c.project ), c.expected ) << c.project.toStdString();
}

TEST( CheckPlaceStore, EachChangeIsInTheFileAtOnce )
{
  QTemporaryDir dir;
  const QString path = dir.filePath( "old_checks.gpkg" );
  const CheckPlaceFile file( path, QgsCoordinateReferenceSystem( "EPSG:6677" ) );
  // Creating the object does not require the file, and reading before the first Insert gives an
  // empty list rather than an error.
  EXPECT_TRUE( file.Read().isEmpty() ) << "no file yet";

  // The three places cover a second point in degrees, none at all, and one equal to the first,
  // with notes that are empty, plain, or full of commas, quotes and a line break.
  QList<CheckPlace> places = {
      Place( 1, -5400.125, -35850.5, QgsPointXY( 139.77, 35.676 ), QString() ),
      Place( 2, -5300.0, -35800.25, std::nullopt, QStringLiteral( "境界杭, \"移動\"\n要確認" ) ),
      Place( 3, -5250.5, -35700.75, QgsPointXY( -5250.5, -35700.75 ), QStringLiteral( "ok" ) ),
  };
  for ( int i = 0; i < places.size(); ++i )
  {
    file.Insert( places.at( i ) );
    // A new object on the same path can only know what is on disk, so this shows that Insert does
    // not hold anything back. It is given no CRS, which reading does not need.
    const QList<CheckPlace> read = CheckPlaceFile( path ).Read();
    ASSERT_EQ( read.size(), i + 1 );
    ExpectSame( read.last(), places.at( i ) );
  }

  // Entries are addressed by their number, not by their position. The expected list is changed in
  // step with the file.
  file.SetNote( 1, QStringLiteral( "新しいメモ" ) );
  places[0].note = QStringLiteral( "新しいメモ" );
  file.Remove( 2 );
  places.removeAt( 1 );
  file.Remove( 2 ); // already gone
  QList<CheckPlace> read = file.Read();
  ASSERT_EQ( read.size(), 2 );
  ExpectSame( read.at( 0 ), places.at( 0 ) );
  ExpectSame( read.at( 1 ), places.at( 1 ) );
  // Unlike Remove, which accepts a number that is already gone, SetNote throws, so a note cannot
  // be lost silently.
  EXPECT_THROW( file.SetNote( 2, "x" ), AppError ) << "a note for an entry the file lacks";

  // The numbers are now 1, 3 and 7: ReplaceAll must keep the gaps and not renumber.
  places << Place( 7, 1, 2, std::nullopt, "seven" );
  file.ReplaceAll( places );
  read = file.Read();
  ASSERT_EQ( read.size(), 3 );
  for ( int i = 0; i < 3; ++i )
    ExpectSame( read.at( i ), places.at( i ) );

  // one point layer in the system it was given, with its fields, for any GIS to read
  QgsVectorLayer layer( path + "|layername=" + CheckPlaceFile::LayerName(), "checks", "ogr" );
  ASSERT_TRUE( layer.isValid() );
  EXPECT_EQ( layer.crs().authid(), "EPSG:6677" );
  EXPECT_EQ( layer.geometryType(), QgsWkbTypes::PointGeometry );
  // Three features, so ReplaceAll left no earlier rows behind.
  EXPECT_EQ( layer.featureCount(), 3 );
  QgsFeature first;
  // Looked up by the number field, because the feature ids need not match the numbers.
  layer.getFeatures( QgsFeatureRequest().setFilterExpression( "number = 1" ) ).nextFeature( first );
  // The geometry holds the first point. -5400.125 is a multiple of 1/8, so a double stores it
  // exactly.
  EXPECT_DOUBLE_EQ( first.geometry().asPoint().x(), -5400.125 );
  EXPECT_EQ( first.attribute( "note" ).toString(), QStringLiteral( "新しいメモ" ) );
}

TEST( CheckPlaceStore, APlaceThatCannotBeWrittenSaysWhere )
{
  QTemporaryDir dir;
  struct Case
  {
      QString path;
  };
  // a folder in the way, a folder that does not exist, a file that is no GeoPackage
  QDir( dir.path() ).mkdir( "folder_checks.gpkg" );
  QFile text( dir.filePath( "text_checks.gpkg" ) );
  ASSERT_TRUE( text.open( QIODevice::WriteOnly ) );
  text.write( "not a database" );
  text.close();
  const Case cases[] = { { dir.filePath( "folder_checks.gpkg" ) }, { dir.filePath( "missing/old_checks.gpkg" ) }, { dir.filePath( "text_checks.gpkg" ) } };
  for ( const Case &c : cases )
  {
    SCOPED_TRACE( c.path.toStdString() );
    try
    {
      CheckPlaceFile( c.path ).Insert( Place( 1, 0, 0, std::nullopt, QString() ) );
      // Not fatal, so the remaining paths are still tried.
      ADD_FAILURE() << "written";
    }
    catch ( const AppError &error )
    {
      // The message shows the path with the platform's own separators, hence the conversion before
      // comparing.
      EXPECT_TRUE( error.message().contains( QDir::toNativeSeparators( c.path ) ) ) << error.message().toStdString();
    }
  }
  // A file that is there but is no database raises on reading, whereas an absent one counts as
  // empty.
  EXPECT_THROW( CheckPlaceFile( dir.filePath( "text_checks.gpkg" ) ).Read(), AppError );
}

TEST( CheckPlaceStore, CsvForSpreadsheets )
{
  const QList<CheckPlace> places = {
      Place( 1, -5400.1234, -35850.5, QgsPointXY( 139.7712345, 35.676 ), QStringLiteral( "a, \"b\"" ) ),
      Place( 2, 10, 20, std::nullopt, QStringLiteral( "二行\n目" ) ),
  };
  const QString time1 = places.at( 0 ).time.toString( "yyyy/MM/dd HH:mm:ss" );
  const QString time2 = places.at( 1 ).time.toString( "yyyy/MM/dd HH:mm:ss" );
  // -5400.1234 is cut to three decimals, while 139.7712345 and the small values 10 and 20 get
  // seven. A place without a second point leaves X2 and Y2 empty but keeps the commas. Quotes
  // inside a note are doubled, and its line break stays a bare \n within quotes while records end
  // in \r\n.
  EXPECT_EQ( CheckPlacesCsvText( places ),
             QStringLiteral( "番号,日時,X1,Y1,X2,Y2,プロジェクト1,プロジェクト2,メモ\r\n"
                             "1,%1,-5400.123,-35850.500,139.7712345,35.6760000,旧測量.ttkproject,new.ttkproject,\"a, \"\"b\"\"\"\r\n"
                             "2,%2,10.0000000,20.0000000,,,旧測量.ttkproject,new.ttkproject,\"二行\n目\"\r\n" )
                 .arg( time1, time2 ) );

  QTemporaryDir dir;
  const QString path = dir.filePath( "list.csv" );
  WriteCheckPlacesCsv( path, places );
  QFile file( path );
  ASSERT_TRUE( file.open( QIODevice::ReadOnly ) );
  // The file is the text in UTF-8 behind a byte order mark, by which spreadsheets recognise the
  // encoding. CheckPlacesCsvText itself does not include the mark.
  EXPECT_EQ( file.readAll(), QByteArray( "\xEF\xBB\xBF" ) + CheckPlacesCsvText( places ).toUtf8() );
  // The folder is not created on demand.
  EXPECT_THROW( WriteCheckPlacesCsv( dir.filePath( "missing/list.csv" ), places ), AppError );
}
