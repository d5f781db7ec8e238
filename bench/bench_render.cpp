// Opening a demo project and drawing it at full extent: the MapViewer beside a bare
// QGIS canvas doing the same with the same project saved as a QGIS project file.
// Goal: the viewer adds no more than 10 % over the bare engine.

#include "bench_support.h"
#include "kit/map_viewer.h"

#include <qgslayertree.h>
#include <qgsproject.h>

#include <QTemporaryDir>

namespace
{
// Both sides of each pair draw at this size, so they render the same number of pixels.
const QSize kSize( 800, 600 );

// The demo project as a QGIS project file, written once through the viewer.
QString QgisProjectFile()
{
  // Being static, the folder lasts until the program exits, so the cached path stays usable for
  // every later call.
  static QTemporaryDir dir;
  static QString path;
  if ( path.isEmpty() )
  {
    MapViewer viewer;
    viewer.Open( DemoFile( "new.ttkproject" ) );
    path = dir.filePath( "new.qgs" );
    viewer.Project()->write( path );
  }
  return path;
}

// The window is built and shown before the clock starts, so only opening the project and drawing
// it are timed.
double ViewerOpenAndDraw()
{
  MapViewer viewer;
  viewer.resize( kSize );
  viewer.show();
  QElapsedTimer clock;
  clock.start();
  QSignalSpy drawn( &viewer, &MapViewer::afterUpdate );
  viewer.Open( DemoFile( "new.ttkproject" ) );
  drawn.wait( 60000 );
  return clock.nsecsElapsed() / 1e6;
}

double BareOpenAndDraw()
{
  QgsMapCanvas canvas;
  canvas.resize( kSize );
  canvas.show();
  QElapsedTimer clock;
  clock.start();
  QgsProject project;
  project.read( QgisProjectFile() );
  ShowProjectOnCanvas( canvas, project );
  // The canvas needs its extent set before the refresh, because setting it only moves the view and
  // the refresh asks for the drawing.
  canvas.setExtent( canvas.fullExtent() );
  canvas.refresh();
  WaitForCanvas( &canvas );
  return clock.nsecsElapsed() / 1e6;
}

void BM_OpenAndDraw( benchmark::State &state )
{
  RunPair( state, "viewer: open and draw", ViewerOpenAndDraw, "bare canvas: open and draw", BareOpenAndDraw );
}
BENCHMARK( BM_OpenAndDraw )->UseManualTime()->Unit( benchmark::kMillisecond )->Iterations( 16 );

void BM_ViewerRedraw( benchmark::State &state )
{
  MapViewer viewer;
  viewer.resize( kSize );
  viewer.show();
  viewer.Open( DemoFile( "new.ttkproject" ) );
  // The first drawing has to be over before the loop starts, or its afterUpdate could end the
  // first timed wait too early.
  QSignalSpy first( &viewer, &MapViewer::afterUpdate );
  first.wait( 60000 );
  for ( auto _ : state )
  {
    QElapsedTimer clock;
    clock.start();
    QSignalSpy drawn( &viewer, &MapViewer::afterUpdate );
    viewer.InvalidateWholeMap();
    drawn.wait( 60000 );
    const double ms = clock.nsecsElapsed() / 1e6;
    Record( "viewer: redraw", ms );
    // Manual time is given in seconds while the samples are kept in milliseconds: 45 000 000 ns
    // become 45 ms for Record and 0.045 s here.
    state.SetIterationTime( ms / 1000 );
  }
}
BENCHMARK( BM_ViewerRedraw )->UseManualTime()->Unit( benchmark::kMillisecond )->Iterations( 10 );

void BM_BareCanvasRedraw( benchmark::State &state )
{
  // Declared before the canvas, the project is destroyed after it, so its layers outlive the
  // canvas that draws them.
  QgsProject project;
  project.read( QgisProjectFile() );
  QgsMapCanvas canvas;
  canvas.resize( kSize );
  canvas.show();
  ShowProjectOnCanvas( canvas, project );
  canvas.setExtent( canvas.fullExtent() );
  canvas.refresh();
  WaitForCanvas( &canvas );
  for ( auto _ : state )
  {
    QElapsedTimer clock;
    clock.start();
    // Unlike a plain refresh, this also reloads the layers and clears the canvas's cached images,
    // so each pass really draws the map again.
    canvas.refreshAllLayers();
    WaitForCanvas( &canvas );
    const double ms = clock.nsecsElapsed() / 1e6;
    Record( "bare canvas: redraw", ms );
    state.SetIterationTime( ms / 1000 );
  }
}
BENCHMARK( BM_BareCanvasRedraw )->UseManualTime()->Unit( benchmark::kMillisecond )->Iterations( 10 );

void PrintRatios()
{
  // The names must match those given to RunPair and Record exactly. With 1.10, a bare time of 200
  // ms allows the viewer 220 ms.
  PrintRatio( "viewer: open and draw", "bare canvas: open and draw", 1.10 );
  PrintRatio( "viewer: redraw", "bare canvas: redraw", 1.10 );
}
} // namespace

int main( int argc, char **argv )
{
  return RunBenchmarks( argc, argv, PrintRatios );
}
