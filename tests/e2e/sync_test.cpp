// The two windows in step: extent synchronisation, check-place stamps, single
// select, the print rectangle and the scope marker, on the demo projects.

#include "widgets/forms.h"
#include "app/main_window.h"
#include "widgets/status_panels.h"
#include "widgets/string_grid.h"
#include "kit/layer_style.h"
#include "kit/map_viewer.h"
#include "kit/vector_shapes.h"
#include "mapwin/linked_views.h"
#include "mapwin/map_actions.h"
#include "mapwin/map_window.h"
#include "mapwin/window_tools.h"
#include "mapwin/shared_state.h"
#include "print/print_dialog.h"
#include "settings/settings_dialog.h"
#include "support/fixtures.h"
#include "support/program_fixture.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <cmath>

#include <qgscoordinatetransform.h>
#include <qgslayertree.h>
#include <qgsproject.h>
#include <qgsmapcanvas.h>
#include <qgsmarkersymbol.h>
#include <qgsmarkersymbollayer.h>
#include <qgsrenderer.h>
#include <qgsrendercontext.h>
#include <qgsvectorlayer.h>

#include <QAction>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace
{
MapViewer *Viewer( int n )
{
  return Forms().Map( n )->Viewer();
}

void Activate( int n )
{
  Forms().main->MdiArea()->setActiveSubWindow( qobject_cast<QMdiSubWindow *>( Forms().Map( n )->parentWidget() ) );
  ASSERT_EQ( Shared().activeWindowIndex, n );
}

void Click( int n, const QPoint &pixel, Qt::MouseButton button = Qt::LeftButton )
{
  QTest::mouseClick( Viewer( n )->Canvas()->viewport(), button, Qt::NoModifier, pixel );
}

void Move( int n, const QPoint &pixel )
{
  QMouseEvent move( QEvent::MouseMove, pixel, Qt::NoButton, Qt::NoButton, Qt::NoModifier );
  QApplication::sendEvent( Viewer( n )->Canvas()->viewport(), &move );
}

QgsVectorLayer *Scope( int n )
{
  return qobject_cast<QgsVectorLayer *>( Viewer( n )->Get( "_Generate_Scope" ) );
}

//! The scope point of window n, and whether it is shown.
std::pair<QgsPointXY, bool> ScopePoint( int n )
{
  QgsVectorLayer *layer = Scope( n );
  const QgsFeatureId uid = LastUid( layer );
  const auto shape = ShapeByUid( layer, uid );
  return { shape ? shape->geometry().asPoint() : QgsPointXY(), !IsShapeHidden( layer, uid ) };
}

void ExpectNear( const QgsPointXY &a, const QgsPointXY &b, double tolerance )
{
  EXPECT_NEAR( a.x(), b.x(), tolerance );
  EXPECT_NEAR( a.y(), b.y(), tolerance );
}

// Pans window n by a quarter of its width and waits for both redraws.
void Pan( int n )
{
  MapViewer *viewer = Viewer( n );
  const QgsPointXY centre = viewer->Center();
  viewer->SetCenter( QgsPointXY( centre.x() + viewer->VisibleExtent().width() / 4, centre.y() - viewer->VisibleExtent().height() / 8 ) );
  ASSERT_TRUE( WaitUntilDrawn() );
}

struct DemoProgram : ProgramFixture
{
    explicit DemoProgram( const QString &second = DemoPath( "new.ttkproject" ) ) { Start( { DemoPath( "old.ttkproject" ), second } ); }
};
} // namespace

