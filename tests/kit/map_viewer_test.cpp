/*
 * Drives a map viewer through its layer list, locking, zooming, coordinate conversion, hit
 * testing, file opening, mouse signals and painting. Tests that depend on the view or on redraws
 * start from a fixture that shows the viewer, zooms to a known polygon and waits for the canvas to
 * become quiet. Signal spies are made after that, so they count just what the test itself causes.
 * Tests of the layer list and of opening files work on a bare viewer that is not shown.
 */
#include "kit/layer_kind.h"
#include "kit/layer_style.h"
#include "kit/map_viewer.h"
#include "support/fixtures.h"
#include "support/qt_printers.h"
#include "util/error.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <qgslayertree.h>
#include <qgsmapcanvas.h>
#include <qgsproject.h>
#include <qgsvectorlayer.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace
{
// A shown viewer of the given size holding a 1000 x 500 polygon, after its first redraw.
struct ViewerFixture
{
    MapViewer viewer;
    // The default size has the polygon's 2:1 shape, so the full extent gives 400 / 1000 = 200 /
    // 500 = 0.4 pixels per map unit on both axes.
    explicit ViewerFixture( QSize size = QSize( 400, 200 ) )
    {
      viewer.resize( size );
      viewer.show();
      viewer.Add( MakeLayer( "area", "Polygon", { "Polygon((0 0, 1000 0, 1000 500, 0 500, 0 0))" } ) );
      viewer.FullExtent();
      // adding and zooming may each start a redraw: wait until they are all done
      WaitForRedraw( viewer );
      // Ends at the first wait that reports no redraw. One left pending here would be counted by a
      // test's spy.
      while ( WaitForRedraw( viewer, 300 ) )
        ;
    }
};
} // namespace

TEST( MapViewer, LayerListOrderLookupAndDuplicates )
{
  MapViewer viewer;
  EXPECT_TRUE( viewer.IsEmpty() );
  viewer.Add( MakeLayer( "Roads", "LineString", {} ) );
  viewer.Add( MakeLayer( "Buildings", "Polygon", {} ) );
  viewer.Add( MakeLayer( "Points", "Point", {} ) );
  EXPECT_FALSE( viewer.IsEmpty() );
  // index 0 is drawn first: the first layer added is at the bottom
  EXPECT_EQ( LayerNames( viewer ), ( QStringList { "Roads", "Buildings", "Points" } ) );
  // Lookup ignores case, and so do the duplicate check and Delete below.
  EXPECT_EQ( viewer.Get( "ROADS" ), viewer.Items().at( 0 ) );
  EXPECT_EQ( viewer.Get( "nothing" ), nullptr );

  try
  {
    // Clashes with "Roads" although the case and the geometry type differ.
    viewer.Add( MakeLayer( "roads", "Point", {} ) );
    FAIL() << "a duplicate name was accepted";
  }
  catch ( const AppError &error )
  {
    EXPECT_TRUE( error.message().contains( "roads" ) );
  }
  // The rejected layer must leave nothing behind in the list.
  EXPECT_EQ( viewer.Items().size(), 3 );

  viewer.MoveToBottom( viewer.Get( "points" ) );
  EXPECT_EQ( LayerNames( viewer ), ( QStringList { "Points", "Roads", "Buildings" } ) );
  viewer.Delete( "BUILDINGS" );
  // Deleting a name that is not there is no error and leaves the list as it is.
  viewer.Delete( "absent" );
  EXPECT_EQ( LayerNames( viewer ), ( QStringList { "Points", "Roads" } ) );
}

TEST( MapViewer, NestedLockRedrawsOnce )
{
  ViewerFixture f;
  QSignalSpy redraws( &f.viewer, &MapViewer::afterUpdate );
  f.viewer.Lock();
  f.viewer.Lock();
  // Changed at lock depth two. The first Unlock only brings the depth to one, so the wait that
  // follows has to time out.
  f.viewer.SetZoom( f.viewer.Zoom() * 2 );
  f.viewer.Unlock();
  EXPECT_FALSE( redraws.wait( 300 ) ) << "redrew inside the outer lock";
  // A second change under the outer lock: both zooms must end up in the single redraw after the
  // last Unlock.
  f.viewer.SetZoom( f.viewer.Zoom() * 2 );
  f.viewer.Unlock();
  EXPECT_TRUE( redraws.wait( 5000 ) );
  // Gives a surplus redraw time to arrive before counting. The result is ignored because a timeout
  // is the expected outcome.
  redraws.wait( 300 );
  EXPECT_EQ( redraws.count(), 1 );
  f.viewer.Unlock(); // an extra unlock does nothing
  EXPECT_FALSE( f.viewer.IsLocked() );
}

