// Start-up, main frame and map windows, driven like a person would.

#include "widgets/forms.h"
#include "app/main_window.h"
#include "mapwin/check_place_dock.h"
#include "widgets/progress_window.h"
#include "widgets/status_panels.h"
#include "app/version_dialog.h"
#include "widgets/elided_label.h"
#include "widgets/modal_keeper.h"
#include "kit/map_legend.h"
#include "kit/map_viewer.h"
#include "kit/project_file.h"
#include "mapwin/map_window.h"
#include "mapwin/window_tools.h"
#include "mapwin/shared_state.h"
#include "settings/settings_dialog.h"
#include "support/fixtures.h"
#include "support/program_fixture.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <qgsmapcanvas.h>
#include <qgsvectorlayer.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTest>
#include <QWindow>

namespace
{
// A folder with a shapefile, a project of it, a text file and a broken shapefile.
struct ProjectFiles
{
    // Deletes the folder and its files when the struct goes. The tests declare ProjectFiles before
    // ProgramFixture, so the program is destroyed first and the files outlast it.
    QTemporaryDir dir;
    QString project;
    QString project2;
    QString shapefile;
    QString text;
    QString broken;

    // Writes real files, since the tests pass paths to the program. The shapefile comes first
    // because the projects refer to it.
    ProjectFiles()
    {
      auto parcels = MakeLayer( "parcels", "Polygon", { "Polygon((0 0, 1000 0, 1000 600, 0 600, 0 0))", "Polygon((200 200, 400 200, 400 400, 200 400, 200 200))" } );
      shapefile = dir.filePath( "parcels.shp" );
      WriteVector( parcels.get(), shapefile, "ESRI Shapefile" );
      ProjectDescription description;
      description.crs = QgsCoordinateReferenceSystem( "EPSG:6677" );
      ProjectLayerEntry entry;
      entry.name = "筆界";
      // Relative to the project's own folder, so the project opens wherever the temporary folder
      // happens to be.
      entry.source = "parcels.shp";
      description.layers = { entry };
      project = dir.filePath( "市街地.ttkproject" );
      WriteProjectFile( project, description );
      // The same description as the first project, so the two differ by caption and not by layers.
      // The extra dot in the name checks that just the last extension is cut: "a.b.ttkgp" becomes
      // "a.b".
      project2 = dir.filePath( "a.b.ttkgp" );
      WriteProjectFile( project2, description );
      text = dir.filePath( "notes.txt" );
      QFile file( text );
      file.open( QIODevice::WriteOnly );
      file.write( "not a map" );
      file.close();
      // The extension is right and the content is not, so the file is accepted as a project and
      // fails on reading.
      broken = dir.filePath( "broken.ttkproject" );
      QFile bad( broken );
      bad.open( QIODevice::WriteOnly );
      bad.write( "[nothing]\n" );
    }
};

// A map window sits inside its QMdiSubWindow. Position, size and activation belong to that outer
// frame, so the tiling tests need it and not the window itself.
QMdiSubWindow *Frame( MapWindow *window )
{
  return qobject_cast<QMdiSubWindow *>( window->parentWidget() );
}

// Names come in layer order, and the tests compare whole lists, so a missing, extra or moved layer
// fails.
QStringList LayerNames( MapWindow *window )
{
  return LayerNames( *window->Viewer() );
}
} // namespace