TEST( Sync, TheActiveWindowLeadsTheOther )
{
  DemoProgram program;
  Activate( 1 );
  Viewer( 1 )->SetScaleAsText( "1:2500" );
  Pan( 1 );
  EXPECT_EQ( Viewer( 1 )->ScaleAsText(), "1:2500" );
  ExpectNear( Viewer( 2 )->Center(), Viewer( 1 )->Center(), 1e-6 );
  EXPECT_TRUE( Viewer( 2 )->VisibleExtent().contains( Viewer( 1 )->VisibleExtent().buffered( -1e-6 ) ) );
  // each window's figures are its own
  EXPECT_EQ( program.Window( 2 )->StatusBar1->PanelText( 1 ), MapWindow::ZoomStatusText( Viewer( 2 ) ) );
  EXPECT_EQ( program.Window( 1 )->StatusBar1->PanelText( 1 ), MapWindow::ZoomStatusText( Viewer( 1 ) ) );

  // window 2's own redraw does not push back
  const QgsRectangle before = Viewer( 1 )->VisibleExtent();
  Viewer( 2 )->InvalidateWholeMap();
  ASSERT_TRUE( WaitUntilDrawn() );
  EXPECT_EQ( Viewer( 1 )->VisibleExtent(), before );

  // the other way round once window 2 is active
  Activate( 2 );
  Pan( 2 );
  ExpectNear( Viewer( 1 )->Center(), Viewer( 2 )->Center(), 1e-6 );
  EXPECT_EQ( program.Window( 1 )->StatusBar1->PanelText( 1 ), MapWindow::ZoomStatusText( Viewer( 1 ) ) );

  // before any activation nothing is synchronised
  Shared().activeWindowIndex = 0;
  const QgsPointXY still = Viewer( 2 )->Center();
  Pan( 1 );
  ExpectNear( Viewer( 2 )->Center(), still, 1e-6 );
}

TEST( Sync, WindowsOfDifferentShapesShowTheWholeExtent )
{
  DemoProgram program;
  Forms().main->S1Click(); // one above the other: wide windows
  Forms().Map( 2 )->parentWidget()->resize( 500, 420 );
  ASSERT_TRUE( WaitUntilDrawn() );
  Activate( 1 );
  Pan( 1 );
  const QgsRectangle shown = Viewer( 1 )->VisibleExtent();
  const QgsRectangle other = Viewer( 2 )->VisibleExtent();
  EXPECT_TRUE( other.contains( shown.buffered( -1e-6 ) ) );
  ExpectNear( other.center(), shown.center(), 1e-6 );
  // it fits: one side matches
  EXPECT_TRUE( std::abs( other.width() - shown.width() ) < 1e-6 || std::abs( other.height() - shown.height() ) < 1e-6 );
}

TEST( Sync, CheckPlaceStampsBothWindows )
{
  DemoProgram program;
  // the defaults: a red circle 20 pixels across at half opacity at the view centre
  for ( int n = 1; n <= 2; ++n )
  {
    QgsVectorLayer *scope = Scope( n );
    ASSERT_NE( scope, nullptr );
    EXPECT_TRUE( IsHiddenFromLegend( scope ) );
    EXPECT_DOUBLE_EQ( scope->opacity(), 0.5 );
    QgsRenderContext context;
    const QgsSymbolList symbols = scope->renderer()->symbols( context );
    ASSERT_EQ( symbols.size(), 1 );
    auto *marker = dynamic_cast<QgsSimpleMarkerSymbolLayer *>( symbols.first()->symbolLayer( 0 ) );
    ASSERT_NE( marker, nullptr );
    EXPECT_EQ( marker->shape(), QgsSimpleMarkerSymbolLayerBase::Circle );
    EXPECT_EQ( marker->size(), 20 );
    EXPECT_EQ( marker->sizeUnit(), QgsUnitTypes::RenderPixels );
    EXPECT_EQ( marker->color(), QColor( 255, 0, 0 ) );
  }

  program.Window( 1 )->Button( "bbtnCheckPlace" )->click();
  const QPoint pixel( 120, 90 );
  const QgsPointXY expected = Viewer( 1 )->ScreenToMap( pixel );
  Click( 1, pixel );
  for ( int n = 1; n <= 2; ++n )
  {
    ExpectNear( ScopePoint( n ).first, expected, 1e-6 );
    EXPECT_TRUE( ScopePoint( n ).second );
  }

  // a right click never acts
  Click( 1, QPoint( 10, 10 ), Qt::RightButton );
  ExpectNear( ScopePoint( 2 ).first, expected, 1e-6 );

  // window 2 stamps too, converted by its own viewer
  program.Window( 2 )->Button( "bbtnCheckPlace" )->click();
  const QgsPointXY fromTwo = Viewer( 2 )->ScreenToMap( QPoint( 60, 200 ) );
  Click( 2, QPoint( 60, 200 ) );
  ExpectNear( ScopePoint( 1 ).first, fromTwo, 1e-6 );
  ExpectNear( ScopePoint( 2 ).first, fromTwo, 1e-6 );

  // "解除(&K)" hides both; the next stamp shows both again
  program.Window( 2 )->popMenuFreeClick();
  EXPECT_FALSE( ScopePoint( 1 ).second );
  EXPECT_FALSE( ScopePoint( 2 ).second );
  Click( 2, QPoint( 70, 210 ) );
  EXPECT_TRUE( ScopePoint( 1 ).second );
  EXPECT_TRUE( ScopePoint( 2 ).second );

  // each window's own tool decides: window 1 panning leaves window 2's stamps alone,
  // and window 2 panning stamps nothing
  program.Window( 1 )->Button( "bbtnPan" )->click();
  const QgsPointXY stamped = Viewer( 2 )->ScreenToMap( QPoint( 150, 150 ) );
  Click( 2, QPoint( 150, 150 ) );
  ExpectNear( ScopePoint( 1 ).first, stamped, 1e-6 );
  program.Window( 2 )->Button( "bbtnPan" )->click();
  Click( 2, QPoint( 40, 40 ) );
  ExpectNear( ScopePoint( 1 ).first, stamped, 1e-6 );
  const QgsPointXY kept = ScopePoint( 1 ).first;

  // with one window empty nothing happens
  program.Window( 1 )->Button( "bbtnCheckPlace" )->click();
  Viewer( 2 )->Clear();
  Click( 1, QPoint( 150, 150 ) );
  ExpectNear( ScopePoint( 1 ).first, kept, 1e-9 );
}

