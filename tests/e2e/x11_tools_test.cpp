// The mouse modes driven as a person drives them: real clicks on the toolbar, then real
// clicks and drags on the map, in both windows. Run under Xvfb.

#include "kit/map_viewer.h"
#include "kit/vector_shapes.h"
#include "mapwin/compare_overlay.h"
#include "mapwin/linked_views.h"
#include "mapwin/map_actions.h"
#include "mapwin/map_window.h"
#include "mapwin/measure_tool.h"
#include "mapwin/window_tools.h"
#include "print/print_dialog.h"
#include "widgets/radio_group.h"
#include "widgets/status_panels.h"
#include <qgscoordinatetransform.h>
#include <qgsvectorlayer.h>

#include <geodesic.h>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

// last: the X headers define words such as None and Status
#include "x11_support.h"

namespace
{
// The order matters: Pan comes last, so window 1 is left in Pan, and the check on the other
// window's tool expects exactly that while window 2 is driven.
const char *const kToolButtons[] = { "bbtnSelectSingle", "bbtnCheckPlace", "bbtnAreazoomin", "bbtnAreazoominEx", "bbtnPan" };

//! Where window n's scope marker stands.
QgsPointXY ScopePoint( int n )
{
  // Reads the newest shape of the scope layer. A missing layer, or one with no shape, ends in a
  // default point, so a caller that polls for a position simply goes on waiting instead of
  // crashing.
  auto *layer = qobject_cast<QgsVectorLayer *>( Forms().Map( n )->Viewer()->Get( "_Generate_Scope" ) );
  const auto shape = layer ? ShapeByUid( layer, LastUid( layer ) ) : std::nullopt;
  return shape ? shape->geometry().asPoint() : QgsPointXY();
}

QString MainStatus()
{
  return Forms().mainStatusBar->PanelText( 1 );
}

// Each axis is checked by itself, in the units of the coordinates given, and a failure lets the
// test run on.
void ExpectNear( const QgsPointXY &a, const QgsPointXY &b, double tolerance )
{
  EXPECT_NEAR( a.x(), b.x(), tolerance );
  EXPECT_NEAR( a.y(), b.y(), tolerance );
}

// The order is xmin, ymin, xmax, ymax, as in BoxesOf, so the two lists compare directly.
QStringList Boxes()
{
  const TfrmPrint *print = Forms().print;
  return { print->editXmin->text(), print->editYmin->text(), print->editXmax->text(), print->editYmax->text() };
}

// The text the boxes should show for a rectangle between two pixels, whichever corner came first.
// Screen y grows downwards and map y upwards, so the smaller and larger values are picked after
// the conversion: from (40,200) to (180,60), ymin comes from pixel row 200. The comparison is of
// text, so three decimals are part of what is expected.
QStringList BoxesOf( MapViewer *viewer, const QPoint &a, const QPoint &b )
{
  const QgsPointXY p = viewer->ScreenToMap( a );
  const QgsPointXY q = viewer->ScreenToMap( b );
  return { QString::asprintf( "%.3f", std::min( p.x(), q.x() ) ), QString::asprintf( "%.3f", std::min( p.y(), q.y() ) ),
           QString::asprintf( "%.3f", std::max( p.x(), q.x() ) ), QString::asprintf( "%.3f", std::max( p.y(), q.y() ) ) };
}
} // namespace