TEST( Shell, StartUpWithNoOneOrTwoProjects )
{
  ProjectFiles files;
  // The two flags tell which windows should hold a map after starting with these arguments.
  struct Case
  {
      QStringList arguments;
      bool window1;
      bool window2;
  };
  // The last case matters most: a missing first file must not move the second project into window
  // 1. Each argument keeps its own window.
  const Case cases[] = {
    { {}, false, false },
    { { files.project }, true, false },
    { { files.project, files.project2 }, true, true },
    { { files.dir.filePath( "missing.ttkproject" ), files.project2 }, false, true },
  };
  for ( const Case &c : cases )
  {
    SCOPED_TRACE( c.arguments.join( " " ).toStdString() );
    // Made inside the loop, so each case gets a program of its own and nothing loaded by one case
    // is seen by the next.
    ProgramFixture program;
    program.Start( c.arguments );
    EXPECT_EQ( Forms().main->windowTitle(), "GIS Orvanta Synchronize" );
    EXPECT_EQ( Forms().main->MdiArea()->subWindowList().size(), 2 );
    EXPECT_EQ( !program.Window( 1 )->Viewer()->IsEmpty(), c.window1 );
    EXPECT_EQ( !program.Window( 2 )->Viewer()->IsEmpty(), c.window2 );
    EXPECT_FALSE( Forms().progress->isVisible() ) << "the progress window stayed up";
    // The loading count has to be back at 0 and the status panel empty after Start(), also when a
    // file was missing.
    EXPECT_EQ( Shared().commandLineLoading, 0 );
    EXPECT_EQ( Forms().main->StatusBar1()->PanelText( 3 ), "" );
    if ( c.window1 )
    {
      // the project's layers, then the working layers
      EXPECT_EQ( LayerNames( program.Window( 1 ) ), ( QStringList { "筆界", "_SelectMulti_Buffers", "_Generate_Scope" } ) );
      EXPECT_EQ( program.Window( 1 )->Caption(), "市街地" );
    }
    else
      EXPECT_EQ( program.Window( 1 )->Caption(), "GISウィンドウ1" );
    if ( c.window2 )
    {
      EXPECT_EQ( program.Window( 2 )->Caption(), "a.b" );
      // The progress window is hidden by now, but its labels still hold the last texts. They show
      // that project 2 was the last one loaded and that its single layer was counted as 1 of 1.
      EXPECT_EQ( Forms().progress->labelTitle->text(), "プロジェクト２を読込中" );
      EXPECT_EQ( Forms().progress->labelMessage->text(), "1 / 1" );
    }
    else
      EXPECT_EQ( program.Window( 2 )->Caption(), "GISウィンドウ2" );
  }
}

// Follows one program through both tilings, a resize and the docked list. The steps build on each
// other: the sizes after the resize are used for the second tiling, and that tiling must still
// hold when the list appears.
TEST( Shell, TilingBothWaysAndAfterResize )
{
  ProgramFixture program;
  program.Start();
  TfrmMain *main = Forms().main;
  QMdiSubWindow *first = Frame( program.Window( 1 ) );
  QMdiSubWindow *second = Frame( program.Window( 2 ) );
  const QSize area = main->MdiArea()->viewport()->size();

  main->S1Click();
  // The halves come from integer division. For an area 601 high, the first window is 300 high and
  // the second starts at 300.
  EXPECT_EQ( first->geometry(), QRect( 0, 0, area.width(), area.height() / 2 ) );
  EXPECT_EQ( second->geometry().top(), area.height() / 2 );
  EXPECT_EQ( second->geometry().width(), area.width() );
  EXPECT_EQ( main->MdiArea()->activeSubWindow(), first );

  main->resize( main->width() - 200, main->height() - 100 );
  // Lets the new size reach the MDI area before it is measured. No menu entry is chosen again, so
  // the tiling must follow the resize by itself.
  QApplication::processEvents();
  const QSize smaller = main->MdiArea()->viewport()->size();
  EXPECT_EQ( first->geometry(), QRect( 0, 0, smaller.width(), smaller.height() / 2 ) );

  // Window 2 is made active first. Otherwise window 1 would already be in front and the check that
  // V1Click() activates it would prove nothing.
  main->MdiArea()->setActiveSubWindow( second );
  main->V1Click();
  EXPECT_EQ( first->geometry(), QRect( 0, 0, smaller.width() / 2, smaller.height() ) );
  EXPECT_EQ( second->geometry().left(), smaller.width() / 2 );
  EXPECT_EQ( second->geometry().height(), smaller.height() );
  EXPECT_EQ( main->MdiArea()->activeSubWindow(), first ) << "window 1 comes to the front";
  EXPECT_EQ( Shared().activeWindowIndex, 1 );

  // the check-place list docked below takes its height from both windows
  main->resize( 1000, 700 );
  QApplication::processEvents();
  const QSize without = main->MdiArea()->viewport()->size();
  main->MdiArea()->setActiveSubWindow( second );
  main->findChild<QAction *>( "CheckPlaces1" )->trigger();
  QApplication::processEvents();
  // The main window must have kept its size. Only then does the lost height come from the docked
  // list, and not from a window that grew or shrank.
  ASSERT_EQ( main->size(), QSize( 1000, 700 ) );
  const QSize withList = main->MdiArea()->viewport()->size();
  ASSERT_LT( withList.height(), without.height() );
  // Still side by side: the tiling chosen last is applied to the smaller area.
  EXPECT_EQ( first->geometry(), QRect( 0, 0, withList.width() / 2, withList.height() ) );
  EXPECT_EQ( second->geometry().height(), withList.height() );
  EXPECT_EQ( main->MdiArea()->activeSubWindow(), second ) << "the active window stays";
}

