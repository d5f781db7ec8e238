/*
 * Checks how sheet numbers are gathered from a polygon layer, either for a whole view rectangle or
 * for a single point. Most tests build small memory layers from WKT and call the layer functions
 * directly; the later ones use the demo data and go through a MapViewer, which finds the layer by
 * name. View lookups add to a list the caller owns, sorted without case and without duplicates,
 * while point lookups return one text. The view and the point are in the map's coordinate system,
 * which may differ from that of the layer, so a MapFrame goes with them.
 */
#include "kit/map_viewer.h"
#include "photos/sheet_lookup.h"
#include "support/fixtures.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <qgscoordinatetransform.h>
#include <qgsproject.h>
#include <qgsrasterlayer.h>
#include <qgsvectorlayer.h>

#include <QDir>
#include <QTemporaryDir>
#include <cmath>

namespace
{
struct Sheet
{
    QString wkt;
    // A QVariant rather than a QString, so that a sheet can have a null number as well as an empty
    // one.
    QVariant number;
};

// A memory sheet layer with one text field SHEET, in the layer's order.
std::unique_ptr<QgsVectorLayer> SheetLayer( const QList<Sheet> &sheets, const QString &crs = QStringLiteral( "EPSG:6677" ) )
{
  // The layer is declared MultiPolygon although most rows are plain polygons, so one helper serves
  // sheets of one part and of several.
  auto layer = std::make_unique<QgsVectorLayer>( QStringLiteral( "MultiPolygon?crs=%1&field=SHEET:string" ).arg( crs ), QStringLiteral( "sheets" ),
                                                 QStringLiteral( "memory" ) );
  QgsFeatureList features;
  for ( const Sheet &sheet : sheets )
  {
    QgsFeature feature( layer->fields() );
    feature.setGeometry( QgsGeometry::fromWkt( sheet.wkt ) );
    EXPECT_FALSE( feature.geometry().isNull() ) << sheet.wkt.toStdString();
    feature.setAttribute( 0, sheet.number );
    features << feature;
  }
  // The features go straight to the provider, without an edit session, so the layer's extent has
  // to be refreshed afterwards.
  EXPECT_TRUE( layer->dataProvider()->addFeatures( features ) );
  layer->updateExtents();
  return layer;
}

// A ring of n vertices round a circle, as WKT.
QString CircleWkt( double cx, double cy, double radius, int n )
{
  QStringList points;
  for ( int i = 0; i < n; ++i )
  {
    // Vertex 0 lies due east of the centre and the others follow counterclockwise. With radius 50
    // and 50000 vertices the steps are about 0.006 long, so nine decimals keep neighbouring
    // vertices apart.
    const double angle = 2 * M_PI * i / n;
    points << QStringLiteral( "%1 %2" ).arg( cx + radius * std::cos( angle ), 0, 'f', 9 ).arg( cy + radius * std::sin( angle ), 0, 'f', 9 );
  }
  // A WKT ring must end where it began, so the text holds n + 1 points.
  points << points.first();
  return QStringLiteral( "Polygon((%1))" ).arg( points.join( QStringLiteral( ", " ) ) );
}

const QgsRectangle kView( 0, 0, 10, 10 );

// Runs one lookup into a fresh list, so the result holds only what this view added. The default
// frame names no coordinate system, which suits tests whose view and layer share their
// coordinates.
QStringList InView( QgsVectorLayer *layer, const QgsRectangle &view = kView, const MapFrame &frame = {} )
{
  QStringList list;
  CollectSheetNumbersInExtent( list, layer, QStringLiteral( "SHEET" ), view, frame );
  return list;
}

QString DemoFile( const QString &relative )
{
  // ORVANTA_DEMO_DIR has to be a string literal from the build, because QStringLiteral takes
  // nothing else.
  return QDir( QStringLiteral( ORVANTA_DEMO_DIR ) ).filePath( relative );
}

// A viewer showing a demo project, with the view set before each lookup.
struct DemoViewer
{
    MapViewer viewer;
    explicit DemoViewer( const QString &project )
    {
      // The widget has its size and is shown before the project opens, so each test starts from
      // the same 4:3 map.
      viewer.resize( 400, 300 );
      viewer.show();
      viewer.Open( DemoFile( project ) );
    }
};

// The demo sheets are 400 m x 300 m from (-6000, -36300), row 1 in the north.
QgsPointXY SheetCentre( int row, int column )
{
  // Rows and columns count from 1, and the half steps lead to the middle. Row 1, column 3 gives x
  // = -6000 + 400 * 2.5 = -5000 and y = -35400 - 300 * 0.5 = -35550.
  return QgsPointXY( -6000 + 400 * ( column - 0.5 ), -35400 - 300 * ( row - 0.5 ) );
}

// A square with sides of twice halfWidth, in the units of the centre point.
QgsRectangle Around( const QgsPointXY &centre, double halfWidth )
{
  return QgsRectangle( centre.x() - halfWidth, centre.y() - halfWidth, centre.x() + halfWidth, centre.y() + halfWidth );
}
} // namespace

