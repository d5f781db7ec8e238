// Comparing the two maps: both windows on the same ground after every kind of view
// change, the touched window leads, the linked cursor, the box of the active view, swipe
// and lens, and the link switch; on the demo projects, in the same and in different
// coordinate systems.

#include "app/main_window.h"
#include "kit/map_viewer.h"
#include "mapwin/compare_overlay.h"
#include "mapwin/map_window.h"
#include "mapwin/shared_state.h"
#include "platform/private_profile.h"
#include "settings/settings_dialog.h"
#include "settings/settings_tables.h"
#include "support/program_fixture.h"
#include "widgets/forms.h"

#include <gtest/gtest.h>

#include <qgscoordinatetransform.h>
#include <qgsmapcanvas.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <functional>

namespace
{
MapViewer *Viewer( int n )
{
  return Forms().Map( n )->Viewer();
}

QWidget *Viewport( int n )
{
  return Viewer( n )->Canvas()->viewport();
}

void Activate( int n )
{
  Forms().main->MdiArea()->setActiveSubWindow( qobject_cast<QMdiSubWindow *>( Forms().Map( n )->parentWidget() ) );
  ASSERT_EQ( Shared().activeWindowIndex, n );
}

void SendMouse( int n, QEvent::Type type, const QPoint &pixel, Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier )
{
  QWidget *viewport = Viewport( n );
  QMouseEvent event( type, pixel, viewport->mapToGlobal( pixel ), button, buttons, modifiers );
  QApplication::sendEvent( viewport, &event );
}

void Drag( int n, const QPoint &from, const QPoint &to )
{
  SendMouse( n, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton );
  for ( int step = 1; step <= 4; ++step )
    SendMouse( n, QEvent::MouseMove, from + ( to - from ) * step / 4, Qt::NoButton, Qt::LeftButton );
  SendMouse( n, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton );
}

void Wheel( int n, const QPoint &pixel, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier )
{
  QWidget *viewport = Viewport( n );
  QWheelEvent wheel( pixel, viewport->mapToGlobal( pixel ), QPoint(), QPoint( 0, delta ), Qt::NoButton, modifiers, Qt::NoScrollPhase, false );
  QApplication::sendEvent( viewport, &wheel );
}

//! From viewer `from`'s system into viewer `to`'s.
QgsPointXY Transformed( int from, int to, const QgsPointXY &point )
{
  const QgsCoordinateTransform transform( Viewer( from )->Frame().crs, Viewer( to )->Frame().crs, Viewer( to )->Frame().context );
  return transform.transform( point );
}

//! The other window shows the active window's ground: the same centre within half a
//! pixel of the active window, and all of the active view.
void ExpectSameGround( int active )
{
  const int other = active == 1 ? 2 : 1;
  const double halfPixel = Viewer( active )->Canvas()->mapUnitsPerPixel() / 2;
  EXPECT_LE( Transformed( other, active, Viewer( other )->Center() ).distance( Viewer( active )->Center() ), halfPixel );
  const QgsCoordinateTransform back( Viewer( other )->Frame().crs, Viewer( active )->Frame().crs, Viewer( active )->Frame().context );
  EXPECT_TRUE( back.transformBoundingBox( Viewer( other )->VisibleExtent() ).buffered( halfPixel ).contains( Viewer( active )->VisibleExtent() ) );
}

struct DemoProgram : ProgramFixture
{
    explicit DemoProgram( bool geographic )
    {
      Start( { DemoPath( "old.ttkproject" ), DemoPath( geographic ? "new_geographic.ttkproject" : "new.ttkproject" ) } );
      // the canvas redraws half a second after its last resize: let the start settle
      QTest::qWait( 700 );
      WaitUntilDrawn();
    }
};

struct ViewChange
{
    const char *name;
    std::function<void( DemoProgram &, int )> act;
};

const ViewChange kViewChanges[] = {
  { "drag pan",
    []( DemoProgram &program, int n ) {
      program.Window( n )->bbtnPanClick();
      Drag( n, QPoint( 200, 150 ), QPoint( 120, 190 ) );
    } },
  { "wheel zoom about a point", []( DemoProgram &, int n ) { Wheel( n, QPoint( 90, 70 ), -120 ); } },
  { "scale typed",
    []( DemoProgram &program, int n ) {
      program.Dialogs().inputs.enqueue( QStringLiteral( "1:3300" ) );
      program.Window( n )->popMenuItemInputClick();
    } },
  { "全体", []( DemoProgram &program, int n ) { program.Window( n )->bbtnFullExtentClick(); } },
};
} // namespace