TEST( Shell, ActivationSetsIndexAndPanel )
{
  ProgramFixture program;
  program.Start();
  // Going to window 2 and then back makes the second step a real change of the active window, so
  // its panel text has to be written anew.
  Forms().main->MdiArea()->setActiveSubWindow( Frame( program.Window( 2 ) ) );
  EXPECT_EQ( Shared().activeWindowIndex, 2 );
  EXPECT_EQ( Forms().main->StatusBar1()->PanelText( 4 ), "ｱｸﾃｨﾌﾞｳｨﾝﾄﾞｳ:2" );
  Forms().main->MdiArea()->setActiveSubWindow( Frame( program.Window( 1 ) ) );
  EXPECT_EQ( Forms().main->StatusBar1()->PanelText( 4 ), "ｱｸﾃｨﾌﾞｳｨﾝﾄﾞｳ:1" );
}

TEST( Shell, OpenProjectFromTheMenu )
{
  ProjectFiles files;
  ProgramFixture program;
  program.Start();
  // An empty answer stands for Cancel in the scripted dialogs.
  program.Dialogs().files.enqueue( std::nullopt ); // cancelled: nothing changes
  Forms().main->N21Click();
  EXPECT_TRUE( program.Window( 2 )->Viewer()->IsEmpty() );

  program.Dialogs().files.enqueue( files.project );
  Forms().main->N21Click();
  EXPECT_EQ( LayerNames( program.Window( 2 ) ), ( QStringList { "筆界", "_SelectMulti_Buffers", "_Generate_Scope" } ) );
  EXPECT_EQ( program.Window( 2 )->Caption(), "市街地" );
  EXPECT_EQ( Shared().Window( 2 ).projectPath, files.project );
  // QGIS projects are offered beside the program's own project files.
  EXPECT_TRUE( Forms().main->ProjectFileFilter().contains( "*.qgs" ) );

  // a project that fails to open leaves the window as it was
  program.Dialogs().files.enqueue( files.broken );
  // Triggers the menu action by its name instead of calling N21Click(), so the connection between
  // the two is checked as well.
  Forms().main->findChild<QAction *>( "N21" )->trigger();
  EXPECT_EQ( program.Dialogs().messages.size(), 1 );
  // Layers, caption and stored path are checked together, because a failed open that changed just
  // one of them would leave the window contradicting itself.
  EXPECT_EQ( LayerNames( program.Window( 2 ) ), ( QStringList { "筆界", "_SelectMulti_Buffers", "_Generate_Scope" } ) );
  EXPECT_EQ( program.Window( 2 )->Caption(), "市街地" );
  EXPECT_EQ( Shared().Window( 2 ).projectPath, files.project );
}