TEST( SheetNumberList, SortedWithoutCaseAndWithoutDuplicates )
{
  QStringList list;
  // Eight texts go in and five stay. 09LD3511 meets 09ld3511 and is dropped, so the spelling that
  // came first survives; the empty text is an entry like the others and sorts to the front.
  for ( const QString number : { "09LD3512", "09ld3511", "", "09LD3511", "09Ld3512", "09LD3513", "A1", "a1" } )
    AddSheetNumber( list, number );
  EXPECT_EQ( list, ( QStringList { "", "09ld3511", "09LD3512", "09LD3513", "A1" } ) ) << "the first of equal texts stays";
  // The return value tells whether the text was inserted, so a duplicate gives false and leaves
  // the list as it was.
  EXPECT_FALSE( AddSheetNumber( list, "09LD3512" ) );
  EXPECT_TRUE( AddSheetNumber( list, "09LD3514" ) );
}

TEST( SheetLookup, SheetsMeetingTheView )
{
  struct Case
  {
      const char *what;
      QString wkt;
      bool listed;
  };
  // This circle reaches 50 from (5, 5), while the view's corners are only about 7.1 away, so the
  // view lies wholly inside and no vertex or edge of the ring is in it.
  const QString bigRing = CircleWkt( 5, 5, 50, 50000 );
  // The top of this circle is at y = -45 + 47 = 2, so it rises over the bottom edge of the view
  // but covers only a low strip of it.
  const QString bigCrossing = CircleWkt( 5, -45, 47, 50000 );
  // Touching counts as meeting, even at a single corner, but a gap of 0.001 does not. The L, the
  // hole and the two separate parts all have a bounding box that covers the view while their area
  // misses it, so a test on boxes alone would list them wrongly.
  const Case cases[] = {
    { "covers the whole view", "Polygon((-5 -5, 15 -5, 15 15, -5 15, -5 -5))", true },
    { "lies inside the view", "Polygon((2 2, 4 2, 4 4, 2 4, 2 2))", true },
    { "crosses the view, no vertex in it", "Polygon((-5 4, 15 4, 15 6, -5 6, -5 4))", true },
    { "L whose notch holds the view", "Polygon((-20 -20, 30 -20, 30 -5, -5 -5, -5 30, -20 30, -20 -20))", false },
    { "neighbour with a vertex on the right view edge", "Polygon((10 2, 15 2, 15 8, 10 8, 10 2))", true },
    { "neighbour touching the top-right view corner", "Polygon((10 10, 15 10, 15 15, 10 15, 10 10))", true },
    { "neighbour a little apart", "Polygon((10.001 2, 15 2, 15 8, 10.001 8, 10.001 2))", false },
    { "hole holding the view", "Polygon((-20 -20, 30 -20, 30 30, -20 30, -20 -20), (-5 -5, 15 -5, 15 15, -5 15, -5 -5))", false },
    { "second part inside the view", "MultiPolygon(((-30 -30, -20 -30, -20 -20, -30 -20, -30 -30)), ((2 2, 4 2, 4 4, 2 4, 2 2)))", true },
    { "parts on either side of the view", "MultiPolygon(((-20 4, -10 4, -10 6, -20 6, -20 4)), ((20 4, 30 4, 30 6, 20 6, 20 4)))", false },
    { "50 000 vertices around the view", bigRing, true },
    { "50 000 vertices across the bottom edge", bigCrossing, true },
  };
  for ( const Case &c : cases )
  {
    auto layer = SheetLayer( { { c.wkt, "S" } } );
    EXPECT_EQ( InView( layer.get() ), c.listed ? QStringList { "S" } : QStringList() ) << c.what;
  }
  auto big = SheetLayer( { { bigRing, "S" } } );
  // The corner nearest the centre, (45, 45), is about 56.6 away from (5, 5), beyond the radius of
  // 50, yet the circle's box reaches to 55 on both axes.
  EXPECT_TRUE( InView( big.get(), QgsRectangle( 45, 45, 50, 50 ) ).isEmpty() ) << "outside the circle, within its box";
}