TEST( Compare, EveryViewChangeEndsWithBothWindowsOnTheSameGroundAfterOneDrawEach )
{
  for ( const bool geographic : { false, true } )
  {
    DemoProgram program( geographic );
    ASSERT_EQ( Viewer( 2 )->Frame().crs.authid() == "EPSG:6668", geographic );
    for ( const int active : { 1, 2 } )
    {
      for ( const ViewChange &change : kViewChanges )
      {
        SCOPED_TRACE( QStringLiteral( "%1, window %2 active, %3" ).arg( geographic ? "different systems" : "one system" ).arg( active ).arg( change.name ).toStdString() );
        Activate( active );
        // a view apart from the full extent, so that every change changes something
        Viewer( active )->SetScaleAsText( "1:2500" );
        ASSERT_TRUE( WaitUntilDrawn() );
        QSignalSpy drawn1( Viewer( 1 ), &MapViewer::redrawStarting );
        QSignalSpy drawn2( Viewer( 2 ), &MapViewer::redrawStarting );
        // the other window starts while the active one still draws: both draw at once
        bool together = false;
        const int other = active == 1 ? 2 : 1;
        const QMetaObject::Connection watch = QObject::connect( Viewer( other ), &MapViewer::redrawStarting, [&] { together = Viewer( active )->IsDrawing(); } );
        const QgsRectangle before = Viewer( active )->VisibleExtent();
        change.act( program, active );
        ASSERT_TRUE( WaitUntilDrawn() );
        ASSERT_NE( Viewer( active )->VisibleExtent(), before );
        EXPECT_EQ( Shared().activeWindowIndex, active );
        ExpectSameGround( active );
        EXPECT_EQ( drawn1.count(), 1 );
        EXPECT_EQ( drawn2.count(), 1 );
        EXPECT_TRUE( together );
        QObject::disconnect( watch );
      }
    }
  }
}

TEST( Compare, TheWindowTouchedLeads )
{
  DemoProgram program( false );
  Activate( 1 );
  Viewer( 1 )->SetScaleAsText( "1:2500" );
  ASSERT_TRUE( WaitUntilDrawn() );
  Wheel( 2, QPoint( 100, 100 ), -120 );
  ASSERT_TRUE( WaitUntilDrawn() );
  EXPECT_EQ( Shared().activeWindowIndex, 2 );
  ExpectSameGround( 2 );

  // a press in window 1 hands the lead back before the press acts
  SendMouse( 1, QEvent::MouseButtonPress, QPoint( 50, 50 ), Qt::LeftButton, Qt::LeftButton );
  SendMouse( 1, QEvent::MouseButtonRelease, QPoint( 50, 50 ), Qt::LeftButton, Qt::NoButton );
  EXPECT_EQ( Shared().activeWindowIndex, 1 );
}

TEST( Compare, TheLinkedCursorMarksTheSameGroundWithoutDrawingLayers )
{
  for ( const bool geographic : { false, true } )
  {
    SCOPED_TRACE( geographic ? "different systems" : "one system" );
    DemoProgram program( geographic );
    Activate( 1 );
    Viewer( 1 )->SetScaleAsText( "1:2500" );
    ASSERT_TRUE( WaitUntilDrawn() );
    CompareOverlay *overlay = program.Window( 2 )->Compare();
    ASSERT_TRUE( overlay );
    QSignalSpy drawn1( Viewer( 1 ), &MapViewer::redrawStarting );
    QSignalSpy drawn2( Viewer( 2 ), &MapViewer::redrawStarting );
    const int paints = overlay->PaintCount();
    for ( const QPoint pixel : { QPoint( 40, 30 ), QPoint( 150, 120 ), QPoint( 233, 171 ) } )
    {
      SendMouse( 1, QEvent::MouseMove, pixel, Qt::NoButton, Qt::NoButton );
      QApplication::processEvents();
      ASSERT_TRUE( overlay->Cursor() );
      const QgsPointXY ground = Viewer( 1 )->ScreenToMap( pixel );
      const QgsPointXY back = Transformed( 2, 1, *overlay->Cursor() );
      EXPECT_LE( back.distance( ground ), Viewer( 1 )->Canvas()->mapUnitsPerPixel() / 2 );
      EXPECT_LE( back.distance( ground ), 1.0 ); // metres
    }
    EXPECT_GT( overlay->PaintCount(), paints );
    EXPECT_EQ( drawn1.count(), 0 );
    EXPECT_EQ( drawn2.count(), 0 );

    QEvent leave( QEvent::Leave );
    QApplication::sendEvent( Viewport( 1 ), &leave );
    EXPECT_FALSE( overlay->Cursor() );

    // switched off, the cross-hair goes at once and stays away
    SendMouse( 1, QEvent::MouseMove, QPoint( 60, 60 ), Qt::NoButton, Qt::NoButton );
    Forms().settings->Control<QCheckBox>( "ckLinkedCursor" )->setChecked( false );
    EXPECT_FALSE( overlay->Cursor() );
    SendMouse( 1, QEvent::MouseMove, QPoint( 70, 60 ), Qt::NoButton, Qt::NoButton );
    EXPECT_FALSE( overlay->Cursor() );
  }
}