// Uses one fixture over two starts. The first run picks a project file, and the second must offer
// that file's folder although the memory of it was cleared in between.
TEST( Shell, FileDialogsStartWhereTheirKindWasLastUsedAcrossARestart )
{
  ProjectFiles files;
  ProgramFixture program;
  program.Start();
  ScriptedDialogs &dialogs = program.Dialogs();
  dialogs.files.enqueue( files.project );
  Forms().main->N21Click();
  ASSERT_EQ( dialogs.fileStarts.size(), 1 );
  EXPECT_NE( QDir( dialogs.fileStarts.first() ), QDir( program.Folder() ) ) << "not the program's folder";
  EXPECT_TRUE( QFileInfo( dialogs.fileStarts.first() ).isDir() );
  const QString projectFolder = QFileInfo( files.project ).absolutePath();
  EXPECT_EQ( StartFolder( FileKind::Projects ), projectFolder );
  // Choosing a project moved the start folder for projects alone. The check-place CSV kind still
  // begins where the first dialog did.
  EXPECT_EQ( StartFolder( FileKind::CheckPlaceCsv ), dialogs.fileStarts.first() ) << "each kind has its own";
  program.End();

  // The recent folders are kept for the whole process and would survive End(). Emptying them
  // forces the second start to take them from the settings file.
  SetRecentFolders( {} );
  program.Start();
  program.Dialogs().files.enqueue( std::nullopt );
  Forms().main->N11Click();
  // Two, because the fixture's record of dialogs carries on over the restart.
  ASSERT_EQ( program.Dialogs().fileStarts.size(), 2 );
  EXPECT_EQ( program.Dialogs().fileStarts.last(), projectFolder ) << "kept in the settings";
  // Cleared again so that tests running later in this process do not inherit the folder.
  SetRecentFolders( {} );
}

// Each drop works on what the one before left behind, so the order counts: project, shapefile,
// text file, broken project, then two good projects.
TEST( Shell, DroppedFiles )
{
  ProjectFiles files;
  ProgramFixture program;
  program.Start();
  MapWindow *window = program.Window( 1 );

  // shapefile, text, project: the project wins with its working layers
  window->HandleDroppedFiles( { files.shapefile, files.text, files.project } );
  EXPECT_EQ( LayerNames( window ), ( QStringList { "筆界", "_SelectMulti_Buffers", "_Generate_Scope" } ) );
  EXPECT_EQ( window->Caption(), "市街地" );
  EXPECT_EQ( Shared().Window( 1 ).projectPath, files.project );

  // a shapefile alone replaces the content without working layers
  window->HandleDroppedFiles( { files.shapefile } );
  EXPECT_EQ( LayerNames( window ), QStringList { "parcels" } );

  EXPECT_EQ( Shared().Window( 1 ).projectPath, files.shapefile );
  // Kept for the failing drop below, which must leave the title as it is now.
  const QString caption = window->Caption();

  // only a text file: nothing opens, and the window keeps its path
  window->HandleDroppedFiles( { files.text } );
  EXPECT_EQ( LayerNames( window ), QStringList { "parcels" } );
  EXPECT_EQ( Shared().Window( 1 ).projectPath, files.shapefile );
  EXPECT_TRUE( program.Dialogs().messages.isEmpty() );

  // an unreadable project: the error box, and the program goes on with the old project,
  // its path and its title
  window->HandleDroppedFiles( { files.broken, files.project } );
  // the fixed text first, then why
  ASSERT_EQ( program.Dialogs().messages.size(), 1 );
  // section() counts lines from 0: this takes the first line, and the next check takes everything
  // from the third on.
  EXPECT_EQ( program.Dialogs().messages.first().text.section( '\n', 0, 0 ), files.broken + "の読み込み時にエラーが発生" );
  EXPECT_GT( program.Dialogs().messages.first().text.section( '\n', 2 ).size(), 0 ) << "the reason follows";
  EXPECT_EQ( LayerNames( window ), QStringList { "parcels" } );
  EXPECT_EQ( Shared().Window( 1 ).projectPath, files.shapefile );
  // The path is held in two places, and both must still name the shapefile after the failure.
  EXPECT_EQ( Shared().Window( 1 ).setting.CURR_PROJECTFILEPATH, files.shapefile );
  EXPECT_EQ( window->Caption(), caption );
  window->HandleDroppedFiles( { files.project2, files.project } );
  EXPECT_EQ( window->Caption(), "a.b" ) << "only the first project of a drop opens";
}