TEST( Sync, ScopeMarkerFollowsTheOptions )
{
  ProgramFixture program;
  program.WriteSettings( "[作業環境]\r\nスコープの形状=1\r\nスコープの色=300:0:0\r\nスコープの透過率=150\r\nスコープサイズ=200\r\n" );
  program.Start( { DemoPath( "old.ttkproject" ) } );
  QgsVectorLayer *scope = Scope( 1 );
  ASSERT_NE( scope, nullptr );
  EXPECT_DOUBLE_EQ( scope->opacity(), 1.0 );
  QgsRenderContext context;
  auto *marker = dynamic_cast<QgsSimpleMarkerSymbolLayer *>( scope->renderer()->symbols( context ).first()->symbolLayer( 0 ) );
  EXPECT_EQ( marker->shape(), QgsSimpleMarkerSymbolLayerBase::Square );
  EXPECT_EQ( marker->color(), QColor( 44, 0, 0 ) ); // the low byte of 300
  EXPECT_EQ( marker->sizeUnit(), QgsUnitTypes::RenderPoints );
  EXPECT_DOUBLE_EQ( marker->size(), 10 ); // 200 twips are 10 points
  ExpectNear( ScopePoint( 1 ).first, Viewer( 1 )->Center(), 1e-6 );

  // a colour text that does not convert stops after the overlay layer
  Forms().settings->Control<QLineEdit>( "editScopeColor" )->setText( "255:0" );
  program.Dialogs().files.enqueue( DemoPath( "new.ttkproject" ) );
  Forms().main->findChild<QAction *>( "N21" )->trigger(); // the menu reports errors in a box
  ASSERT_EQ( program.Dialogs().messages.size(), 1 );
  EXPECT_NE( Viewer( 2 )->Get( "_SelectMulti_Buffers" ), nullptr );
  EXPECT_EQ( Viewer( 2 )->Get( "_Generate_Scope" ), nullptr );
  EXPECT_EQ( program.Window( 2 )->Caption(), "GISウィンドウ2" ) << "the title rule did not run after the failure";

  // a stamp still reaches the window that has a marker
  program.Window( 1 )->Button( "bbtnCheckPlace" )->click();
  Click( 1, QPoint( 100, 100 ) );
  ExpectNear( ScopePoint( 1 ).first, Viewer( 1 )->ScreenToMap( QPoint( 100, 100 ) ), 1e-6 );
}

