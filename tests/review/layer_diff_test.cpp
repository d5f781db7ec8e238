// Differences between two layers on small fixtures: by key and by place, duplicate and
// empty keys, the tolerance on either side of a shift, two coordinate systems, and one
// data set in two formats.

#include "review/diff_dialog.h"
#include "review/layer_diff.h"
#include "review/shape_compare.h"
#include "support/fixtures.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <qgscoordinatetransform.h>
#include <qgsproject.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorfilewriter.h>
#include <qgsvectorlayer.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace
{
// The tests fill this with brace lists, so the order id, name, x, y must stay. x and y are offsets
// from the base point that Layer adds, not map coordinates.
struct Shape
{
    QVariant id; // the key; invalid: empty
    QString name;
    double x = 0; // lower-left corner of a 5 m square
    double y = 0;
};

// A polygon layer of 5 m squares with the fields ID and NAME, in Japan Plane
// Rectangular CS IX or, geographic, the same squares in JGD2011 degrees.
std::unique_ptr<QgsVectorLayer> Layer( const QList<Shape> &shapes, bool geographic = false )
{
  // Attributes are set by position further down, so ID, NAME and OLDONLY must stay 0, 1 and 2; one
  // test also deletes OLDONLY by its index 2.
  auto layer = std::make_unique<QgsVectorLayer>( QStringLiteral( "Polygon?crs=%1&field=ID:integer&field=NAME:string&field=OLDONLY:string" )
                                                   .arg( geographic ? "EPSG:6668" : "EPSG:6677" ),
                                                 QStringLiteral( "layer" ), QStringLiteral( "memory" ) );
  const QgsCoordinateTransform toDegrees( QgsCoordinateReferenceSystem( "EPSG:6677" ), QgsCoordinateReferenceSystem( "EPSG:6668" ), QgsProject::instance() );
  QgsFeatureList features;
  for ( const Shape &shape : shapes )
  {
    QgsFeature feature( layer->fields() );
    // A test that checks a coordinate has to add the same base: an x of 20.5 puts the left edge at
    // -5379.5.
    const double x = -5400 + shape.x;
    const double y = -35800 + shape.y;
    // The square is always built in metres and only then turned into degrees, so one list of
    // shapes covers the same ground in both systems.
    QgsGeometry square = QgsGeometry::fromRect( QgsRectangle( x, y, x + 5, y + 5 ) );
    if ( geographic )
      square.transform( toDegrees );
    feature.setGeometry( square );
    feature.setAttributes( QgsAttributes() << shape.id << shape.name << QStringLiteral( "x" ) );
    features << feature;
  }
  // Going through the provider stores the features at once, without an edit session, so the layer
  // has no pending edits when it is compared.
  layer->dataProvider()->addFeatures( features );
  return layer;
}

// An empty key asks for matching by place. The default tolerance of 0.01 is far below the shifts
// of 0.3 m and more used here, but above what a conversion from degrees back to metres may cost.
DiffResult Compare( QgsVectorLayer *before, QgsVectorLayer *after, const QString &key, double tolerance = 0.01 )
{
  return CompareLayers( MakeDiffInput( before, after, key, tolerance ) );
}

// "kind key changed-fields" per row, sorted: an order-free picture of a result.
QStringList Rows( const DiffResult &result )
{
  // Rows matched by place have an empty key. A removed one gives "削除" and two blanks, which the
  // trim takes off, while a changed one keeps both blanks inside, as in "変更  ID".
  QStringList rows;
  for ( const DiffRow &row : result.rows )
    rows << QStringLiteral( "%1 %2 %3" ).arg( DiffKindText( row.kind ), row.key, row.changedFields.join( ',' ) ).trimmed();
  // The sort goes by character code, so expected lists must name 削除 first, then 変更, then 追加. Keys
  // sort as text, which would put 10 before 2.
  rows.sort();
  return rows;
}
} // namespace

