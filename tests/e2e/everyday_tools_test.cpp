// The everyday tools across both windows: measuring, going to typed coordinates,
// pictures of both maps.

#include "kit/map_viewer.h"
#include "kit/vector_shapes.h"
#include "mapwin/goto_dialog.h"
#include "mapwin/map_pictures_dialog.h"
#include "mapwin/map_window.h"
#include "mapwin/measure_tool.h"
#include "support/program_fixture.h"
#include "widgets/forms.h"

#include <gtest/gtest.h>

#include <qgscoordinatetransform.h>
#include <qgsmapcanvas.h>
#include <qgsvectorlayer.h>

#include <gdal.h>
#include <geodesic.h>
#include <qgsrubberband.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

namespace
{
MapViewer *Viewer( int n )
{
  return Forms().Map( n )->Viewer();
}

// The point the program last put into window n's _Generate_Scope layer, in that window's
// coordinates. Without a shape it is an empty point at 0, 0, which is far from the places expected
// here, so the comparisons fail.
QgsPointXY ScopePoint( int n )
{
  auto *layer = qobject_cast<QgsVectorLayer *>( Viewer( n )->Get( "_Generate_Scope" ) );
  const auto shape = ShapeByUid( layer, LastUid( layer ) );
  return shape ? shape->geometry().asPoint() : QgsPointXY();
}

// Finds the box by its object name, which gives null while there is none. The tests open it
// through a menu or button first and then assert on it.
TfrmGoTo *GoToBox()
{
  return Forms().mainFrame->findChild<TfrmGoTo *>( "frmGoTo" );
}

// window 1 in plane rectangular zone IX (metres), window 2 in degrees
struct TwoSystems : ProgramFixture
{
    TwoSystems() { Start( { DemoPath( "old.ttkproject" ), DemoPath( "new_geographic.ttkproject" ) } ); }
};

TEST( GoTo, TypedCoordinatesCentreAndMarkBothWindows )
{
  TwoSystems program;
  // opened from window 2's context menu: window 2's system is chosen
  Forms().Map( 2 )->PopupMenuGISView->findChild<QAction *>( "popMenuGoTo" )->trigger();
  TfrmGoTo *box = GoToBox();
  ASSERT_TRUE( box );
  EXPECT_EQ( box->cmbGoToSystem->currentIndex(), TfrmGoTo::Window2 );
  EXPECT_TRUE( box->cmbGoToSystem->currentText().contains( "EPSG:6668" ) );

  // Runs from window 1's metres to window 2's degrees; the other way is asked for with Reverse.
  const QgsCoordinateTransform toDegrees( Viewer( 1 )->Frame().crs, Viewer( 2 )->Frame().crs, Viewer( 1 )->Frame().context );
  struct Case
  {
      TfrmGoTo::System system;
      const char *text;
      QgsPointXY degrees; // the ground, longitude and latitude
  };
  // 35°40'36.8" is 35 + 0.666667 + 0.010222 = 35.676889, and 139°46'25.3" comes to 139.773694. The
  // decimal cases below are rounded, so they carry their own expected points.
  const double lat = 35 + 40 / 60.0 + 36.8 / 3600;
  const double lon = 139 + 46 / 60.0 + 25.3 / 3600;
  const QgsPointXY plane( -5400, -35850 );
  // The order of the two numbers depends on the case. Latitude and longitude come latitude first,
  // a window's system takes x first, yet degrees with minutes and seconds are latitude first in
  // window 2 as well. The window 1 case has to stay last, because the label checked after the loop
  // shows the last move.
  const Case cases[] = {
      { TfrmGoTo::LatitudeLongitude, "35°40'36.8\"N 139°46'25.3\"E", QgsPointXY( lon, lat ) },
      { TfrmGoTo::LatitudeLongitude, "35.6769, 139.7737", QgsPointXY( 139.7737, 35.6769 ) },
      { TfrmGoTo::Window2, "139.7737 35.6769", QgsPointXY( 139.7737, 35.6769 ) },
      // window 2 is in degrees: it reads them as written, also as 度分秒
      { TfrmGoTo::Window2, "35:40:36.8 139:46:25.3", QgsPointXY( lon, lat ) },
      { TfrmGoTo::Window1, "-5400, -35850", toDegrees.transform( plane ) },
  };
  for ( const Case &c : cases )
  {
    // The enum value serves as the index, so the entries of the combo box have to keep the order
    // of TfrmGoTo::System.
    box->cmbGoToSystem->setCurrentIndex( c.system );
    box->editGoToCoordinates->setText( QString::fromUtf8( c.text ) );
    box->bbtnGoToMove->click();
    ASSERT_TRUE( WaitUntilDrawn() );
    // window 2 is in the degrees typed; window 1 at the same ground in its metres
    // (1e-8 degrees are about a millimetre)
    const QgsPointXY inPlane = toDegrees.transform( c.degrees, Qgis::TransformDirection::Reverse );
    // Each window has a tolerance in its own unit: 1e-8 degrees for window 2 and 1e-3 metres for
    // window 1.
    for ( const auto &[n, expected, tolerance] : { std::tuple( 2, c.degrees, 1e-8 ), std::tuple( 1, inPlane, 1e-3 ) } )
    {
      // a view's centre lies on its pixel grid
      const double pixel = Viewer( n )->Canvas()->mapUnitsPerPixel();
      EXPECT_NEAR( Viewer( n )->Center().x(), expected.x(), pixel ) << c.text << " window " << n;
      EXPECT_NEAR( Viewer( n )->Center().y(), expected.y(), pixel ) << c.text << " window " << n;
      // The mark is stored as a coordinate and not bound to pixels, so it is held to the tight
      // tolerance and not to the view's.
      EXPECT_NEAR( ScopePoint( n ).x(), expected.x(), tolerance ) << c.text << " window " << n;
      EXPECT_NEAR( ScopePoint( n ).y(), expected.y(), tolerance ) << c.text << " window " << n;
    }
  }
  EXPECT_TRUE( box->lblGoToResult->text().contains( "ウィンドウ1: -5400.000, -35850.000" ) ) << box->lblGoToResult->text().toStdString();
  EXPECT_TRUE( program.Dialogs().Texts().isEmpty() ) << program.Dialogs().Texts().join( "\n" ).toStdString();
}

TEST( GoTo, BadTextOrAPlaceOutsideASystemSaysSoAndMovesNothing )
{
  TwoSystems program;
  Forms().Map( 1 )->Button( "bbtnGoTo" )->click();
  TfrmGoTo *box = GoToBox();
  ASSERT_TRUE( box );
  EXPECT_EQ( box->cmbGoToSystem->currentIndex(), TfrmGoTo::Window1 );
  // Taken before the first bad input; the centres are later compared exactly, without a tolerance.
  const QgsPointXY before[] = { Viewer( 1 )->Center(), Viewer( 2 )->Center() };
  struct Case
  {
      TfrmGoTo::System system;
      const char *text;
      const char *message;
  };
  // Each message is only the beginning of the text expected. In the last case zone IX has its
  // central meridian at 139.8333333° E, and -130.1666667 lies 270° from it one way, so 90° the
  // other way. On the equator that is where a transverse Mercator projection breaks down.
  const Case cases[] = {
      { TfrmGoTo::Window1, "abc", "座標を読み取れません: 「abc」\nX と Y の 2 つの数" },
      { TfrmGoTo::LatitudeLongitude, "95, 139", "座標を読み取れません: 「95, 139」\n緯度は -90〜90 度" },
      // a quarter of the globe away from window 1's zone on the equator, where its
      // projection has no value
      { TfrmGoTo::LatitudeLongitude, "0, -130.1666667", "その地点はウィンドウ1の座標系（EPSG:6677）に変換できません" },
  };
  for ( const Case &c : cases )
  {
    // Emptied for each case, so that the single message counted below belongs to this input.
    program.Dialogs().messages.clear();
    box->cmbGoToSystem->setCurrentIndex( c.system );
    box->editGoToCoordinates->setText( QString::fromUtf8( c.text ) );
    EXPECT_FALSE( box->GoTo() ) << c.text;
    ASSERT_EQ( program.Dialogs().Texts().size(), 1 ) << c.text;
    EXPECT_TRUE( program.Dialogs().Texts().at( 0 ).startsWith( QString::fromUtf8( c.message ) ) ) << program.Dialogs().Texts().at( 0 ).toStdString();
    // In the last case window 2 could show the place and only window 1 cannot. Neither may move,
    // so a conversion that fails for one window has to hold back both.
    EXPECT_EQ( Viewer( 1 )->Center(), before[0] ) << c.text;
    EXPECT_EQ( Viewer( 2 )->Center(), before[1] ) << c.text;
  }
}

// The extent stays empty when a picture has no georeference, and the comparison with the view then
// fails.
struct RasterPlace
{
    int width = 0;
    int height = 0;
    QgsRectangle extent;
    QString wkt;
};

// What GDAL makes of a picture: its size, the ground it covers and its system.
std::optional<RasterPlace> ReadWithGdal( const QString &path )
{
  // GDAL opens nothing before its drivers are registered. Doing it again does no harm.
  GDALAllRegister();
  GDALDatasetH dataset = GDALOpen( path.toUtf8().constData(), GA_ReadOnly );
  if ( !dataset )
    return std::nullopt;
  double transform[6];
  RasterPlace place;
  place.width = GDALGetRasterXSize( dataset );
  place.height = GDALGetRasterYSize( dataset );
  // Elements 0 and 3 are the upper left corner, 1 the pixel width and 5 the pixel height, negative
  // as rows run down. From 100, 300 with pixels of 0.5, a picture of 800 by 600 reaches x 500 and
  // y 0. The rotation terms 2 and 4 are left out, so this holds for pictures with north up.
  if ( GDALGetGeoTransform( dataset, transform ) == CE_None )
    place.extent = QgsRectangle( transform[0], transform[3] + transform[5] * place.height, transform[0] + transform[1] * place.width, transform[3] );
  // The text belongs to the dataset, so it is copied before the close.
  place.wkt = QString::fromUtf8( GDALGetProjectionRef( dataset ) );
  GDALClose( dataset );
  return place;
}

TEST( MapPictures, BothViewsOpenInGdalAtTheirGround )
{
  TwoSystems program;
  QTemporaryDir folder;
  Forms().Map( 2 )->PopupMenuGISView->findChild<QAction *>( "popMenuPictures" )->trigger();
  auto *box = Forms().mainFrame->findChild<TfrmMapPictures *>( "frmMapPictures" );
  ASSERT_TRUE( box );
  for ( const int format : { 0, 1 } )
  {
    // Each format gets a folder of its own, made here because Save does not make one, as the end
    // of the test shows.
    const QString base = folder.filePath( format == 0 ? "png/地図" : "tif/地図" );
    QDir().mkpath( QFileInfo( base ).path() );
    box->editPictureBase->setText( base );
    box->cmbPictureFormat->setCurrentIndex( format );
    box->cmbPictureScale->setCurrentIndex( 1 ); // ×2
    // Only the PNG round asks for the joined picture, so the TIFF round also shows that no third
    // file is reported without the tick.
    box->ckPictureSideBySide->setChecked( format == 0 );
    const QStringList written = box->Save();
    const QString extension = format == 0 ? "png" : "tif";
    QStringList expected = { base + "_1." + extension, base + "_2." + extension };
    if ( format == 0 )
      expected << base + "_both.png";
    // The order counts too: window 1, window 2, then the joined picture. The loop below picks its
    // file by that position.
    EXPECT_EQ( written, expected );
    for ( int n = 1; n <= 2; ++n )
    {
      const std::optional<RasterPlace> place = ReadWithGdal( expected.at( n - 1 ) );
      ASSERT_TRUE( place ) << expected.at( n - 1 ).toStdString();
      const QSize size = Viewer( n )->Canvas()->mapSettings().outputSize();
      EXPECT_EQ( place->width, size.width() * 2 );
      EXPECT_EQ( place->height, size.height() * 2 );
      // within a tenth of a screen pixel of the view, in the window's own system
      const QgsRectangle view = Viewer( n )->VisibleExtent();
      // At ×2 a picture's pixel is half a screen pixel, so a tenth of a screen pixel is a fifth of
      // the picture's. A shift by one picture pixel would be noticed.
      const double tolerance = Viewer( n )->Canvas()->mapUnitsPerPixel() / 10;
      EXPECT_NEAR( place->extent.xMinimum(), view.xMinimum(), tolerance ) << n;
      EXPECT_NEAR( place->extent.yMinimum(), view.yMinimum(), tolerance ) << n;
      EXPECT_NEAR( place->extent.xMaximum(), view.xMaximum(), tolerance ) << n;
      EXPECT_NEAR( place->extent.yMaximum(), view.yMaximum(), tolerance ) << n;
      // A TIFF holds its coordinate system inside, while a PNG has it in a .prj file beside it, so
      // the two are checked in different ways.
      if ( format == 1 )
        EXPECT_EQ( QgsCoordinateReferenceSystem::fromWkt( place->wkt ).authid(), Viewer( n )->Frame().crs.authid() ) << n;
      else
        EXPECT_TRUE( QFile::exists( base + QStringLiteral( "_%1.prj" ).arg( n ) ) ) << n;
    }
  }
  // One message for each of the two saves, not one for each file.
  const QStringList told = program.Dialogs().Texts();
  ASSERT_EQ( told.size(), 2 );
  EXPECT_TRUE( told.at( 0 ).startsWith( "保存完了" ) ) << told.at( 0 ).toStdString();

  // a folder that is not there: the message names the file, and nothing is written
  program.Dialogs().messages.clear();
  // The loop made only the png and tif folders, so none does not exist.
  box->editPictureBase->setText( folder.filePath( "none/地図" ) );
  EXPECT_TRUE( box->Save().isEmpty() );
  ASSERT_EQ( program.Dialogs().Texts().size(), 1 );
  EXPECT_TRUE( program.Dialogs().Texts().at( 0 ).contains( "none" ) ) << program.Dialogs().Texts().at( 0 ).toStdString();
  EXPECT_FALSE( QDir( folder.filePath( "none" ) ).exists() );
}

// Independent figures: Karney's geodesics (PROJ's copy of GeographicLib) on GRS 1980.
struct Geodesic
{
    geod_geodesic g;
    Geodesic() { geod_init( &g, 6378137, 1 / 298.257222101 ); }
    //! Metres along lon/lat points.
    double Length( const QVector<QgsPointXY> &points )
    {
      // Adds up the legs between neighbouring points; fewer than two points give 0.
      double total = 0;
      for ( int i = 1; i < points.size(); ++i )
      {
        double s12 = 0;
        // The library takes latitude before longitude, so y goes in ahead of x. The null pointers
        // drop the two azimuths, which are not needed.
        geod_inverse( &g, points[i - 1].y(), points[i - 1].x(), points[i].y(), points[i].x(), &s12, nullptr, nullptr );
        total += s12;
      }
      return total;
    }
    double Area( const QVector<QgsPointXY> &points )
    {
      std::vector<double> lats, lons;
      for ( const QgsPointXY &p : points )
      {
        lats.push_back( p.y() );
        lons.push_back( p.x() );
      }
      double area = 0, perimeter = 0;
      geod_polygonarea( &g, lats.data(), lons.data(), static_cast<int>( points.size() ), &area, &perimeter );
      // The library's area is positive for a ring that runs anticlockwise and negative for the
      // other way. Without the sign, the direction of the clicks does not matter.
      return std::abs( area );
    }
};

TEST( Measure, ALineAcrossAUtmZoneAndAPolygonInDegrees )
{
  const QgsCoordinateTransformContext context;
  const QgsCoordinateReferenceSystem degrees( "EPSG:6668" );
  // JGD2011 UTM zone 53 N, on past its eastern edge at 138° E into zone 54
  const QgsCoordinateReferenceSystem utm53( "EPSG:6691" );
  // The last point lies 0.6° past the edge at 138° E, so the second leg crosses it.
  const QVector<QgsPointXY> lonLat = { { 137.2, 36.1 }, { 137.9, 35.8 }, { 138.6, 36.3 } };
  QVector<QgsPointXY> inUtm;
  const QgsCoordinateTransform toUtm( degrees, utm53, context );
  for ( const QgsPointXY &p : lonLat )
    inUtm << toUtm.transform( p );
  Geodesic geodesic;
  // UTM's scale is 0.9996 on the central meridian and changes away from it, so a length taken
  // straight from the plane coordinates would miss by far more than a millimetre. Both systems
  // have to give the same ground length.
  EXPECT_NEAR( EllipsoidalLength( inUtm, utm53, context ), geodesic.Length( lonLat ), 0.001 );
  EXPECT_NEAR( EllipsoidalLength( lonLat, degrees, context ), geodesic.Length( lonLat ), 0.001 );

  // a polygon in degrees of about 1.2 km²
  const QVector<QgsPointXY> ring = { { 139.767, 35.6728 }, { 139.7803, 35.6731 }, { 139.7799, 35.6809 }, { 139.7681, 35.6802 } };
  const double expected = geodesic.Area( ring );
  EXPECT_NEAR( EllipsoidalArea( ring, degrees, context ), expected, 0.001 );
}

TEST( Measure, ClicksInOneWindowDrawInBothAndAgreeWithGeodesics )
{
  TwoSystems program;
  Forms().Map( 2 )->Button( "bbtnMeasure" )->click();
  TfrmMeasure *box = TfrmMeasure::Instance();
  ASSERT_TRUE( box->isVisible() );
  box->rbMeasureArea->setChecked( true );
  QWidget *map2 = Viewer( 2 )->Canvas()->viewport();
  // Four corners in pixels of window 2, in order round the ring so that its sides do not cross.
  const QPoint pixels[] = { { 60, 60 }, { 260, 70 }, { 240, 220 }, { 80, 200 } };
  QVector<QgsPointXY> clicked;
  for ( const QPoint &pixel : pixels )
  {
    QTest::mouseClick( map2, Qt::LeftButton, Qt::NoModifier, pixel );
    // Turned into degrees while the view is as it was at the click; a view that moved would give
    // another place.
    clicked << Viewer( 2 )->ScreenToMap( pixel );
  }
  // live: the mouse over window 1 runs the polygon on to it
  QTest::mouseMove( Viewer( 1 )->Canvas()->viewport(), QPoint( 100, 100 ) );
  Geodesic geodesic;
  // Only the clicked corners count here, although the drawn polygon already runs on to the mouse.
  // The tolerance is relative, one millionth, so it holds whatever area the view's scale gives the
  // ring.
  EXPECT_NEAR( box->Area(), geodesic.Area( clicked ), geodesic.Area( clicked ) * 1e-6 );
  EXPECT_TRUE( box->lblMeasureResult->text().startsWith( "面積: " ) ) << box->lblMeasureResult->text().toStdString();

  // the same polygon in window 1, at the same ground in its plane system
  QgsRubberBand *band1 = nullptr;
  // The scene holds other items besides rubber bands, hence the cast. The last band found is the
  // one used.
  for ( QGraphicsItem *item : Viewer( 1 )->Canvas()->scene()->items() )
  {
    if ( auto *band = dynamic_cast<QgsRubberBand *>( item ) )
      band1 = band;
  }
  ASSERT_TRUE( band1 );
  const QgsCoordinateTransform toPlane( Viewer( 2 )->Frame().crs, Viewer( 1 )->Frame().crs, Viewer( 1 )->Frame().context );
  const QgsPointXY first = band1->asGeometry().vertexAt( 0 );
  EXPECT_NEAR( first.x(), toPlane.transform( clicked.first() ).x(), 0.001 );
  EXPECT_NEAR( first.y(), toPlane.transform( clicked.first() ).y(), 0.001 );

  // Backspace takes the last point back, Esc ends: the next click starts anew
  QKeyEvent backspace( QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier );
  Viewer( 2 )->Canvas()->mapTool()->keyPressEvent( &backspace );
  EXPECT_EQ( box->Points().size(), 3 );
  QKeyEvent escape( QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier );
  Viewer( 2 )->Canvas()->mapTool()->keyPressEvent( &escape );
  box->rbMeasureDistance->setChecked( true );
  // The view has not moved since the first round, so these pixels stand for the same ground as
  // clicked[0] and clicked[2]. Had Esc not ended the polygon, its 3 points would still be there
  // and the count would be 5, not 2.
  QTest::mouseClick( map2, Qt::LeftButton, Qt::NoModifier, pixels[0] );
  QTest::mouseClick( map2, Qt::LeftButton, Qt::NoModifier, pixels[2] );
  EXPECT_EQ( box->Points().size(), 2 );
  EXPECT_NEAR( box->Length(), geodesic.Length( { clicked[0], clicked[2] } ), 0.001 );
  EXPECT_TRUE( box->lblMeasureResult->text().startsWith( "距離: " ) ) << box->lblMeasureResult->text().toStdString();
}
} // namespace