TEST( Sync, ConfirmedScopeOptionsRestyleBothMarkersAtOnce )
{
  DemoProgram program;
  TfrmSettings *settings = Forms().settings;
  auto *color = settings->Control<QLineEdit>( "editScopeColor" );
  color->setFocus();
  color->selectAll();
  QTest::keyClicks( color, "0:0:255" );
  QTest::keyClick( color, Qt::Key_Return );
  auto *size = settings->Control<QLineEdit>( "editScopeSize" );
  size->selectAll();
  QTest::keyClicks( size, "-30" );
  QTest::keyClick( size, Qt::Key_Return );
  for ( int n = 1; n <= 2; ++n )
  {
    QgsRenderContext context;
    auto *marker = dynamic_cast<QgsSimpleMarkerSymbolLayer *>( Scope( n )->renderer()->symbols( context ).first()->symbolLayer( 0 ) );
    ASSERT_NE( marker, nullptr );
    EXPECT_EQ( marker->color(), QColor( 0, 0, 255 ) ) << n;
    EXPECT_EQ( marker->size(), 30 ) << n;
  }
}

TEST( Sync, BothScopeMarkersStartOnTheSameGround )
{
  DemoProgram program( DemoPath( "new_geographic.ttkproject" ) );
  const QgsPointXY first = ScopePoint( 1 ).first;
  const QgsPointXY second = ScopePoint( 2 ).first;
  // window 1's marker in degrees, and 1e-6 degrees are about 0.1 m
  ExpectNear( TransformPoint( Viewer( 1 ), Viewer( 2 ), first ), second, 1e-6 );
  EXPECT_TRUE( ScopePoint( 2 ).second );
}

TEST( Sync, AWindowInDegreesShowsTheTrueScale )
{
  DemoProgram program( DemoPath( "new_geographic.ttkproject" ) );
  Activate( 1 );
  Viewer( 1 )->SetScaleAsText( "1:2500" );
  ASSERT_TRUE( WaitUntilDrawn() );
  // window 2 follows with the same ground per pixel: so its scale is the same, not a
  // quarter off as the engine's estimate of a degree would have it
  EXPECT_NEAR( Viewer( 2 )->Scale() / Viewer( 1 )->Scale(), 1.0, 0.02 ) << Viewer( 2 )->ScaleAsText().toStdString();
  // and a scale chosen in it gives the ground of that scale: a degree of longitude on
  // the GRS80 ellipsoid at the view's latitude
  Activate( 2 );
  Viewer( 2 )->SetScaleAsText( "1:2500" );
  ASSERT_TRUE( WaitUntilDrawn() );
  EXPECT_NEAR( Viewer( 2 )->Scale(), 1 / 2500.0, 1 / 2500.0 * 1e-3 );
  const QgsRectangle view = Viewer( 2 )->VisibleExtent();
  const double latitude = view.center().y() * M_PI / 180;
  const double degree = M_PI / 180 * 6378137 * std::cos( latitude ) / std::sqrt( 1 - 0.00669438 * std::sin( latitude ) * std::sin( latitude ) );
  const double metersPerPixel = view.width() * degree / Viewer( 2 )->Canvas()->mapSettings().outputSize().width();
  const double dpi = Viewer( 2 )->Canvas()->mapSettings().outputDpi();
  EXPECT_NEAR( metersPerPixel / ( 2500 * 0.0254 / dpi ), 1.0, 0.005 );
}