TEST( MapViewer, PointsFarOffTheScreenStayWithinAPixelsRange )
{
  // zoomed in far (the soak test's wheel), a print area's corner lay past an int
  ViewerFixture f;
  f.viewer.SetDelayedUpdate( 0 );
  const QgsPointXY centre = f.viewer.ScreenToMap( QPoint( 100, 50 ) );
  EXPECT_EQ( f.viewer.MapToScreen( centre ), QPoint( 100, 50 ) );
  f.viewer.SetZoom( f.viewer.Zoom() * 1e9 );
  const QgsPointXY middle = f.viewer.Center();
  // At 0.4 * 1e9 = 4e8 pixels per unit, a point 1e5 units away would lie 4e13 pixels off, far past
  // the largest 32-bit int, 2147483647.
  for ( const QgsPointXY &far : { QgsPointXY( middle.x() + 1e5, middle.y() - 1e5 ), QgsPointXY( middle.x() - 1e5, middle.y() + 1e5 ) } )
  {
    const QPoint pixel = f.viewer.MapToScreen( far );
    EXPECT_LE( std::abs( pixel.x() ), 1000000 );
    EXPECT_LE( std::abs( pixel.y() ), 1000000 );
    // The limits above would also accept a point that collapsed to 0, so x must still show that it
    // lies off to one side.
    EXPECT_NE( pixel.x(), 0 );
  }
}

TEST( MapViewer, ZoomByKeepsThePointUnderThePixel )
{
  ViewerFixture f;
  f.viewer.SetDelayedUpdate( 0 );
  const QPoint pixel( 100, 50 );
  const QgsPointXY before = f.viewer.ScreenToMap( pixel );
  const double zoom = f.viewer.Zoom();
  // The factor multiplies the current zoom, 0.4 * 1.2 = 0.48, and the view shifts so that the map
  // point under the pixel stays put.
  f.viewer.ZoomBy( 1.2, pixel );
  EXPECT_NEAR( f.viewer.Zoom(), zoom * 1.2, zoom * 1e-6 );
  const QgsPointXY after = f.viewer.ScreenToMap( pixel );
  EXPECT_NEAR( after.x(), before.x(), 1e-6 );
  EXPECT_NEAR( after.y(), before.y(), 1e-6 );

  // with a delay the view moves at once and the redraw follows later
  f.viewer.SetDelayedUpdate( 50 );
  f.viewer.ZoomBy( 0.8, pixel );
  EXPECT_TRUE( f.viewer.IsDrawing() );
  // Zoom() already reports the new value while the redraw is pending, and the factors accumulate:
  // 1.2 * 0.8 = 0.96 of the start.
  EXPECT_NEAR( f.viewer.Zoom(), zoom * 1.2 * 0.8, zoom * 1e-6 );
  EXPECT_TRUE( WaitForRedraw( f.viewer ) );
}

TEST( MapViewer, VisibleExtentCentresAndFits )
{
  ViewerFixture f( QSize( 300, 300 ) );
  const QgsRectangle wide( 100, 100, 700, 300 ); // 3:1 into a square viewer
  f.viewer.SetVisibleExtent( wide );
  const QgsRectangle shown = f.viewer.VisibleExtent();
  EXPECT_NEAR( shown.center().x(), 400, 1e-6 );
  EXPECT_NEAR( shown.center().y(), 200, 1e-6 );
  EXPECT_NEAR( shown.width(), 600, 1e-6 );
  EXPECT_GE( shown.height(), 600 - 1e-6 );
  // The wider side decides: 300 pixels for 600 units is 0.5 pixels per unit. The height then
  // covers about 600 units instead of 200, around the same centre.
  EXPECT_NEAR( f.viewer.Zoom(), 300.0 / 600.0, 1e-9 );

  MapViewer empty;
  // Without layers the call must do no harm, and the scale reads 0.
  empty.SetVisibleExtent( wide );
  EXPECT_TRUE( empty.IsEmpty() );
  EXPECT_EQ( empty.Scale(), 0 );
}