TEST( LayerDiff, ByKeyFindsAddedRemovedAndChangedAndReportsBadKeys )
{
  // Key 4 stands twice here and once in the new layer. Neither "d" nor "d2" may give a row; the
  // key is only reported, and only for the old side.
  const auto before = Layer( { { 1, "a", 0, 0 }, { 2, "b", 10, 0 }, { 3, "c", 20, 0 }, { 4, "d", 30, 0 }, { 4, "d2", 40, 0 }, { QVariant(), "n", 50, 0 }, { 6, "f", 60, 0 } } );
  const auto after = Layer( { { 1, "a", 0, 0 },           // unchanged
                              { 2, "B", 10, 0 },          // another name
                              { 3, "c", 20.5, 0 },        // moved
                              { 4, "d", 30, 0 },          // key held twice before: not guessed
                              { 7, "g", 70, 0 },          // added
                              { QVariant(), "n", 50, 0 } } ); // empty key: left out
  // 6 is gone; OLDONLY is not in the new layer and is not compared
  after->dataProvider()->deleteAttributes( { 2 } );
  // The provider dropped the column without the layer's knowledge; until this call the layer's
  // field list would still hold OLDONLY.
  after->updateFields();
  const DiffResult result = Compare( before.get(), after.get(), "ID" );
  EXPECT_EQ( Rows( result ), QStringList( { "削除 6", "変更 2 NAME", "変更 3 形状", "追加 7" } ) );
  EXPECT_EQ( result.duplicateOldKeys, QStringList( { "4" } ) );
  EXPECT_TRUE( result.duplicateNewKeys.isEmpty() );
  // The features without an ID are equal in name and place, yet they are counted on each side and
  // not paired.
  EXPECT_EQ( result.nullOldKeys, 1 );
  EXPECT_EQ( result.nullNewKeys, 1 );
  // the changed row names both features, and carries the new shape
  for ( const DiffRow &row : result.rows )
  {
    if ( row.key == "3" )
    {
      EXPECT_FALSE( FID_IS_NULL( row.oldId ) );
      EXPECT_FALSE( FID_IS_NULL( row.newId ) );
      // The left edge was at -5380 before and is at -5379.5 now, so this fails if the row carries
      // the old shape.
      EXPECT_NEAR( row.geometry.boundingBox().xMinimum(), -5400 + 20.5, 1e-9 );
    }
  }
}

TEST( LayerDiff, WithoutAKeyFeaturesMatchByPlace )
{
  // Square 2 keeps its place but has ID 9 in the new layer, hence one change of ID. Square 3 goes
  // from 20 to 25: old and new share the edge at x = 25, and touching is not enough for a match.
  const auto before = Layer( { { 1, "a", 0, 0 }, { 2, "b", 10, 0 }, { 3, "c", 20, 0 } } );
  const auto after = Layer( { { 1, "a", 0, 0 }, { 9, "b", 10, 0 }, { 3, "c", 25, 0 } } );
  // a shape that moved is one gone and one new; a shape in place with other values changed
  EXPECT_EQ( Rows( Compare( before.get(), after.get(), QString() ) ), QStringList( { "削除", "変更  ID", "追加" } ) );
}

TEST( LayerDiff, TheToleranceDecidesWhetherAShiftIsAChange )
{
  // The shift of 0.005 lies between the two tolerances. With a key, 0.004 turns it into a changed
  // shape; by place the same shift breaks the match, so one feature is gone and another is new. At
  // 0.006 neither way gives a row.
  const auto before = Layer( { { 1, "a", 0, 0 } } );
  const auto after = Layer( { { 1, "a", 0.005, 0 } } );
  struct Case
  {
      QString key;
      double tolerance;
      QStringList rows;
  };
  const Case cases[] = {
    { "ID", 0.006, {} },
    { "ID", 0.004, { "変更 1 形状" } },
    { QString(), 0.006, {} },
    { QString(), 0.004, { "削除", "追加" } },
  };
  for ( const Case &c : cases )
    EXPECT_EQ( Rows( Compare( before.get(), after.get(), c.key, c.tolerance ) ), c.rows ) << c.key.toStdString() << " " << c.tolerance;
}