TEST( Shell, WheelZoomsAboutTheMousePoint )
{
  ProjectFiles files;
  ProgramFixture program;
  program.Start( { files.project } );
  MapViewer *viewer = program.Window( 1 )->Viewer();
  viewer->SetDelayedUpdate( 0 );
  QWidget *viewport = viewer->Canvas()->viewport();
  // Deliberately off the centre. At the middle of the view, zooming about the centre would pass as
  // well, and the test could not tell the two apart.
  const QPoint pixel( viewport->width() / 3, viewport->height() / 4 );
  const QgsPointXY before = viewer->ScreenToMap( pixel );
  const double zoom = viewer->Zoom();

  // Sends the event to the viewport as a real wheel would. One notch is 120, and a negative value
  // turns towards the user.
  const auto turn = [&]( int delta ) {
    QWheelEvent wheel( pixel, viewport->mapToGlobal( pixel ), QPoint(), QPoint( 0, delta ), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false );
    QApplication::sendEvent( viewport, &wheel );
  };
  turn( -120 ); // towards the user: enlarge by 1.20
  EXPECT_NEAR( viewer->Zoom(), zoom * 1.2, zoom * 1e-6 );
  const QgsPointXY after = viewer->ScreenToMap( pixel );
  EXPECT_NEAR( after.x(), before.x(), 1e-6 );
  EXPECT_NEAR( after.y(), before.y(), 1e-6 );
  turn( 120 ); // away: 0.80
  // One turn in and one out do not cancel: 1.2 × 0.8 leaves 0.96 of the first zoom.
  EXPECT_NEAR( viewer->Zoom(), zoom * 1.2 * 0.8, zoom * 1e-6 );

  // an unreadable factor reports the error and does not zoom
  Forms().settings->Control<QLineEdit>( "editRateZoomin" )->setText( "abc" );
  turn( -120 );
  EXPECT_NEAR( viewer->Zoom(), zoom * 1.2 * 0.8, zoom * 1e-6 );
  EXPECT_EQ( program.Dialogs().messages.size(), 1 );

  // over an empty window nothing happens
  MapViewer *empty = program.Window( 2 )->Viewer();
  // False tells the caller that no zoom took place.
  EXPECT_FALSE( program.Window( 2 )->WheelZoom( 1.2, empty->mapToGlobal( QPoint( 10, 10 ) ) ) );
}

TEST( Shell, ScaleMenuAndInputBox )
{
  ProjectFiles files;
  ProgramFixture program;
  program.Start( { files.project } );
  MapWindow *window = program.Window( 1 );
  MapViewer *viewer = window->Viewer();
  QMenu *scales = window->PopupMenuGISView->findChild<QMenu *>( "S1" );
  ASSERT_NE( scales, nullptr );
  QStringList captions;
  for ( QAction *action : scales->actions() )
    captions << action->text();
  // The whole list in order, with the free input as the last entry.
  EXPECT_EQ( captions, ( QStringList { "1:100", "1:250", "1:500", "1:600", "1:1000", "1:2500", "1:5000", "1:10000", "1:25000", "1:50000", "1:100000",
                                       "入力して指定(&I)" } ) );

  window->PopupMenuGISView->findChild<QAction *>( "popMenuItem1_2500" )->trigger();
  EXPECT_EQ( viewer->ScaleAsText(), "1:2500" );

  program.Dialogs().inputs.enqueue( std::nullopt ); // Cancel keeps the scale
  window->PopupMenuGISView->findChild<QAction *>( "popMenuItemInput" )->trigger();
  EXPECT_EQ( viewer->ScaleAsText(), "1:2500" );
  // A fraction is understood too: "1/500" gives the scale 1:500.
  program.Dialogs().inputs.enqueue( QString( "1/500" ) );
  window->PopupMenuGISView->findChild<QAction *>( "popMenuItemInput" )->trigger();
  EXPECT_EQ( viewer->ScaleAsText(), "1:500" );
  // Text that is no scale must leave 1:500 in place and bring up one message, whereas the Cancel
  // above brought none.
  program.Dialogs().inputs.enqueue( QString( "縮尺" ) );
  window->PopupMenuGISView->findChild<QAction *>( "popMenuItemInput" )->trigger();
  EXPECT_EQ( viewer->ScaleAsText(), "1:500" );
  EXPECT_EQ( program.Dialogs().messages.size(), 1 ) << "an unreadable scale is reported";
}