TEST( MapViewer, ScaleTextRoundTripAndRejection )
{
  ViewerFixture f;
  f.viewer.SetScaleAsText( "1:2500" );
  EXPECT_NEAR( f.viewer.Scale(), 1.0 / 2500, 1e-12 );
  EXPECT_EQ( f.viewer.ScaleAsText(), "1:2500" );
  // Text that cannot be read throws before the scale is touched, so the earlier 1:2500 still
  // stands.
  EXPECT_THROW( f.viewer.SetScaleAsText( "abc" ), AppError );
  EXPECT_EQ( f.viewer.ScaleAsText(), "1:2500" );
  // zoom in twips per map unit follows the screen resolution
  const double dpi = f.viewer.Canvas()->mapSettings().outputDpi();
  // Pixels per unit divided by pixels per inch gives inches per unit, and an inch has 1440 twips.
  // At 96 dpi a zoom of 0.4 would be 0.4 / 96 * 1440 = 6.
  EXPECT_NEAR( f.viewer.ZoomEx(), f.viewer.Zoom() / dpi * 1440, 1e-9 );
}

TEST( MapViewer, LocateFindsTopmostWithinTolerance )
{
  MapViewer viewer;
  viewer.resize( 400, 200 );
  viewer.Add( MakeLayer( "below", "Point", { "Point(10 10)" } ) );
  viewer.Add( MakeLayer( "above", "Point", { "Point(11 10)", "Point(50 50)" } ) );
  auto basemapHidden = MakeLayer( "working", "Point", { "Point(10 10)" } );
  SetHiddenFromLegend( basemapHidden.get(), true );
  viewer.Add( std::move( basemapHidden ) );

  // Layer order wins over distance: "above" is hit at distance 1 although "below" has a point
  // exactly here. The topmost layer, "working", is passed over because it is hidden from the
  // legend.
  auto hit = viewer.Locate( QgsPointXY( 10, 10 ), 2 );
  ASSERT_TRUE( hit.has_value() );
  EXPECT_EQ( hit->layer->name(), "above" );
  EXPECT_EQ( hit->uid, 1 );

  // out of tolerance of the upper layer's point, within the lower one's
  hit = viewer.Locate( QgsPointXY( 9.5, 10 ), 0.6 );
  ASSERT_TRUE( hit.has_value() );
  EXPECT_EQ( hit->layer->name(), "below" );

  EXPECT_FALSE( viewer.Locate( QgsPointXY( 30, 30 ), 2 ).has_value() );

  // A hidden shape cannot be hit, so the search goes on to the layer beneath.
  SetShapeHidden( qobject_cast<QgsVectorLayer *>( viewer.Get( "above" ) ), 1, true );
  hit = viewer.Locate( QgsPointXY( 10, 10 ), 2 );
  ASSERT_TRUE( hit.has_value() );
  EXPECT_EQ( hit->layer->name(), "below" );
}

TEST( MapViewer, OpenReplacesContentAndKeepsItOnError )
{
  QTemporaryDir dir;
  auto roads = MakeLayer( "roads", "LineString", { "LineString(0 0, 100 100)" } );
  WriteVector( roads.get(), dir.filePath( "roads.shp" ), "ESRI Shapefile" );
  // Two ways to fail: this file exists but holds no shapefile, while missing.shp is never created.
  QFile garbage( dir.filePath( "broken.shp" ) );
  ASSERT_TRUE( garbage.open( QIODevice::WriteOnly ) );
  garbage.write( "not a shapefile" );
  garbage.close();

  MapViewer viewer;
  viewer.Add( MakeLayer( "old", "Point", {} ) );
  QSignalSpy replaced( &viewer, &MapViewer::projectReplaced );
  viewer.Open( dir.filePath( "roads.shp" ) );
  EXPECT_EQ( LayerNames( viewer ), QStringList { "roads" } );
  EXPECT_EQ( replaced.count(), 1 );
  EXPECT_EQ( viewer.Project()->crs().authid(), "EPSG:6677" );

  for ( const QString &bad : { dir.filePath( "broken.shp" ), dir.filePath( "missing.shp" ) } )
  {
    EXPECT_THROW( viewer.Open( bad ), AppError ) << bad.toStdString();
    EXPECT_EQ( LayerNames( viewer ), QStringList { "roads" } );
  }
  // The signal belongs to successful opens, so the two failures add nothing to the count.
  EXPECT_EQ( replaced.count(), 1 );
}