TEST( LayerDiff, LayersInDifferentSystemsAreComparedOnTheSameGround )
{
  // Feature 1 must give no row although its corners went to degrees, so the conversion error has
  // to stay below 0.01 m. Feature 2 is 0.3 m off. Were the tolerance read in degrees, 0.01 would
  // be about a kilometre and hide that shift.
  const auto before = Layer( { { 1, "a", 0, 0 }, { 2, "b", 10, 0 } } );
  const auto after = Layer( { { 1, "a", 0, 0 }, { 2, "b", 10.3, 0 } }, true );
  EXPECT_EQ( Rows( Compare( before.get(), after.get(), "ID" ) ), QStringList( { "変更 2 形状" } ) );
  EXPECT_EQ( Rows( Compare( before.get(), after.get(), QString() ) ), QStringList( { "削除", "追加" } ) );
  // The tolerance is now wider than the shift of 0.3 m, so the row of feature 2 goes away as well.
  EXPECT_TRUE( Compare( before.get(), after.get(), "ID", 0.5 ).rows.isEmpty() );
}

TEST( LayerDiff, ShapesWithOtherVerticesOnTheSameLinesAreTheSame )
{
  const QgsGeometry square = QgsGeometry::fromWkt( "POLYGON((0 0,10 0,10 10,0 10,0 0))" );
  // The extra vertex at (5, 0) lies on the edge from (0, 0) to (10, 0) and leaves the outline as
  // it was.
  EXPECT_TRUE( SameShape( square, QgsGeometry::fromWkt( "POLYGON((0 0,5 0,10 0,10 10,0 10,0 0))" ), 0.01 ) );
  // The same ring, started at another corner: the order of vertices from the start point must not
  // count.
  EXPECT_TRUE( SameShape( square, QgsGeometry::fromWkt( "POLYGON((10 0,10 10,0 10,0 0,10 0))" ), 0.01 ) );
  // One corner is 0.5 higher, fifty times the tolerance.
  EXPECT_FALSE( SameShape( square, QgsGeometry::fromWkt( "POLYGON((0 0,10 0,10 10,0 10.5,0 0))" ), 0.01 ) );
  // A missing shape differs from a real one, but two missing shapes are alike, so features without
  // geometry do not show up as changed.
  EXPECT_FALSE( SameShape( square, QgsGeometry(), 0.01 ) );
  EXPECT_TRUE( SameShape( QgsGeometry(), QgsGeometry(), 0.01 ) );
}

TEST( LayerDiff, ShapesOfOtherGeometryTypesAreComparedAsShapes )
{
  struct Case
  {
      const char *a;
      const char *b;
      bool same;
  };
  // A multi type with a single part equals the plain type, and a height of 0 equals no height. A
  // second part, a height of 5, or a closed line against a polygon with the same corners must
  // still count as different.
  const Case cases[] = {
    { "POLYGON((0 0,10 0,10 10,0 10,0 0))", "MULTIPOLYGON(((0 0,10 0,10 10,0 10,0 0)))", true },
    { "MULTIPOLYGON(((0 0,10 0,10 10,0 10,0 0)),((20 0,30 0,30 10,20 10,20 0)))", "POLYGON((0 0,10 0,10 10,0 10,0 0))", false },
    { "POLYGON Z((0 0 0,10 0 0,10 10 0,0 10 0,0 0 0))", "POLYGON((0 0,10 0,10 10,0 10,0 0))", true },
    { "MULTIPOLYGON Z(((0 0 0,10 0 0,10 10 0,0 10 0,0 0 0)))", "POLYGON((0 0,10 0,10 10,0 10,0 0))", true },
    { "POLYGON Z((0 0 5,10 0 5,10 10 5,0 10 5,0 0 5))", "POLYGON((0 0,10 0,10 10,0 10,0 0))", false },
    { "MULTILINESTRING((0 0,10 0,10 10))", "LINESTRING(0 0,10 0,10 10)", true },
    { "LINESTRING(0 0,10 0,10 10,0 10,0 0)", "POLYGON((0 0,10 0,10 10,0 10,0 0))", false },
  };
  for ( const Case &c : cases )
  {
    const QgsGeometry a = QgsGeometry::fromWkt( c.a );
    const QgsGeometry b = QgsGeometry::fromWkt( c.b );
    // Text that cannot be parsed gives a null geometry, and two nulls compare as the same. Without
    // this check a slip in both texts of a case could pass unnoticed.
    ASSERT_FALSE( a.isNull() || b.isNull() ) << c.a << " " << c.b;
    // Each pair is compared in both orders, since the answer must not depend on which layer is the
    // old one.
    EXPECT_EQ( SameShape( a, b, 0.01 ), c.same ) << c.a << " " << c.b;
    EXPECT_EQ( SameShape( b, a, 0.01 ), c.same ) << c.b << " " << c.a;
  }
}