TEST( Compare, TheOtherWindowBoxesTheActiveView )
{
  for ( const bool geographic : { false, true } )
  {
    SCOPED_TRACE( geographic ? "different systems" : "one system" );
    DemoProgram program( geographic );
    // window 2 wider than window 1: it shows more ground around window 1's view
    Forms().main->V1Click();
    Forms().Map( 2 )->parentWidget()->resize( Forms().Map( 2 )->parentWidget()->width() + 200, Forms().Map( 2 )->parentWidget()->height() );
    ASSERT_TRUE( WaitUntilDrawn() );
    Activate( 1 );
    Viewer( 1 )->SetScaleAsText( "1:2500" );
    ASSERT_TRUE( WaitUntilDrawn() );
    const QPolygonF ring = program.Window( 2 )->Compare()->LeaderExtent();
    ASSERT_GE( ring.size(), 4 );
    const QgsRectangle shown = Viewer( 1 )->VisibleExtent();
    // every point of the ring lies on the edge of window 1's view
    const double tolerance = geographic ? 0.01 : 1e-6; // metres
    for ( const QPointF &point : ring )
    {
      const QgsPointXY back = Transformed( 2, 1, QgsPointXY( point.x(), point.y() ) );
      const double toEdge = std::min( { std::abs( back.x() - shown.xMinimum() ), std::abs( back.x() - shown.xMaximum() ), std::abs( back.y() - shown.yMinimum() ),
                                        std::abs( back.y() - shown.yMaximum() ) } );
      EXPECT_LE( toEdge, tolerance );
    }
    const QRectF bounds = ring.boundingRect();
    const QgsPointXY low = Transformed( 2, 1, QgsPointXY( bounds.left(), bounds.top() ) );
    const QgsPointXY high = Transformed( 2, 1, QgsPointXY( bounds.right(), bounds.bottom() ) );
    EXPECT_NEAR( low.x(), shown.xMinimum(), geographic ? 1.0 : 1e-6 );
    EXPECT_NEAR( high.y(), shown.yMaximum(), geographic ? 1.0 : 1e-6 );

    // the box follows the leader, and goes with its option
    Viewer( 1 )->SetScaleAsText( "1:1200" );
    ASSERT_TRUE( WaitUntilDrawn() );
    EXPECT_LT( program.Window( 2 )->Compare()->LeaderExtent().boundingRect().width(), bounds.width() * 0.6 );
    Forms().main->findChild<QAction *>( "ExtentBox1" )->trigger();
    EXPECT_FALSE( Forms().settings->Compare().extentBox );
    EXPECT_TRUE( program.Window( 2 )->Compare()->LeaderExtent().isEmpty() );
  }
}