TEST( RealTools, EveryToolShowsCheckedAndActsInBothWindowsUnderX11 )
{
  // Opened before the program starts, so a run without an X server stops at the next line with no
  // window built.
  XDisplay x;
  ASSERT_NE( x.display, nullptr );
  X11Program program;
  for ( int n = 1; n <= 2; ++n )
  {
    MapWindow *window = program.Window( n );
    // 3 - n gives the opposite window: 2 for 1, and 1 for 2.
    MapWindow *other = program.Window( 3 - n );
    MapViewer *viewer = window->Viewer();
    QWidget *surface = viewer->Canvas()->viewport();
    const QPoint centre = Centre( viewer );
    for ( const char *name : kToolButtons )
    {
      SCOPED_TRACE( QStringLiteral( "window %1, %2" ).arg( n ).arg( name ).toStdString() );
      ASSERT_TRUE( ClickWidget( x.display, window->Button( name ) ) ) << "the button shows on the toolbar";
      // Exactly the clicked button may be down. The QString makes this a comparison of the names'
      // text, not of two pointers.
      for ( const char *button : kToolButtons )
        EXPECT_EQ( window->Button( button )->isChecked(), QString( button ) == name ) << button;
      EXPECT_EQ( window->StatusBar1->PanelText( 2 ), window->Tools()->StatusText() );
      // the other window keeps its own tool
      EXPECT_EQ( other->Tools()->Current(), n == 1 ? ToolKind::NoAction : ToolKind::Pan );

      // The gesture below follows the mode the window reports, so a button that sets none of the
      // five ends in the default branch and fails.
      const ToolKind kind = window->Tools()->Current();
      // Taken after the toolbar click and before the gesture, as the base for what the gesture
      // changes. Zoom counts as pixels per map unit below: a distance in pixels divided by it is a
      // distance on the ground.
      const double zoom = viewer->Zoom();
      const QgsPointXY before = viewer->Center();
      switch ( kind )
      {
        case ToolKind::SingleSelect:
          // Emptied first, so that text found there afterwards can only come from this click and
          // not from an earlier selection.
          window->editLayerName->clear();
          Click( x.display, viewer, centre, 1 );
          EXPECT_TRUE( WaitFor( [window] { return !window->editLayerName->text().isEmpty(); } ) ) << "a shape is selected";
          break;
        case ToolKind::CheckPlace:
        {
          // Off the centre, so a marker put in the middle of the view would not pass.
          const QPoint pixel = centre + QPoint( 37, -23 );
          const QgsPointXY ground = viewer->ScreenToMap( pixel );
          Click( x.display, viewer, pixel, 1 );
          // The result of the wait is not used: after a timeout the checks that follow fail and
          // print the coordinates, which says more than a plain false.
          WaitFor( [n, ground] { return ScopePoint( n ).distance( ground ) < 1e-6; } );
          ExpectNear( ScopePoint( n ), viewer->ScreenToMap( pixel ), 1e-6 );
          // The other window marks the same ground, so the expected point is first carried over
          // into that viewer's coordinates.
          ExpectNear( ScopePoint( 3 - n ), TransformPoint( viewer, other->Viewer(), viewer->ScreenToMap( pixel ) ), 1e-6 );
          break;
        }
        case ToolKind::Zoom:
          Click( x.display, viewer, centre, 1 );
          WaitFor( [viewer, zoom] { return viewer->Zoom() > zoom * 1.5; } );
          ASSERT_TRUE( WaitUntilDrawn() );
          EXPECT_GT( viewer->Zoom(), zoom * 1.5 ) << "a click zooms in";
          break;
        case ToolKind::ZoomEx:
          // Upwards on the screen means a smaller y, hence the minus.
          Drag( x.display, surface, centre, centre - QPoint( 0, 60 ) );
          WaitFor( [viewer, zoom] { return viewer->Zoom() > zoom * 1.3; } );
          ASSERT_TRUE( WaitUntilDrawn() );
          EXPECT_GT( viewer->Zoom(), zoom * 1.3 ) << "a drag upwards enlarges";
          break;
        case ToolKind::Pan:
        {
          const QPoint shift( 80, 50 );
          Drag( x.display, surface, centre, centre + shift );
          // The drag is about 94 pixels long (80 across, 50 down), so a centre more than 50 pixels
          // away shows that the pan has taken effect.
          WaitFor( [viewer, before, zoom] { return viewer->Center().distance( before ) > 50 / zoom; } );
          ASSERT_TRUE( WaitUntilDrawn() );
          // The map follows the mouse, so the centre goes the other way: left by 80 pixels and, as
          // map y grows upwards, up by 50. At a zoom of 2 that is x - 40 and y + 25. Three pixels
          // of slack are allowed.
          EXPECT_NEAR( viewer->Center().x(), before.x() - shift.x() / zoom, 3 / zoom );
          EXPECT_NEAR( viewer->Center().y(), before.y() + shift.y() / zoom, 3 / zoom );
          ExpectNear( other->Viewer()->Center(), viewer->Center(), 1 / zoom );
          // the other window's cross-hair marks the ground now under the mouse
          ASSERT_TRUE( other->Compare()->Cursor().has_value() );
          ExpectNear( *other->Compare()->Cursor(), viewer->ScreenToMap( centre + shift ), 2 / zoom );
          // The ground that was in the middle was dragged along to the release point, so the
          // cross-hair must also match the old centre. Errors of pan and cursor add up here, hence
          // the wider tolerance.
          ExpectNear( *other->Compare()->Cursor(), before, 3 / zoom );
          break;
        }
        default:
          ADD_FAILURE() << "no mode";
      }
    }
  }
}