TEST( LayerDiff, TheSameBuildingsAsShapefileAndGeoPackageDoNotDiffer )
{
  QgsVectorLayer geoPackage( QStringLiteral( ORVANTA_DEMO_DIR "/data/old.gpkg|layername=buildings" ), "gpkg", "ogr" );
  ASSERT_TRUE( geoPackage.isValid() );
  QTemporaryDir folder;
  // A failed assertion inside WriteVector only leaves that function, so the test goes on to the
  // validity check below, which stops it if there is no readable file.
  WriteVector( &geoPackage, folder.filePath( "buildings.shp" ), "ESRI Shapefile" );
  QgsVectorLayer shapefile( folder.filePath( "buildings.shp" ), "shp", "ogr" );
  ASSERT_TRUE( shapefile.isValid() );
  // Equal counts first: a feature lost in writing would otherwise appear later as a difference
  // between the layers.
  ASSERT_EQ( shapefile.featureCount(), geoPackage.featureCount() );
  // the two formats read the same polygons as different types
  ASSERT_NE( shapefile.wkbType(), geoPackage.wkbType() );
  for ( const QString &key : { QStringLiteral( "fid" ), QString() } )
  {
    EXPECT_EQ( Rows( Compare( &geoPackage, &shapefile, key ) ), QStringList() ) << key.toStdString();
    EXPECT_EQ( Rows( Compare( &shapefile, &geoPackage, key ) ), QStringList() ) << key.toStdString();
  }
}

TEST( LayerDiff, TheListIsWrittenToGeoPackageAndCsv )
{
  const auto before = Layer( { { 1, "a", 0, 0 }, { 2, "b", 10, 0 } } );
  const auto after = Layer( { { 2, "c", 10, 0 }, { 3, "d", 20, 0 } } );
  // Gives one row of each kind: 1 is removed, 2 has another name and 3 is added. The counts
  // further down rest on these three rows.
  const DiffResult result = Compare( before.get(), after.get(), "ID" );
  ASSERT_EQ( result.rows.size(), 3 );
  QTemporaryDir folder;
  QString error;
  const QString gpkg = folder.filePath( "diff.gpkg" );
  ASSERT_TRUE( WriteDiffGeoPackage( gpkg, result.rows, before->crs(), &error ) ) << error.toStdString();
  // The table name 差分 is part of the output, and anything that opens the file by that name depends
  // on it.
  QgsVectorLayer written( gpkg + "|layername=差分", "written", "ogr" );
  ASSERT_TRUE( written.isValid() );
  EXPECT_EQ( written.featureCount(), 3 );
  EXPECT_EQ( written.crs().authid(), "EPSG:6677" );

  const QString csv = folder.filePath( "diff.csv" );
  ASSERT_TRUE( WriteDiffCsv( csv, result.rows, &error ) );
  QFile file( csv );
  ASSERT_TRUE( file.open( QIODevice::ReadOnly ) );
  const QByteArray bytes = file.readAll();
  EXPECT_TRUE( bytes.startsWith( "\xEF\xBB\xBF" ) ); // read as UTF-8 by spreadsheet programs
  const QString text = QString::fromUtf8( bytes.mid( 3 ) );
  EXPECT_TRUE( text.startsWith( QStringLiteral( "種別,キー,旧ID,新ID,変更項目,X,Y\r\n" ) ) );
  // The columns are kind, key, old id, new id and changed fields. The memory layers number
  // features from 1 in the order they were added, so key 2 has id 2 in the old layer and id 1 in
  // the new one.
  EXPECT_TRUE( text.contains( QStringLiteral( "変更,2,2,1,NAME" ) ) ) << text.toStdString();
  // One header and three rows, each closed by CR LF, the last one too.
  EXPECT_EQ( text.count( "\r\n" ), 4 );

  // a folder that cannot take the file: a reason, no file
  EXPECT_FALSE( WriteDiffCsv( "/proc/diff.csv", result.rows, &error ) );
  EXPECT_FALSE( error.isEmpty() );
}