TEST( SheetLookup, ViewListHoldsEachNumberOnceInOrder )
{
  auto layer = SheetLayer( {
    { "Polygon((5 5, 20 5, 20 20, 5 20, 5 5))", "b2" },
    { "Polygon((-5 -5, 5 -5, 5 5, -5 5, -5 -5))", "B2" },
    { "Polygon((1 1, 2 1, 2 2, 1 2, 1 1))", QVariant() },
    { "Polygon((3 3, 4 3, 4 4, 3 4, 3 3))", "a1" },
    { "Polygon((50 50, 60 50, 60 60, 50 60, 50 50))", "c3" },
  } );
  // The list starts with an entry of the caller's, and the lookup has to sort its finds in around
  // it. B2 is dropped as a repeat of b2, and c3 lies outside the view.
  QStringList list { "0" };
  CollectSheetNumbersInExtent( list, layer.get(), "SHEET", kView );
  EXPECT_EQ( list, ( QStringList { "", "0", "a1", "b2" } ) ) << "a null number is the empty text; the caller's entries stay";
  EXPECT_EQ( InView( layer.get(), QgsRectangle( 55, 55, 56, 56 ) ), QStringList { "c3" } );

  // The field is SHEET, so the name sheet finds nothing. The four sheets in view then all give the
  // empty text, which is kept once.
  QStringList noField;
  CollectSheetNumbersInExtent( noField, layer.get(), "sheet", kView );
  EXPECT_EQ( noField, QStringList { "" } ) << "field names are compared exactly: every sheet has the empty number";
}

TEST( SheetLookup, SheetUnderAPoint )
{
  auto layer = SheetLayer( {
    { "Polygon((0 0, 10 0, 10 10, 0 10, 0 0))", "A" },
    { "Polygon((5 5, 15 5, 15 15, 5 15, 5 5))", "B" },
    { "Polygon((20 0, 30 0, 30 10, 20 10, 20 0))", "C" },
    { "Polygon((25 5, 35 5, 35 15, 25 15, 25 5))", QVariant() },
    { "MultiPolygon(((40 0, 45 0, 45 5, 40 5, 40 0)), ((50 0, 55 0, 55 5, 50 5, 50 0)))", "M" },
    { "Polygon((60 0, 70 0, 70 10, 60 10, 60 0), (62 2, 68 2, 68 8, 62 8, 62 2))", "H" },
    { CircleWkt( 100, 100, 20, 50000 ), "R" },
    { "Polygon((250 250, 350 250, 350 350, 250 350, 250 250))", "F" },
  } );
  // Sheet F contains the point (300, 300) but lies wholly outside this view, which is why the last
  // case finds nothing there.
  const QgsRectangle view( -100, -100, 200, 200 );
  struct Case
  {
      QgsPointXY point;
      QString number;
      const char *what;
  };
  // Where sheets overlap, the later feature wins even if its number is null, so (27, 7) gives an
  // empty text and not C. Of the edges tried, the bottom one belongs to the sheet and the right
  // one does not. The point (118, 118) is about 25.5 from the centre of R, outside its radius of
  // 20 but within its box.
  const Case cases[] = {
    { { 2, 2 }, "A", "one sheet" },
    { { 7, 7 }, "B", "two sheets: the later one" },
    { { 5, 0 }, "A", "bottom edge" },
    { { 10, 2 }, "", "right edge of the only sheet" },
    { { 27, 7 }, "", "a later sheet with no number wins" },
    { { 22, 2 }, "C", "the earlier sheet alone" },
    { { 52, 2 }, "M", "second part" },
    { { 47, 2 }, "", "between the parts" },
    { { 65, 5 }, "", "in the hole" },
    { { 61, 1 }, "H", "around the hole" },
    { { 110, 110 }, "R", "inside 50 000 vertices" },
    { { 118, 118 }, "", "outside 50 000 vertices, inside their box" },
    { { 300, 300 }, "", "outside the view" },
  };
  for ( const Case &c : cases )
    EXPECT_EQ( SheetNumberAtPoint( layer.get(), "SHEET", c.point, view ), c.number ) << c.what;
}