TEST( RealTools, ThePhotoClickIsLeftByChoosingItAgainUnderX11 )
{
  XDisplay x;
  ASSERT_NE( x.display, nullptr );
  X11Program program;
  MapWindow *window = program.Window( 1 );
  MapViewer *viewer = window->Viewer();
  QPushButton *photo = window->Button( "bbtnPhotoClick" );
  // Check place and then pan, so that both changes can be seen once the photo click is on: Pan has
  // to come up and check place has to go down again.
  ASSERT_TRUE( ClickWidget( x.display, window->Button( "bbtnCheckPlace" ) ) );
  ASSERT_TRUE( ClickWidget( x.display, window->Button( "bbtnPan" ) ) );

  // on: the viewer leaves panning, and a click stamps and shows the photo at once
  ASSERT_TRUE( ClickWidget( x.display, photo ) );
  EXPECT_TRUE( photo->isChecked() );
  EXPECT_FALSE( window->Button( "bbtnPan" )->isChecked() );
  EXPECT_TRUE( window->Button( "bbtnCheckPlace" )->isChecked() );
  EXPECT_TRUE( window->StatusBar1->PanelText( 2 ).contains( "航空写真" ) );
  EXPECT_EQ( MainStatus(), "航空写真を表示する箇所をクリックしてください" );
  const QPoint first = Centre( viewer ) + QPoint( -40, 30 );
  Click( x.display, viewer, first, 1 );
  // The demo projects name no sheet layer or field, so this message is the expected answer, and it
  // proves that the click reached the photo lookup.
  EXPECT_TRUE( WaitFor( [] { return MainStatus() == "表示なし: 図郭線レイヤーとフィールドが設定されていません"; } ) );
  ExpectNear( ScopePoint( 1 ), viewer->ScreenToMap( first ), 1e-6 );

  // the same button again: off, and so is the menu item
  ASSERT_TRUE( ClickWidget( x.display, photo ) );
  EXPECT_FALSE( photo->isChecked() );
  EXPECT_FALSE( window->PopupMenuGISView->findChild<QAction *>( "W1" )->isChecked() );
  EXPECT_EQ( MainStatus(), "航空写真の個別表示を終了しました" );
  EXPECT_FALSE( window->StatusBar1->PanelText( 2 ).contains( "航空写真" ) );

  // a select click now shows no photo and stamps no check place
  ASSERT_TRUE( ClickWidget( x.display, window->Button( "bbtnSelectSingle" ) ) );
  ASSERT_EQ( window->Tools()->Current(), ToolKind::SingleSelect );
  // Kept before the click, which lands on a different pixel from the first one, so a new stamp
  // would show as a moved point.
  const QgsPointXY stamped = ScopePoint( 1 );
  // Text here is the proof that the click was handled. Without it the two checks that nothing
  // changed would also pass on a click that got lost.
  window->editLayerName->clear();
  Click( x.display, viewer, Centre( viewer ) + QPoint( 50, -20 ), 1 );
  // the click has come once it selected
  EXPECT_TRUE( WaitFor( [window] { return !window->editLayerName->text().isEmpty(); } ) );
  EXPECT_EQ( MainStatus(), "航空写真の個別表示を終了しました" );
  ExpectNear( ScopePoint( 1 ), stamped, 1e-9 );
}