TEST( MapViewer, MouseSignalsInEveryMode )
{
  ViewerFixture f;
  QSignalSpy downs( &f.viewer, &MapViewer::mouseDown );
  QSignalSpy ups( &f.viewer, &MapViewer::mouseUp );
  for ( auto mode : { MapViewer::ViewerMode::Select, MapViewer::ViewerMode::Drag, MapViewer::ViewerMode::Zoom, MapViewer::ViewerMode::ZoomEx } )
  {
    f.viewer.SetMode( mode );
    EXPECT_EQ( f.viewer.Canvas()->cursor().shape(), Qt::ArrowCursor );
    QWidget *viewport = f.viewer.Canvas()->viewport();
    QMouseEvent press( QEvent::MouseButtonPress, QPointF( 30, 40 ), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier );
    // Sent straight to the viewport, the widget on which a graphics view receives its mouse
    // events.
    QCoreApplication::sendEvent( viewport, &press );
    // The held buttons are already empty on release, as Qt reports them after the button has gone
    // up.
    QMouseEvent release( QEvent::MouseButtonRelease, QPointF( 30, 40 ), Qt::LeftButton, Qt::NoButton, Qt::NoModifier );
    QCoreApplication::sendEvent( viewport, &release );
  }
  // One press in each of the four modes. Fatal on failure, because last() needs a non-empty list.
  ASSERT_EQ( downs.count(), 4 );
  EXPECT_EQ( downs.last().at( 1 ).toPoint(), QPoint( 30, 40 ) );
  EXPECT_EQ( ups.count(), 4 );
}

TEST( MapViewer, OpensAPhotoWithWorldFileAndDeletesTheTopmostOfANameOnly )
{
  QTemporaryDir dir;
  WriteRaster( dir.filePath( "0901.jpg" ), "JPEG", QgsRectangle( -6000, -36300, -5600, -36000 ), 80, 60 );
  MapViewer viewer;
  viewer.Open( dir.filePath( "0901.jpg" ) );
  ASSERT_EQ( LayerNames( viewer ), QStringList { "0901" } );
  EXPECT_EQ( LayerKindOf( viewer.Items().first() ), LayerKind::Jpg );
  // 400 x 300 units over 80 x 60 pixels is 5 units per pixel, so the extent can come back exactly.
  EXPECT_EQ( viewer.Extent(), QgsRectangle( -6000, -36300, -5600, -36000 ) );

  // a project may hold two layers of one name: Delete takes the upper one
  QgsMapLayer *lower = viewer.Items().first();
  auto *upper = MakeLayer( "0901", "Point", {} ).release();
  // The project takes ownership of the released pointer. Passing false keeps the layer out of the
  // tree, so the next line can place it at the top itself.
  viewer.Project()->addMapLayer( upper, false );
  viewer.Project()->layerTreeRoot()->insertLayer( 0, upper );
  viewer.Delete( "0901" );
  ASSERT_EQ( viewer.Items().size(), 1 );
  EXPECT_EQ( viewer.Items().first(), lower );
}

TEST( MapViewer, PaintExtraFollowsEachPaint )
{
  ViewerFixture f;
  QSignalSpy painted( &f.viewer, &MapViewer::paintExtra );
  bool inPaint = false;
  QObject::connect( &f.viewer, &MapViewer::paintExtra, &f.viewer, [&]( QPainter *painter ) {
    // Recorded during the signal, since InPaint() has to be false again by the time the test can
    // ask.
    inPaint = f.viewer.InPaint();
    EXPECT_NE( painter, nullptr );
  } );
  f.viewer.InvalidateOverlay();
  QApplication::processEvents();
  // Qt may paint more often than requested, so only a lower bound holds.
  EXPECT_GE( painted.count(), 1 );
  EXPECT_TRUE( inPaint );
  EXPECT_FALSE( f.viewer.InPaint() );
}
