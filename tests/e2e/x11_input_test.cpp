// Input as a real X server delivers it: events from the XTest extension travel the way a
// person's mouse does (wheel events propagate to parent widgets, a fast second click
// arrives as a double click), which events sent inside Qt do not. Run under Xvfb.

#include "app/main_window.h"
#include "kit/map_viewer.h"
#include "kit/vector_shapes.h"
#include "mapwin/map_window.h"
#include "mapwin/print_area_tool.h"
#include "mapwin/window_tools.h"
#include "mapwin/shared_state.h"
#include "review/diff_dialog.h"
#include "support/program_fixture.h"
#include "support/qt_printers.h"
#include "widgets/forms.h"
#include "widgets/string_grid.h"

#include <gtest/gtest.h>

#include <qgsmapcanvas.h>
#include <qgsvectorlayer.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// the X headers define words such as None and Status: last
#include "x11_support.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>


TEST( RealInput, OneWheelStepZoomsOnceUnderX11 )
{
  XDisplay x;
  ASSERT_NE( x.display, nullptr );
  X11Program program;
  MapViewer *viewer = program.Window( 1 )->Viewer();
  const double zoom = viewer->Zoom();
  Click( x.display, viewer, Centre( viewer ), 5 ); // towards the user: enlarge by 1.20
  Settle( 300 );
  EXPECT_NEAR( viewer->Zoom() / zoom, 1.2, 1e-6 );
}

TEST( RealInput, RightClickShowsTheProgramMenuInEveryModeUnderX11 )
{
  XDisplay x;
  ASSERT_NE( x.display, nullptr );
  X11Program program;
  MapWindow *window = program.Window( 1 );
  for ( const char *mode : { "bbtnPan", "bbtnAreazoomin", "bbtnAreazoominEx", "bbtnSelectSingle" } )
  {
    window->Button( mode )->click();
    // a menu that runs its own event loop would hold the test: close it after a while
    QTimer watchdog;
    watchdog.setSingleShot( true );
    QObject::connect( &watchdog, &QTimer::timeout, [] {
      for ( QWidget *widget : QApplication::topLevelWidgets() )
      {
        if ( qobject_cast<QMenu *>( widget ) && widget->isVisible() )
          widget->close();
      }
    } );
    watchdog.start( 1500 );
    Click( x.display, window->Viewer(), Centre( window->Viewer() ) + QPoint( 30, 20 ), 3 );
    // a busy machine may take a while to show it
    QElapsedTimer wait;
    wait.start();
    do
      Settle( 50 );
    while ( !QApplication::activePopupWidget() && wait.elapsed() < 3000 );
    Settle( 200 );
    QWidget *popup = QApplication::activePopupWidget();
    EXPECT_EQ( popup, window->PopupMenuGISView ) << mode;
    int menus = 0;
    for ( QWidget *widget : QApplication::topLevelWidgets() )
      menus += qobject_cast<QMenu *>( widget ) && widget->isVisible() ? 1 : 0;
    EXPECT_EQ( menus, 1 ) << mode << ": no second menu of the engine";
    while ( QWidget *open = QApplication::activePopupWidget() )
      open->close();
    // the closed menu's grab is gone before the next click
    Settle( 400 );
  }
}

TEST( RealInput, AFastSecondClickCountsUnderX11 )
{
  XDisplay x;
  ASSERT_NE( x.display, nullptr );
  X11Program program;
  MapWindow *window = program.Window( 1 );
  window->Tools()->Choose( ToolKind::PrintRectangle );
  window->Tools()->PrintArea()->Reset();
  // two clicks at one spot within the double-click time: start and stop a rectangle
  Click( x.display, window->Viewer(), Centre( window->Viewer() ), 1 );
  Click( x.display, window->Viewer(), Centre( window->Viewer() ), 1 );
  Settle( 300 );
  EXPECT_EQ( window->operation_count, 0 );
}