TEST( Shell, ToolbarAndLegendPanel )
{
  ProjectFiles files;
  ProgramFixture program;
  program.Start( { files.project } );
  MapWindow *window = program.Window( 1 );
  MapViewer *viewer = window->Viewer();

  // the panel starts at the stored width 0, opens at 230 and collapses to a strip
  EXPECT_EQ( window->LegendPanelWidth(), 0 );
  window->Button( "bbtnLayerPanelChange" )->click();
  EXPECT_EQ( window->LegendPanelWidth(), 230 );
  // A second click leaves a strip 1 wide, not the 0 the window started with.
  window->Button( "bbtnLayerPanelChange" )->click();
  EXPECT_EQ( window->LegendPanelWidth(), 1 );

  const double zoom = viewer->Zoom();
  window->Button( "bbtnZoomin" )->click();
  // The buttons zoom by 2, not by the wheel's 1.20 and 0.80, so one click in and one out end at
  // the first zoom again.
  EXPECT_NEAR( viewer->Zoom(), zoom * 2, zoom * 1e-9 );
  window->Button( "bbtnZoomout" )->click();
  EXPECT_NEAR( viewer->Zoom(), zoom, zoom * 1e-9 );

  struct ModeCase
  {
      const char *button;
      MapViewer::ViewerMode mode;
  };
  // bbtnSelectSingle comes last on purpose, since the action mode checked after the loop is the
  // one it sets.
  for ( const ModeCase &c : { ModeCase { "bbtnAreazoomin", MapViewer::ViewerMode::Zoom }, ModeCase { "bbtnAreazoominEx", MapViewer::ViewerMode::ZoomEx },
                              ModeCase { "bbtnPan", MapViewer::ViewerMode::Drag }, ModeCase { "bbtnSelectSingle", MapViewer::ViewerMode::Select } } )
  {
    window->Button( c.button )->click();
    EXPECT_EQ( viewer->Mode(), c.mode ) << c.button;
  }
  EXPECT_EQ( program.Window( 1 )->Tools()->ActionMode(), "SINGLE_SELECT_1" );
  window->Button( "bbtnPan" )->click();
  EXPECT_EQ( program.Window( 1 )->Tools()->ActionMode(), "SINGLE_SELECT_1" ) << "panning keeps the action mode";
  program.Window( 2 )->Button( "bbtnCheckPlace" )->click();
  // The number at the end of the mode follows the window: window 1 gave SINGLE_SELECT_1 above, and
  // window 2 gives CHECK_PLACE_2.
  EXPECT_EQ( program.Window( 2 )->Tools()->ActionMode(), "CHECK_PLACE_2" );

  // the legend lists the project layer, not the working layers
  EXPECT_EQ( window->GIS_ControlLegendLayer->ListedNames(), QStringList { "筆界" } );

  // hints
  EXPECT_EQ( window->Button( "bbtnCheckPlace" )->toolTip(), "選択" );
  // The same button has a different hint in each window, so a hint table shared by both would fail
  // here.
  EXPECT_EQ( program.Window( 2 )->Button( "bbtnCheckPlace" )->toolTip(), "シンクロスタンプ" );
  EXPECT_EQ( program.Window( 2 )->Button( "bbtnAreazoomin" )->toolTip(), "" );
}

TEST( Shell, MouseMoveWritesCoordinatesAndZoom )
{
  ProjectFiles files;
  ProgramFixture program;
  program.Start( { files.project } );
  MapWindow *window = program.Window( 1 );
  const QPoint pixel( 40, 30 );
  QTest::mouseMove( window->Viewer()->Canvas()->viewport(), pixel );
  // Called directly with the same pixel, so the panel texts do not depend on the simulated move
  // being delivered.
  window->GISMouseMove( pixel );
  const QgsPointXY point = window->Viewer()->ScreenToMap( pixel );
  // The expected text is computed from the viewer for the same pixel. The coordinates have four
  // decimals.
  EXPECT_EQ( window->StatusBar1->PanelText( 0 ), QString::asprintf( "X : %.4f | Y : %.4f", point.x(), point.y() ) );
  EXPECT_EQ( window->StatusBar1->PanelText( 1 ), MapWindow::ZoomStatusText( window->Viewer() ) );
  EXPECT_TRUE( window->StatusBar1->PanelText( 1 ).endsWith( window->Viewer()->ScaleAsText() ) );

  // nothing for an empty window
  program.Window( 2 )->GISMouseMove( pixel );
  EXPECT_EQ( program.Window( 2 )->StatusBar1->PanelText( 0 ), "" );
}