TEST( LayerDiff, AGeoPackagesOwnFeatureNumbersAreNotCompared )
{
  // the same features written again without the first: every "fid" moves down by one
  QTemporaryDir folder;
  // Returns the layer as opened from the file, not the one in memory, because only the file has a
  // "fid". The folder is declared before the layers and so is removed after they are closed.
  const auto save = [&]( const QList<Shape> &shapes, const QString &name ) {
    const auto layer = Layer( shapes );
    QgsVectorFileWriter::SaveVectorOptions options;
    options.driverName = QStringLiteral( "GPKG" );
    QString error;
    QgsVectorFileWriter::writeAsVectorFormatV3( layer.get(), folder.filePath( name ), QgsCoordinateTransformContext(), options, &error );
    return std::make_unique<QgsVectorLayer>( folder.filePath( name ), name, QStringLiteral( "ogr" ) );
  };
  const auto before = save( { { 1, "a", 0, 0 }, { 2, "b", 10, 0 }, { 3, "c", 20, 0 } }, "old.gpkg" );
  const auto after = save( { { 2, "b", 10, 0 }, { 3, "c", 20, 0 } }, "new.gpkg" );
  ASSERT_TRUE( before->isValid() && after->isValid() );
  // Makes sure the number is visible as an ordinary field. If it were not, the comparisons below
  // would pass without proving anything. ID 2, for one, goes from fid 2 to fid 1 and must still
  // count as unchanged.
  ASSERT_GE( before->fields().indexFromName( "fid" ), 0 );
  EXPECT_EQ( Rows( Compare( before.get(), after.get(), "ID" ) ), QStringList( { "削除 1" } ) );
  EXPECT_EQ( Rows( Compare( before.get(), after.get(), QString() ) ), QStringList( { "削除" } ) );
}

namespace
{
// A layer of many value kinds as it stands in memory, and the same written to a file.
struct TypedShape
{
    // Kept apart from the values, so index 0 in them is BIG, which is attribute 1 of the layer.
    int id;
    QVariantList values; // BIG, RATE, NAME, DAY, AT
    double x;
};

std::unique_ptr<QgsVectorLayer> TypedLayer( const QList<TypedShape> &shapes )
{
  auto layer = std::make_unique<QgsVectorLayer>(
      QStringLiteral( "Polygon?crs=EPSG:6677&field=ID:integer&field=BIG:int8&field=RATE:double&field=NAME:string&field=DAY:date&field=AT:datetime" ), "typed",
      "memory" );
  QgsFeatureList features;
  for ( const TypedShape &shape : shapes )
  {
    QgsFeature feature( layer->fields() );
    feature.setGeometry( QgsGeometry::fromRect( QgsRectangle( -5400 + shape.x, -35800, -5395 + shape.x, -35795 ) ) );
    QgsAttributes attributes;
    // The id goes first and the values follow in the order of the fields in the layer definition;
    // a new field has to be added in both places and in the test's base list.
    attributes << shape.id;
    for ( const QVariant &value : shape.values )
      attributes << value;
    feature.setAttributes( attributes );
    features << feature;
  }
  layer->dataProvider()->addFeatures( features );
  return layer;
}

// The caller has to check isValid on the result: a write that failed shows up there and not here.
std::unique_ptr<QgsVectorLayer> Saved( QgsVectorLayer *layer, const QString &path, const QString &driver )
{
  QgsVectorFileWriter::SaveVectorOptions options;
  options.driverName = driver;
  options.fileEncoding = QStringLiteral( "UTF-8" );
  QString error;
  QgsVectorFileWriter::writeAsVectorFormatV3( layer, path, QgsCoordinateTransformContext(), options, &error );
  return std::make_unique<QgsVectorLayer>( path, QFileInfo( path ).baseName(), QStringLiteral( "ogr" ) );
}
} // namespace