TEST( RealTools, ThePrintRectangleStaysWhereTheUserEndsItUnderX11 )
{
  XDisplay x;
  ASSERT_NE( x.display, nullptr );
  X11Program program;
  MapWindow *window = program.Window( 1 );
  MapViewer *viewer = window->Viewer();
  QWidget *surface = viewer->Canvas()->viewport();
  ASSERT_TRUE( ClickWidget( x.display, window->Button( "bbtnPrint" ) ) );
  TfrmPrint *print = Forms().print;
  ASSERT_TRUE( print->isVisible() );
  print->radiogrpPrintCentroid->Item( 2 )->click(); // the area by coordinates
  // From here on the mouse on the map sets the rectangle.
  print->bbtnSelectByMouseDrag->click();

  // a drag: the boxes hold it after the release, whatever the mouse does next
  const QPoint a( 60, 50 );
  const QPoint b( 220, 170 );
  Drag( x.display, surface, a, b );
  // operation_count is 1 between the two corners of a rectangle and 0 when none is pending. It
  // would be 0 before the drag too, so the boxes have to match as well.
  WaitFor( [&] { return window->operation_count == 0 && Boxes() == BoxesOf( viewer, a, b ); } );
  EXPECT_EQ( Boxes(), BoxesOf( viewer, a, b ) );
  MoveTo( x.display, surface, QPoint( 300, 90 ) );
  // Nothing should happen, so there is no condition to wait for; the pause gives a box that still
  // followed the mouse time to show it.
  Settle( 200 );
  EXPECT_EQ( Boxes(), BoxesOf( viewer, a, b ) ) << "the boxes stop following after the release";

  // click, move, click: the second click ends it there, not as a point
  const QPoint c( 40, 200 );
  const QPoint d( 180, 60 );
  Click( x.display, viewer, c, 1 );
  WaitFor( [window] { return window->operation_count == 1; } );
  // Longer than a double click can take, so that the second click is not paired with the first: an
  // interval of 400 ms gives a pause of 500.
  Settle( QApplication::doubleClickInterval() + 100 );
  MoveTo( x.display, surface, d );
  // With one corner set, the boxes follow the pointer although no button is held.
  WaitFor( [&] { return Boxes() == BoxesOf( viewer, c, d ); } );
  EXPECT_EQ( Boxes(), BoxesOf( viewer, c, d ) );
  Click( x.display, viewer, d, 1 );
  WaitFor( [window] { return window->operation_count == 0; } );
  MoveTo( x.display, surface, QPoint( 10, 10 ) );
  Settle( 200 );
  EXPECT_EQ( Boxes(), BoxesOf( viewer, c, d ) );
  EXPECT_EQ( window->operation_count, 0 );

  // typed coordinates move the rectangle the window shows
  const QgsRectangle typed( viewer->ScreenToMap( QPoint( 20, 120 ) ), viewer->ScreenToMap( QPoint( 90, 30 ) ) );
  // Three decimals move a value by at most 0.0005, which stays inside the 1e-3 allowed when the
  // print area is compared.
  const QString values[] = { QString::number( typed.xMinimum(), 'f', 3 ), QString::number( typed.yMinimum(), 'f', 3 ),
                             QString::number( typed.xMaximum(), 'f', 3 ), QString::number( typed.yMaximum(), 'f', 3 ) };
  QLineEdit *edits[] = { print->editXmin, print->editYmin, print->editXmax, print->editYmax };
  // A box gets the keyboard focus only while its window is the active one.
  QApplication::setActiveWindow( print );
  for ( int i = 0; i < 4; ++i )
  {
    // typed as a person types: into the box that has the focus
    edits[i]->setFocus();
    // The old number is selected so that typing replaces it instead of adding to it.
    edits[i]->selectAll();
    QTest::keyClicks( edits[i], values[i] );
  }
  // The first and the last box typed, so the whole row of edits has to have reached the window.
  EXPECT_NEAR( window->PrintArea().xMinimum(), typed.xMinimum(), 1e-3 );
  EXPECT_NEAR( window->PrintArea().yMaximum(), typed.yMaximum(), 1e-3 );
  // another basis prints no rectangle, and none shows
  print->radiogrpPrintCentroid->Item( 0 )->click();
  EXPECT_TRUE( window->PrintArea().isEmpty() );
  print->radiogrpPrintCentroid->Item( 2 )->click();
  EXPECT_FALSE( window->PrintArea().isEmpty() );
  print->close();
  EXPECT_TRUE( window->PrintArea().isEmpty() ) << "no rectangle once nothing prints";
}