TEST( Shell, CompactToolbarAndBusyBar )
{
  ProgramFixture program;
  // Only the button size is given, so the other settings stay at their defaults.
  program.WriteSettings( "[作業環境]\r\nビューイングボタンサイズ=1\r\n" );
  program.Start();
  for ( const char *name : { "bbtnSelectSingle", "bbtnZoomin", "bbtnZoomout", "bbtnAreazoomin", "bbtnAreazoominEx", "bbtnFullExtent", "bbtnPan", "bbtnSearch",
                             "bbtnPrint" } )
  {
    EXPECT_EQ( program.Window( 1 )->Button( name )->width(), 35 ) << name;
    EXPECT_EQ( program.Window( 1 )->Button( name )->text(), "" ) << name;
  }
  // bbtnCheckPlace is not in the list above and has a width of its own, 32 instead of 35.
  EXPECT_EQ( program.Window( 1 )->Button( "bbtnCheckPlace" )->width(), 32 );

  MapWindow *window = program.Window( 2 );
  // a window just wide enough for its buttons in one row, not for the bar beside them
  int row = 4;
  for ( QPushButton *button : window->PanelMenu->findChildren<QPushButton *>() )
    row += button->width();
  QWidget *frame = window->parentWidget();
  // The frame is resized, not the window inside it, so the frame's border has to be added. With
  // buttons of 300 in all, row is 304 and the inner width 364; a border of 10 then makes the frame
  // 374 wide.
  frame->resize( row + 60 + frame->width() - window->width(), frame->height() );
  QApplication::processEvents();
  // Position and map size are taken after the resize has been processed and before the bar shows,
  // so any later difference is the bar's doing.
  const QPoint zoomAt = window->Button( "bbtnZoomin" )->pos();
  const QSize mapSize = window->Viewer()->Canvas()->size();
  window->GISBusyEvent( 1, 4 );
  EXPECT_TRUE( window->ProgressBar1->isVisible() );
  QApplication::processEvents();
  EXPECT_EQ( window->Button( "bbtnZoomin" )->pos(), zoomAt ) << "the buttons keep their place";
  // nor does the map change size, which would make it draw again, and the bar show
  EXPECT_EQ( window->Viewer()->Canvas()->size(), mapSize );
  // Step 1 of 4 shows as 25 percent.
  EXPECT_EQ( window->ProgressBar1->value(), 25 );
  // Zero of zero marks the end of the work and hides the bar.
  window->GISBusyEvent( 0, 0 );
  EXPECT_FALSE( window->ProgressBar1->isVisible() );
}

TEST( Shell, AboutDialogShowsTheVersion )
{
  ProgramFixture program;
  program.Start();
  Forms().main->V2Click();
  // The dialog is kept in Forms(), where the second V2Click() must find it again.
  TfrmVersion *about = Forms().version;
  ASSERT_NE( about, nullptr );
  EXPECT_TRUE( about->isVisible() );
  EXPECT_EQ( about->lblVersion->text(), "Ver " ORVANTA_VERSION );
  Forms().main->V2Click();
  EXPECT_EQ( Forms().version, about ) << "showing twice makes no second dialog";

  // a long path keeps the dialog on the screen, shortened in the middle, whole on copy
  const QString path = "/home/" + QString( "とても長いフォルダ名/" ).repeated( 20 ) + "orvanta_sync.ini";
  about->ShowPlaces( path, "/opt/orvanta" );
  QApplication::processEvents();
  EXPECT_LE( about->width(), 800 );
  auto *label = about->findChild<ElidedLabel *>( "lblSettingsPlace" );
  ASSERT_NE( label, nullptr );
  EXPECT_TRUE( label->Elided() );
  EXPECT_EQ( label->toolTip(), "設定ファイル：" + path );
  // The label's first action copies its text. The clipboard must receive the full path and not the
  // shortened one on display.
  label->actions().first()->trigger();
  EXPECT_EQ( QApplication::clipboard()->text(), "設定ファイル：" + path );
}