TEST( Sync, SingleSelectShowsTheShape )
{
  DemoProgram program;
  MapWindow *window = program.Window( 1 );
  MapViewer *viewer = Viewer( 1 );
  auto *buildings = qobject_cast<QgsVectorLayer *>( viewer->Get( "建物" ) );
  ASSERT_NE( buildings, nullptr );
  viewer->SetScaleAsText( "1:1000" );
  // a building in the middle of the view
  const auto shape = FirstShape( buildings, viewer->VisibleExtent().buffered( -viewer->VisibleExtent().width() / 4 ), QString(), viewer->Frame() );
  ASSERT_TRUE( shape.has_value() );
  viewer->SetCenter( shape->geometry().pointOnSurface().asPoint() );
  ASSERT_TRUE( WaitUntilDrawn() );
  const QPoint pixel = viewer->MapToScreen( shape->geometry().pointOnSurface().asPoint() );

  window->Button( "bbtnSelectSingle" )->click();
  Click( 1, pixel );
  EXPECT_EQ( window->editLayerName->text(), "建物" );
  EXPECT_EQ( window->editLayerUID->text(), QString::number( shape->id() ) );
  EXPECT_EQ( buildings->selectedFeatureIds(), QgsFeatureIds() << shape->id() );
  EXPECT_EQ( window->StringGrid1->RowCount(), 1 + buildings->fields().count() );
  EXPECT_EQ( window->StringGrid1->Cell( 0, 1 ), buildings->fields().at( 0 ).name() );
  EXPECT_EQ( window->StringGrid2->ColWidth( 0 ), 100 );
  EXPECT_EQ( window->StringGrid2->ColWidth( 1 ), 50 );

  // a second click elsewhere leaves one selected shape per layer
  const auto other = FirstShape( buildings, viewer->VisibleExtent(), QStringLiteral( "GIS_UID<>%1" ).arg( shape->id() ), viewer->Frame() );
  ASSERT_TRUE( other.has_value() );
  Click( 1, viewer->MapToScreen( other->geometry().pointOnSurface().asPoint() ) );
  EXPECT_EQ( buildings->selectedFeatureCount(), 1 );

  // a basemap shape is ignored
  SetBasemap( buildings, true );
  window->editLayerName->clear();
  Click( 1, pixel );
  EXPECT_EQ( window->editLayerName->text(), "" );
  EXPECT_EQ( buildings->selectedFeatureIds(), QgsFeatureIds() << other->id() );

  // the free-select button and "解除(&K)" clear selection, grid and edits
  window->popMenuFreeClick();
  EXPECT_EQ( buildings->selectedFeatureCount(), 0 );
  EXPECT_EQ( window->StringGrid1->RowCount(), 2 );
  EXPECT_EQ( window->editLayerUID->text(), "" );
}

TEST( Sync, PrintRectangleWritesTheFields )
{
  DemoProgram program;
  TfrmPrint *print = Forms().print;
  program.Window( 2 )->bbtnPrintClick();
  EXPECT_EQ( print->Called_from, "GIS2" );
  EXPECT_EQ( print->editXmin->text(), "" );
  print->bbtnSelectByMouseDragClick();
  EXPECT_EQ( program.Window( 2 )->Tools()->ActionMode(), "PRINTAREA_SELECT_RECTANGLE_2" );
  EXPECT_NE( program.Window( 1 )->Tools()->ActionMode(), "PRINTAREA_SELECT_RECTANGLE_1" );

  const auto fields = [print] { return QStringList { print->editXmin->text(), print->editYmin->text(), print->editXmax->text(), print->editYmax->text() }; };
  const auto expected = []( const QPoint &a, const QPoint &b ) {
    const QgsPointXY p = Viewer( 2 )->ScreenToMap( a );
    const QgsPointXY q = Viewer( 2 )->ScreenToMap( b );
    return QStringList { QString::asprintf( "%.3f", std::min( p.x(), q.x() ) ), QString::asprintf( "%.3f", std::min( p.y(), q.y() ) ),
                         QString::asprintf( "%.3f", std::max( p.x(), q.x() ) ), QString::asprintf( "%.3f", std::max( p.y(), q.y() ) ) };
  };
  const QPoint a( 200, 150 );
  const QPoint b( 80, 260 );
  Click( 2, a );
  EXPECT_EQ( program.Window( 2 )->operation_count, 1 );
  EXPECT_EQ( fields(), ( QStringList { "", "", "", "" } ) ) << "a point is no rectangle yet";
  Move( 2, b );
  EXPECT_EQ( program.Window( 2 )->oldPos2, b );
  EXPECT_EQ( fields(), expected( a, b ) );

  // a move over window 1, not in print-rectangle mode, changes nothing
  Move( 1, QPoint( 5, 5 ) );
  EXPECT_EQ( fields(), expected( a, b ) );

  // the second click ends the rectangle at its corner, not at a point
  const QPoint c( 30, 40 );
  Click( 2, c );
  EXPECT_EQ( program.Window( 2 )->operation_count, 0 );
  EXPECT_EQ( fields(), expected( a, c ) );
  Move( 2, b );
  EXPECT_EQ( fields(), expected( a, c ) ) << "ended: moves leave the fields";
  EXPECT_EQ( program.Window( 2 )->PrintArea().toString( 3 ), QgsRectangle( Viewer( 2 )->ScreenToMap( a ), Viewer( 2 )->ScreenToMap( c ) ).toString( 3 ) )
    << "the window shows what prints";
}