TEST( RealTools, AMeasurementDrawnWithClicksUnderX11 )
{
  XDisplay x;
  ASSERT_NE( x.display, nullptr );
  X11Program program;
  MapWindow *window = program.Window( 1 );
  MapViewer *viewer = window->Viewer();
  ASSERT_TRUE( ClickWidget( x.display, window->Button( "bbtnMeasure" ) ) );
  EXPECT_TRUE( window->Button( "bbtnMeasure" )->isChecked() );
  TfrmMeasure *box = TfrmMeasure::Instance();
  ASSERT_TRUE( WaitFor( [box] { return box->isVisible(); } ) );
  // The box is a shared instance, so points it may still hold are dropped before counting to
  // three.
  box->Clear();

  const QPoint centre = Centre( viewer );
  const QPoint pixels[] = { centre + QPoint( -120, -60 ), centre + QPoint( 90, -40 ), centre + QPoint( 60, 80 ) };
  for ( const QPoint &pixel : pixels )
  {
    Click( x.display, viewer, pixel, 1 );
    // apart in time: two quick clicks would be a double click, which adds a point too
    Settle( 350 );
  }
  ASSERT_TRUE( WaitFor( [box] { return box->Points().size() == 3; } ) ) << box->Points().size();

  // the keys reach the map, not the box beside it: Backspace takes the last point back
  // and Esc ends the line, which stays
  PressKey( x.display, XK_BackSpace );
  ASSERT_TRUE( WaitFor( [box] { return box->Points().size() == 2; } ) ) << box->Points().size();
  PressKey( x.display, XK_Escape );
  // The line should stay as it is, so the test waits a fixed time before it looks.
  Settle( 300 );
  EXPECT_TRUE( box->isVisible() ) << "Esc closed the box";
  EXPECT_EQ( box->Points().size(), 2 );

  // the figure: the geodesic between the two clicked points on GRS 1980
  const QgsCoordinateTransform toDegrees( viewer->Frame().crs, QgsCoordinateReferenceSystem( "EPSG:6668" ), viewer->Frame().context );
  const QgsPointXY a = toDegrees.transform( box->Points().at( 0 ) );
  const QgsPointXY b = toDegrees.transform( box->Points().at( 1 ) );
  geod_geodesic g;
  geod_init( &g, 6378137, 1 / 298.257222101 );
  double metres = 0;
  // This function takes latitude before longitude, hence y before x. The two null arguments are
  // the azimuths, which are not needed.
  geod_inverse( &g, a.y(), a.x(), b.y(), b.x(), &metres, nullptr, nullptr );
  EXPECT_NEAR( box->Length(), metres, 0.001 );
  ExpectNear( box->Points().at( 0 ), viewer->ScreenToMap( pixels[0] ), 1e-6 );
  // Only the start of the label is compared, so more text may follow the length.
  EXPECT_TRUE( box->lblMeasureResult->text().startsWith( "距離: " + LengthText( box->Length() ) ) ) << box->lblMeasureResult->text().toStdString();
}