TEST( Shell, EveryMenuHasUniqueAccelerators )
{
  ProgramFixture program;
  program.Start();
  // Takes in submenus at any depth. Should a menu be found from both the main window and a map
  // window, it is merely checked twice.
  QList<QMenu *> menus = Forms().main->findChildren<QMenu *>();
  for ( int n = 1; n <= 2; ++n )
    menus += program.Window( n )->findChildren<QMenu *>();
  // Guards against passing with nothing checked, should the menus not be found.
  ASSERT_GT( menus.size(), 5 );
  for ( QMenu *menu : menus )
  {
    // New for each menu, since the same letter may be used again in another one.
    QMap<QChar, QString> taken;
    for ( QAction *action : menu->actions() )
    {
      const QString text = action->text();
      const int amp = text.indexOf( '&' );
      // Separators, texts without an ampersand and an ampersand with nothing after it have no
      // accelerator to compare.
      if ( action->isSeparator() || amp < 0 || amp + 1 >= text.size() )
        continue;
      // Upper case, since accelerators ignore case: &s and &S in one menu would clash.
      const QChar key = text.at( amp + 1 ).toUpper();
      EXPECT_FALSE( taken.contains( key ) ) << menu->objectName().toStdString() << ": " << text.toStdString() << " and " << taken.value( key ).toStdString();
      taken.insert( key, text );
    }
  }
}

TEST( Shell, MainWindowPlacesItsAreasWithoutAnimationsOnAResize )
{
  // a resize under a message box crashed inside the layout's geometry animations
  ProgramFixture program;
  program.Start();
  TfrmMain *main = Forms().main;
  ASSERT_TRUE( QTest::qWaitForWindowExposed( main ) );
  // The docked list is shown so that the layout has more than the MDI area to place at each size.
  Forms().checkPlaces->show();
  for ( const QSize size : { QSize( 1141, 186 ), QSize( 1200, 900 ), QSize( 300, 120 ), QSize( 1264, 965 ) } )
  {
    main->resize( size );
    QApplication::processEvents();
    // Searches the main window's children at every depth. An animation still there after the
    // events ran would mean that the layout moves its areas step by step.
    EXPECT_TRUE( main->findChildren<QPropertyAnimation *>().isEmpty() ) << size.width() << "x" << size.height();
  }
}

TEST( Shell, ABlockedWindowThatBecomesActiveBringsTheModalBoxBack )
{
  // a window that stays on top, clicked while a box waits, was raised over the box
  ModalBoxKeeper keeper;
  QDialog search( nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint );
  search.show();
  ASSERT_TRUE( QTest::qWaitForWindowExposed( &search ) );
  QMessageBox box( QMessageBox::Warning, "GIS Orvanta Synchronize", "テスト", QMessageBox::Ok, &search );
  // Modal through show() and not exec(), so the test keeps control and can activate the other
  // window while the box waits.
  box.setWindowModality( Qt::ApplicationModal );
  box.show();
  ASSERT_TRUE( QTest::qWaitForWindowExposed( &box ) );
  // owned by the whole program and on top, not kept in its parent's layer
  EXPECT_EQ( box.windowHandle()->transientParent(), nullptr );
  EXPECT_TRUE( box.windowHandle()->flags() & Qt::WindowStaysOnTopHint );
  search.activateWindow();
  // The window system changes activation in its own time, so this polls for up to two seconds
  // instead of checking once.
  EXPECT_TRUE( QTest::qWaitFor( [&] { return QApplication::activeWindow() == &box; }, 2000 ) ) << QApplication::activeWindow();

  // minimised, it comes back: every other window waits for it
  box.setWindowState( Qt::WindowMinimized );
  EXPECT_TRUE( QTest::qWaitFor( [&] { return !box.isMinimized() && box.isVisible(); }, 2000 ) );

  // without a modal box, activation stays where it went
  box.hide();
  search.activateWindow();
  EXPECT_TRUE( QTest::qWaitFor( [&] { return QApplication::activeWindow() == &search; }, 2000 ) );
}