TEST( Sync, DifferentCoordinateSystemsShowTheSameGround )
{
  DemoProgram program( DemoPath( "new_geographic.ttkproject" ) );
  ASSERT_EQ( Viewer( 2 )->Frame().crs.authid(), "EPSG:6668" );
  Activate( 1 );
  Viewer( 1 )->SetScaleAsText( "1:5000" );
  Pan( 1 );
  const QgsCoordinateTransform toPlane( Viewer( 2 )->Frame().crs, Viewer( 1 )->Frame().crs, Viewer( 1 )->Frame().context );
  const QgsPointXY otherCentre = toPlane.transform( Viewer( 2 )->Center() );
  ExpectNear( otherCentre, Viewer( 1 )->Center(), 0.5 ); // metres
  EXPECT_TRUE( toPlane.transformBoundingBox( Viewer( 2 )->VisibleExtent() ).contains( Viewer( 1 )->VisibleExtent().buffered( -2 ) ) );

  // the follower's figures are in its own degrees, not in the leader's metres
  EXPECT_EQ( program.Window( 2 )->StatusBar1->PanelText( 1 ), MapWindow::ZoomStatusText( Viewer( 2 ) ) );
  EXPECT_NE( MapWindow::ZoomStatusText( Viewer( 2 ) ), MapWindow::ZoomStatusText( Viewer( 1 ) ) );

  program.Window( 1 )->Button( "bbtnCheckPlace" )->click();
  const QPoint pixel( 150, 120 );
  const QgsPointXY ground = Viewer( 1 )->ScreenToMap( pixel );
  Click( 1, pixel );
  ExpectNear( ScopePoint( 1 ).first, ground, 1e-6 );
  ExpectNear( toPlane.transform( ScopePoint( 2 ).first ), ground, 0.01 );
}

TEST( Sync, ALayerTickedInTheOtherWindowMovesNeitherWindow )
{
  // a view pushed through another system comes back wider, as a box around a curved edge
  DemoProgram program( DemoPath( "new_geographic.ttkproject" ) );
  Activate( 1 );
  Viewer( 1 )->SetScaleAsText( "1:2500" );
  Pan( 1 );
  const QgsRectangle first = Viewer( 1 )->VisibleExtent();
  const QgsRectangle second = Viewer( 2 )->VisibleExtent();
  // window 2 takes the lead and redraws without a change of its view
  Activate( 2 );
  QgsMapLayer *layer = Viewer( 2 )->Get( "建物" );
  ASSERT_NE( layer, nullptr );
  Viewer( 2 )->Project()->layerTreeRoot()->findLayer( layer )->setItemVisibilityChecked( false );
  ASSERT_TRUE( WaitUntilDrawn() );
  EXPECT_EQ( Viewer( 1 )->VisibleExtent(), first ) << "window 1 is not re-fitted to window 2's wider view";
  EXPECT_EQ( Viewer( 2 )->VisibleExtent(), second );
  // a move of window 2 still takes window 1 along
  const QgsPointXY before = Viewer( 1 )->Center();
  Pan( 2 );
  EXPECT_GT( Viewer( 1 )->Center().distance( before ), first.width() / 10 );
}