// Runs the comparison three times: on memory layers to fix the expected rows, on the same data
// read from files, and on a file layer with an open edit. All three must agree, apart from the one
// value that the edit puts back.
TEST( LayerDiff, TablesReadStraightFromTheirFilesDifferAsTheEngineSays )
{
  const QDate day( 2024, 4, 1 );
  const QDateTime at( day, QTime( 9, 30 ) );
  // The first value does not fit in 32 bits, and its changed form differs only in the last digit,
  // so a reader that narrows or rounds large numbers would be noticed.
  const QVariantList base{ 10000000000LL, 1.5, QStringLiteral( "東町一丁目" ), day, at };
  // Copies the base list and swaps one value, so each changed feature differs in exactly one
  // field: index 0 is BIG, 4 is AT.
  const auto with = [&base]( int index, const QVariant &value )
  {
    QVariantList values = base;
    values[index] = value;
    return values;
  };
  const auto before = TypedLayer( { { 1, base, 0 },
                                    { 2, base, 10 },
                                    { 3, base, 20 },
                                    { 4, base, 30 },
                                    { 5, base, 40 },
                                    { 6, with( 2, QString() ), 50 },
                                    { 7, base, 60 },
                                    { 8, base, 70 },
                                    { 9, base, 80 } } );
  const auto after = TypedLayer( { { 9, base, 80 }, // another order
                                   { 1, base, 0 },
                                   { 2, with( 0, 10000000001LL ), 10 },
                                   { 3, with( 1, 1.25 ), 20 },
                                   { 4, with( 2, QStringLiteral( "東町二丁目" ) ), 30 },
                                   { 5, with( 3, day.addDays( 1 ) ), 40 },
                                   { 6, with( 2, QVariant( QVariant::String ) ), 50 }, // empty beside none: alike
                                   { 7, with( 4, at.addSecs( 60 ) ), 60 },
                                   { 10, base, 90 } } );
  // 1 is unchanged, 9 only stands elsewhere in the list, and 6 has an empty name against none, so
  // these three must not appear.
  const QStringList expected{ "削除 8", "変更 2 BIG", "変更 3 RATE", "変更 4 NAME", "変更 5 DAY", "変更 7 AT", "追加 10" };
  ASSERT_EQ( Rows( Compare( before.get(), after.get(), "ID" ) ), expected );

  QTemporaryDir folder;
  const auto oldFile = Saved( before.get(), folder.filePath( "old.gpkg" ), "GPKG" );
  const auto newFile = Saved( after.get(), folder.filePath( "new.gpkg" ), "GPKG" );
  ASSERT_TRUE( oldFile->isValid() && newFile->isValid() );
  // Shows that the input really takes the file route; otherwise the next comparison could pass
  // without testing it.
  ASSERT_TRUE( MakeDiffInput( oldFile.get(), newFile.get(), "ID", 0.01 ).oldFile.has_value() );
  const DiffResult byKey = Compare( oldFile.get(), newFile.get(), "ID" );
  EXPECT_EQ( Rows( byKey ), expected );
  // the ids are the layers' own, for selecting and drawing the rows
  for ( const DiffRow &row : byKey.rows )
  {
    // A removed row has only an old id and an added one only a new id, so each side is looked up
    // only where it exists.
    if ( row.oldId != FID_NULL )
    {
      EXPECT_EQ( oldFile->getFeature( row.oldId ).attribute( "ID" ).toString(), row.key );
    }
    if ( row.newId != FID_NULL )
    {
      EXPECT_EQ( newFile->getFeature( row.newId ).attribute( "ID" ).toString(), row.key );
    }
    EXPECT_FALSE( row.geometry.isNull() ) << row.key.toStdString();
  }
  EXPECT_EQ( Rows( Compare( oldFile.get(), newFile.get(), QString() ) ), Rows( Compare( before.get(), after.get(), QString() ) ) );

  // an edit not yet saved is part of the layer: the file alone would miss it
  ASSERT_TRUE( newFile->startEditing() );
  // Relies on the first row being the change of key 2. Its BIG goes from 10000000001 back to the
  // old 10000000000, so exactly that row must vanish from the result.
  newFile->changeAttributeValue( byKey.rows.first().newId, newFile->fields().indexFromName( "BIG" ), 10000000000LL );
  EXPECT_FALSE( MakeDiffInput( oldFile.get(), newFile.get(), "ID", 0.01 ).oldFile.has_value() );
  QStringList edited = expected;
  edited.removeOne( "変更 2 BIG" );
  EXPECT_EQ( Rows( Compare( oldFile.get(), newFile.get(), "ID" ) ), edited );
  // Drops the edit, so the file keeps the values it was written with.
  newFile->rollBack();
}