TEST( Compare, TheSwipeShowsTheOtherProjectLeftOfTheDividerAndMovesWithoutRendering )
{
  DemoProgram program( true );
  Activate( 1 );
  Viewer( 1 )->SetScaleAsText( "1:2500" );
  ASSERT_TRUE( WaitUntilDrawn() );
  QWidget *viewport = Viewport( 1 );
  const QImage own = viewport->grab().toImage();

  CompareOverlay *overlay = program.Window( 1 )->Compare();
  QSignalSpy rendered( overlay, &CompareOverlay::otherRendered );
  program.Window( 1 )->Button( "bbtnCompare" )->click();
  ASSERT_TRUE( overlay->CompareOn() );
  ASSERT_TRUE( rendered.wait( 20000 ) );
  ASSERT_TRUE( overlay->OtherImageCurrent() );
  const QImage other = overlay->OtherImage().scaled( viewport->size() );
  const QImage swiped = viewport->grab().toImage();
  ASSERT_EQ( swiped.size(), own.size() );

  // samples clear of the label at the top and of the divider itself
  const int divider = static_cast<int>( overlay->Divider() * viewport->width() );
  int leftDiffering = 0;
  for ( int y = 60; y < viewport->height() - 5; y += 23 )
  {
    for ( int x = 5; x < viewport->width() - 5; x += 17 )
    {
      if ( std::abs( x - divider ) < 4 )
        continue;
      const QRgb shown = swiped.pixel( x, y );
      if ( x < divider )
      {
        EXPECT_EQ( shown, other.pixel( x, y ) ) << x << "," << y;
        leftDiffering += other.pixel( x, y ) != own.pixel( x, y );
      }
      else
        EXPECT_EQ( shown, own.pixel( x, y ) ) << x << "," << y;
    }
  }
  // the two projects do differ where it was sampled
  EXPECT_GT( leftDiffering, 0 );

  // dragging the divider moves it and renders nothing, not even this map
  QSignalSpy drawn1( Viewer( 1 ), &MapViewer::redrawStarting );
  const int renders = overlay->RenderCount();
  const QgsRectangle extent = Viewer( 1 )->VisibleExtent();
  program.Window( 1 )->bbtnPanClick();
  Drag( 1, QPoint( divider, 200 ), QPoint( viewport->width() / 4, 180 ) );
  QApplication::processEvents();
  EXPECT_NEAR( overlay->Divider(), 0.25, 0.02 );
  EXPECT_EQ( Viewer( 1 )->VisibleExtent(), extent );
  EXPECT_EQ( overlay->RenderCount(), renders );
  EXPECT_EQ( drawn1.count(), 0 );

  // the lens: Shift+wheel sizes the circle and does not zoom the map
  overlay->SetCompare( true, true, 100 );
  Wheel( 1, QPoint( 100, 100 ), 120, Qt::ShiftModifier );
  EXPECT_GT( overlay->LensRadius(), 100 );
  EXPECT_EQ( Viewer( 1 )->VisibleExtent(), extent );
  EXPECT_EQ( overlay->RenderCount(), renders );

  // turned off, the map is this project's alone
  program.Window( 1 )->Button( "bbtnCompare" )->click();
  EXPECT_FALSE( overlay->CompareOn() );
}

TEST( Compare, TheLinkSwitchLetsTheWindowsMoveApartAndBringsThemBack )
{
  DemoProgram program( false );
  Activate( 1 );
  Viewer( 1 )->SetScaleAsText( "1:2500" );
  ASSERT_TRUE( WaitUntilDrawn() );
  QAction *link = Forms().main->findChild<QAction *>( "LinkExtent1" );
  ASSERT_TRUE( link && link->isCheckable() && link->isChecked() );
  link->trigger();
  EXPECT_FALSE( Forms().settings->Control<QCheckBox>( "ckLinkExtent" )->isChecked() );

  const QgsRectangle still = Viewer( 2 )->VisibleExtent();
  Viewer( 1 )->SetScaleAsText( "1:1000" );
  ASSERT_TRUE( WaitUntilDrawn() );
  EXPECT_EQ( Viewer( 2 )->VisibleExtent(), still );
  // the cursor still works
  SendMouse( 1, QEvent::MouseMove, QPoint( 80, 80 ), Qt::NoButton, Qt::NoButton );
  EXPECT_TRUE( program.Window( 2 )->Compare()->Cursor() );

  // on again (here from the options dialog): window 2 comes to window 1's view
  Forms().settings->Control<QCheckBox>( "ckLinkExtent" )->setChecked( true );
  EXPECT_TRUE( link->isChecked() );
  ASSERT_TRUE( WaitUntilDrawn() );
  ExpectSameGround( 1 );

  // the switches are kept in the program's own section
  link->trigger();
  program.End();
  const PrivateProfile file( program.SettingsPath() );
  EXPECT_EQ( file.ReadString( kGeneralSection, "比較表示：表示範囲を連動", "" ), "0" );
  EXPECT_EQ( file.ReadString( kGeneralSection, "比較表示：カーソルを連動", "" ), "1" );
}

TEST( Compare, AfterTheStartNeitherWindowDrawsAgain )
{
  ProgramFixture program;
  program.Start( { DemoPath( "old.ttkproject" ), DemoPath( "new.ttkproject" ) } );
  // the canvas's own redraw half a second after its last resize would draw the same
  // view again, and push the active window's view over a window the user just moved
  QSignalSpy drawn1( Viewer( 1 ), &MapViewer::redrawStarting );
  QSignalSpy drawn2( Viewer( 2 ), &MapViewer::redrawStarting );
  QTest::qWait( 900 );
  EXPECT_EQ( drawn1.count(), 0 );
  EXPECT_EQ( drawn2.count(), 0 );
}