TEST( SheetLookup, SheetLayerInAnotherSystemThanTheView )
{
  // the demo sheets in degrees, asked in metres, and the other way round
  const QgsCoordinateReferenceSystem metres( "EPSG:6677" );
  const QgsCoordinateReferenceSystem degrees( "EPSG:6668" );
  QgsVectorLayer inDegrees( DemoFile( "data/sheets_geographic.shp" ), "sheets", "ogr" );
  QgsVectorLayer inMetres( DemoFile( "data/sheets.shp" ), "sheets", "ogr" );
  ASSERT_TRUE( inDegrees.isValid() && inMetres.isValid() );
  const QString field = QStringLiteral( "図郭番号" );
  const QgsCoordinateTransform toDegrees( metres, degrees, QgsProject::instance()->transformContext() );
  // The extent of all nine demo sheets, three columns of 400 m and three rows of 300 m.
  const QgsRectangle whole( -6000, -36300, -4800, -35400 );

  const MapFrame metreFrame { metres, QgsProject::instance()->transformContext() };
  // The last two digits of a demo number are the row and the column, so row 1, column 3 must give
  // 09LD3513.
  EXPECT_EQ( SheetNumberAtPoint( &inDegrees, field, SheetCentre( 1, 3 ), whole, metreFrame ), "09LD3513" );
  QStringList list;
  // The view is 200 m wide and high and centred in a sheet of 400 m x 300 m, so it stays at least
  // 50 m clear of the neighbours.
  CollectSheetNumbersInExtent( list, &inDegrees, field, Around( SheetCentre( 2, 2 ), 100 ), metreFrame );
  EXPECT_EQ( list, QStringList { "09LD3522" } );
  list.clear();
  // Columns 1 and 2 meet at x = -6000 + 400 = -5600, and rows 1 and 2 at y = -35400 - 300 =
  // -35700.
  CollectSheetNumbersInExtent( list, &inDegrees, field, Around( QgsPointXY( -5600, -35700 ), 10 ), metreFrame );
  EXPECT_EQ( list, ( QStringList { "09LD3511", "09LD3512", "09LD3521", "09LD3522" } ) ) << "a view on the corner of four sheets";

  const MapFrame degreeFrame { degrees, QgsProject::instance()->transformContext() };
  const QgsRectangle wholeInDegrees = toDegrees.transformBoundingBox( whole );
  EXPECT_EQ( SheetNumberAtPoint( &inMetres, field, toDegrees.transform( SheetCentre( 3, 1 ) ), wholeInDegrees, degreeFrame ), "09LD3531" );
  list.clear();
  // The box in degrees encloses the transformed square and can be a little larger; the 50 m to the
  // nearest sheet edge absorb that.
  CollectSheetNumbersInExtent( list, &inMetres, field, toDegrees.transformBoundingBox( Around( SheetCentre( 3, 3 ), 100 ) ), degreeFrame );
  EXPECT_EQ( list, QStringList { "09LD3533" } );
  list.clear();
  CollectSheetNumbersInExtent( list, &inMetres, field, wholeInDegrees, degreeFrame );
  EXPECT_EQ( list.size(), 9 );
}