TEST( Sync, ANoOpViewChangeOfTheActiveWindowBringsADriftedOtherBack )
{
  DemoProgram program;
  Activate( 1 );
  program.Window( 1 )->bbtnFullExtentClick();
  ASSERT_TRUE( WaitUntilDrawn() );
  // window 2 drifts while window 1 stays active: its own update pushes nothing back
  Viewer( 2 )->SetScaleAsText( "1:500" );
  ASSERT_TRUE( WaitUntilDrawn() );
  ASSERT_FALSE( Viewer( 2 )->VisibleExtent().contains( Viewer( 1 )->VisibleExtent() ) );
  // "全体" once more: window 1 does not change, yet window 2 follows it again
  program.Window( 1 )->bbtnFullExtentClick();
  ASSERT_TRUE( WaitUntilDrawn() );
  ExpectNear( Viewer( 2 )->Center(), Viewer( 1 )->Center(), Viewer( 1 )->VisibleExtent().width() * 1e-3 );
}

TEST( Sync, TheStoppingClickRedrawsTheRectangleAtOnce )
{
  DemoProgram program;
  MapWindow *window = program.Window( 1 );
  window->bbtnPrintClick();
  Forms().print->bbtnSelectByMouseDragClick();
  Click( 1, QPoint( 40, 40 ) );
  Move( 1, QPoint( 200, 160 ) );
  QApplication::processEvents();
  int paints = 0;
  QObject::connect( Viewer( 1 ), &MapViewer::paintExtra, [&paints] { ++paints; } );
  Click( 1, QPoint( 200, 160 ) );
  ASSERT_EQ( window->operation_count, 0 );
  for ( int i = 0; i < 5; ++i )
    QApplication::processEvents();
  EXPECT_GT( paints, 0 ) << "the view repaints the ended rectangle";
}

TEST( Sync, AProjectLayerNamedLikeAWorkingLayerOpensAndKeepsItsShapes )
{
  QTemporaryDir dir;
  auto own = MakeLayer( "_Generate_Scope", "Point", { "Point(-5400 -35850)", "Point(-5300 -35800)" } );
  WriteVector( own.get(), dir.filePath( "scope.shp" ), "ESRI Shapefile" );
  QFile file( dir.filePath( "clash.ttkproject" ) );
  ASSERT_TRUE( file.open( QIODevice::WriteOnly ) );
  file.write( "[project]\nformat=orvanta-project 1\ncrs=EPSG:6677\n\n[layer]\nname=_Generate_Scope\nsource=scope.shp\n" );
  file.close();

  ProgramFixture program;
  program.Start( { DemoPath( "old.ttkproject" ), file.fileName() } );
  EXPECT_TRUE( program.Dialogs().messages.isEmpty() ) << program.Dialogs().Texts().join( "\n" ).toStdString();
  const QStringList names = LayerNames( *Viewer( 2 ) );
  EXPECT_TRUE( names.contains( "_Generate_Scope" ) && names.contains( "_Generate_Scope_2" ) ) << names.join( "," ).toStdString();

  // the stamp moves the working layer's marker, never a shape of the project
  Activate( 1 );
  program.Window( 1 )->Button( "bbtnCheckPlace" )->click();
  Click( 1, QPoint( 100, 100 ) );
  auto *projectLayer = qobject_cast<QgsVectorLayer *>( Viewer( 2 )->Get( "_Generate_Scope" ) );
  ASSERT_NE( projectLayer, nullptr );
  EXPECT_EQ( projectLayer->featureCount(), 2 );
  QStringList points;
  for ( QgsFeatureIterator it = projectLayer->getFeatures(); ; )
  {
    QgsFeature feature;
    if ( !it.nextFeature( feature ) )
      break;
    points << feature.geometry().asWkt( 0 );
  }
  EXPECT_EQ( points, ( QStringList { "Point (-5400 -35850)", "Point (-5300 -35800)" } ) );
  auto *working = qobject_cast<QgsVectorLayer *>( Viewer( 2 )->Get( "_Generate_Scope_2" ) );
  ASSERT_NE( working, nullptr );
  ExpectNear( ShapeByUid( working, LastUid( working ) )->geometry().asPoint(), Viewer( 1 )->ScreenToMap( QPoint( 100, 100 ) ), 1e-6 );
}