TEST( RealInput, ADoubleClickOnADifferenceGoesToThatRowsFeatureUnderX11 )
{
  XDisplay x;
  ASSERT_NE( x.display, nullptr );
  X11Program program;
  TfrmDiff *dialog = TfrmDiff::Open( Forms().mainFrame );
  dialog->cmbLayer1->setCurrentText( "建物" );
  dialog->cmbLayer2->setCurrentText( "建物" );
  dialog->cmbKeyField->setCurrentIndex( 0 ); // by place
  ASSERT_TRUE( dialog->bbtnRunClick() );
  // a dialog on top could take the clicks meant for the grids
  dialog->hide();
  ASSERT_TRUE( WaitUntilDrawn() );
  for ( int n = 1; n <= 2; ++n )
  {
    // the window in front with its panel open, as a person has it to reach the grid
    MapWindow *window = program.Window( n );
    Forms().main->MdiArea()->setActiveSubWindow( qobject_cast<QMdiSubWindow *>( window->parentWidget() ) );
    if ( window->LegendPanelWidth() < 2 )
      window->Button( "bbtnLayerPanelChange" )->click();
    StringGrid *grid = window->StringGrid2;
    MapViewer *viewer = window->Viewer();
    auto *layer = qobject_cast<QgsVectorLayer *>( viewer->Get( "建物" ) );
    ASSERT_NE( layer, nullptr );
    const int last = grid->RowCount() - 1;
    ASSERT_GE( last, 3 );
    for ( const int row : { 1, 2, last } )
    {
      SCOPED_TRACE( QStringLiteral( "window %1, row %2" ).arg( n ).arg( row ).toStdString() );
      grid->scrollToItem( grid->item( row - 1, 1 ) );
      Settle( 100 );
      const QPoint pixel = grid->visualRect( grid->model()->index( row - 1, 1 ) ).center();
      const QPoint global = grid->viewport()->mapToGlobal( pixel );
      ASSERT_EQ( QApplication::widgetAt( global ), grid->viewport() );
      XTestFakeMotionEvent( x.display, -1, global.x(), global.y(), CurrentTime );
      for ( int click = 0; click < 2; ++click )
      {
        XTestFakeButtonEvent( x.display, 1, True, CurrentTime );
        XTestFakeButtonEvent( x.display, 1, False, CurrentTime );
      }
      XFlush( x.display );
      Settle( 300 );
      ASSERT_TRUE( WaitUntilDrawn() );
      // the view is centred on the shape of the row clicked
      const QgsPointXY centre = ShapeCentroid( layer->getFeature( grid->Cell( 1, row ).toLongLong() ).geometry() );
      EXPECT_NEAR( viewer->Center().x(), centre.x(), 0.5 );
      EXPECT_NEAR( viewer->Center().y(), centre.y(), 0.5 );
      // the next double click must not join this one
      Settle( QApplication::doubleClickInterval() + 100 );
    }
  }
}

namespace
{
// The top-level X window with this title, searched below the root.
Window FindWindow( Display *display, Window parent, const QByteArray &title )
{
  Window root = 0;
  Window up = 0;
  Window *children = nullptr;
  unsigned count = 0;
  if ( !XQueryTree( display, parent, &root, &up, &children, &count ) )
    return 0;
  Window found = 0;
  const Atom netName = XInternAtom( display, "_NET_WM_NAME", False );
  const Atom utf8 = XInternAtom( display, "UTF8_STRING", False );
  for ( unsigned i = 0; i < count && !found; ++i )
  {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long rest = 0;
    unsigned char *value = nullptr;
    if ( XGetWindowProperty( display, children[i], netName, 0, 1024, False, utf8, &type, &format, &items, &rest, &value ) == Success && value )
    {
      if ( QByteArray( reinterpret_cast<const char *>( value ), static_cast<int>( items ) ) == title )
        found = children[i];
      XFree( value );
    }
    if ( !found )
      found = FindWindow( display, children[i], title );
  }
  if ( children )
    XFree( children );
  return found;
}

// What a window manager sends when the user closes a window.
void RequestClose( Display *display, Window window )
{
  XEvent event {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom( display, "WM_PROTOCOLS", False );
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>( XInternAtom( display, "WM_DELETE_WINDOW", False ) );
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent( display, window, False, NoEventMask, &event );
  XFlush( display );
}
} // namespace

TEST( RealInput, ClosingTheMainWindowWhileProjectsLoadEndsTheProgramUnderX11 )
{
  XDisplay x;
  ASSERT_NE( x.display, nullptr );
  // the program in a folder of its own, where it keeps its settings
  QTemporaryDir folder;
  const QString program = folder.filePath( "orvanta-sync" );
  ASSERT_TRUE( QFile::copy( QStringLiteral( ORVANTA_PROGRAM ), program ) );
  QFile::setPermissions( program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner );

  // a project of many layers loads long enough to be closed in the middle
  QString project = QStringLiteral( "[project]\nformat=orvanta-project 1\ncrs=EPSG:6677\n" );
  for ( int i = 0; i < 400; ++i )
    project += QStringLiteral( "\n[layer]\nname=layer%1\nsource=%2|layername=buildings\n" ).arg( i ).arg( DemoPath( "data/old.gpkg" ) );
  const QString projectPath = folder.filePath( "many.ttkproject" );
  QFile file( projectPath );
  ASSERT_TRUE( file.open( QIODevice::WriteOnly ) );
  file.write( project.toUtf8() );
  file.close();

  QProcess child;
  child.setProcessChannelMode( QProcess::ForwardedChannels );
  child.start( program, { projectPath, projectPath } );
  ASSERT_TRUE( child.waitForStarted() );
  Window main = 0;
  QElapsedTimer clock;
  clock.start();
  while ( !main && clock.elapsed() < 20000 )
  {
    main = FindWindow( x.display, DefaultRootWindow( x.display ), "GIS Orvanta Synchronize" );
    QTest::qSleep( 20 );
  }
  ASSERT_NE( main, 0u );
  RequestClose( x.display, main );
  const bool ended = child.waitForFinished( 60000 );
  if ( !ended )
    child.kill();
  ASSERT_TRUE( ended ) << "the process outlived its main window";
  EXPECT_EQ( child.exitStatus(), QProcess::NormalExit );
  EXPECT_EQ( child.exitCode(), 0 );
  EXPECT_TRUE( QFile::exists( folder.filePath( "orvanta_sync.ini" ) ) ) << "an orderly end saves the settings";
}