TEST( SheetLookup, ThroughTheViewerOfADemoProject )
{
  DemoViewer demo( "new.ttkproject" );
  MapViewer &viewer = demo.viewer;
  const QString layer = QStringLiteral( "図郭" );
  const QString field = QStringLiteral( "図郭番号" );

  viewer.SetVisibleExtent( QgsRectangle( -6000, -36300, -4800, -35400 ) );
  QStringList list;
  // The result is a status and not a count: it is 0 here although nine numbers are added.
  EXPECT_EQ( CollectSheetNumbersInView( list, &viewer, layer, field ), 0 );
  EXPECT_EQ( list, ( QStringList { "09LD3511", "09LD3512", "09LD3513", "09LD3521", "09LD3522", "09LD3523", "09LD3531", "09LD3532", "09LD3533" } ) );

  viewer.SetVisibleExtent( Around( SheetCentre( 2, 3 ), 50 ) );
  list.clear();
  EXPECT_EQ( CollectSheetNumbersInView( list, &viewer, layer, field ), 0 );
  EXPECT_EQ( list, QStringList { "09LD3523" } );
  EXPECT_EQ( GetSheetNumberAtPoint( &viewer, layer, field, SheetCentre( 2, 3 ) ), "09LD3523" );
  EXPECT_EQ( GetSheetNumberAtPoint( &viewer, "", field, SheetCentre( 2, 3 ) ), "" );

  // the map in degrees, the sheets in metres
  DemoViewer geographic( "new_geographic.ttkproject" );
  // This layer is added in metres to a map in degrees, so the lookup must convert between the two
  // by itself. The viewer takes over the layer.
  auto metreSheets = std::make_unique<QgsVectorLayer>( DemoFile( "data/sheets.shp" ), "図郭m", "ogr" );
  geographic.viewer.Add( std::move( metreSheets ) );
  const QgsCoordinateTransform toDegrees( QgsCoordinateReferenceSystem( "EPSG:6677" ), QgsCoordinateReferenceSystem( "EPSG:6668" ),
                                          geographic.viewer.Project()->transformContext() );
  geographic.viewer.SetVisibleExtent( toDegrees.transformBoundingBox( Around( SheetCentre( 1, 2 ), 50 ) ) );
  list.clear();
  // The layer was added as 図郭m and is asked for with a capital M, since layer names match without
  // case, unlike field names.
  EXPECT_EQ( CollectSheetNumbersInView( list, &geographic.viewer, "図郭M", field ), 0 );
  EXPECT_EQ( list, QStringList { "09LD3512" } );
  EXPECT_EQ( GetSheetNumberAtPoint( &geographic.viewer, "図郭m", field, toDegrees.transform( SheetCentre( 1, 2 ) ) ), "09LD3512" );
}

TEST( SheetLookup, LayerThatCannotServeAndLayerThatIsNotThere )
{
  QTemporaryDir dir;
  // The raster covers the same square as the sheet, so it fails for its kind and not for its
  // place.
  WriteRaster( dir.filePath( "sheets.tif" ), "GTiff", QgsRectangle( 0, 0, 10, 10 ) );
  MapViewer viewer;
  viewer.resize( 200, 200 );
  viewer.show();
  viewer.Add( SheetLayer( { { "Polygon((0 0, 10 0, 10 10, 0 10, 0 0))", "A" } } ) );
  viewer.Add( std::make_unique<QgsRasterLayer>( dir.filePath( "sheets.tif" ), "photo", "gdal" ) );
  viewer.SetVisibleExtent( QgsRectangle( 0, 0, 10, 10 ) );

  QStringList list { "kept" };
  // A layer of the wrong kind gives -1, whereas a name that is not there counts as success with
  // nothing added. The caller's entry stays in both cases.
  EXPECT_EQ( CollectSheetNumbersInView( list, &viewer, "PHOTO", "SHEET" ), -1 ) << "a raster is no sheet layer";
  EXPECT_EQ( CollectSheetNumbersInView( list, &viewer, "absent", "SHEET" ), 0 );
  EXPECT_EQ( list, QStringList { "kept" } );
  // The point lookup has no status, so a raster, an absent layer and a point without a sheet all
  // look alike to the caller.
  EXPECT_EQ( GetSheetNumberAtPoint( &viewer, "photo", "SHEET", { 5, 5 } ), "" );
  EXPECT_EQ( GetSheetNumberAtPoint( &viewer, "absent", "SHEET", { 5, 5 } ), "" );
  EXPECT_EQ( GetSheetNumberAtPoint( &viewer, "Sheets", "SHEET", { 5, 5 } ), "A" ) << "layer names without case";
}
