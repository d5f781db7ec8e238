/*
 * Times canvas and viewer redraws and compares each measured figure with that of an anchor.
 * RunPair calls two functions in turn and passes their milliseconds to Record, which appends them
 * to the shared table behind Samples(); PrintRatio later averages those lists. RunBenchmarks sets
 * the order: the engine starts first, the benchmarks fill the table, and printRatios reads it
 * before QGIS shuts down. The drawing helpers run the event loop themselves, so they need a live
 * QgsApplication.
 */
#include "bench_support.h"

#include "kit/data_source_check.h"
#include "kit/map_viewer.h"

#include <qgsapplication.h>
#include <qgslayertree.h>
#include <qgsproject.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <cstdio>

// The table is created on first use and handed out by reference. Nothing here clears it, so
// repeated runs under one name are pooled into one mean.
QMap<QString, QList<double>> &Samples()
{
  static QMap<QString, QList<double>> samples;
  return samples;
}

namespace
{

double Mean( const QList<double> &values )
{
  double sum = 0;
  for ( double v : values )
    sum += v;
  return values.isEmpty() ? 0 : sum / values.size();
}
} // namespace

QString DemoFile( const QString &relative )
{
  return QDir( QStringLiteral( ORVANTA_DEMO_DIR ) ).filePath( relative );
}

bool WaitForCanvas( QgsMapCanvas *canvas, int timeoutMs )
{
  // The spy counts signals from here on only: a redraw that finished before the call goes
  // unnoticed.
  QSignalSpy done( canvas, &QgsMapCanvas::mapCanvasRefreshed );
  return done.wait( timeoutMs );
}

double RedrawBareCanvas( QgsMapCanvas &canvas, const QgsRectangle &extent )
{
  QElapsedTimer clock;
  clock.start();
  canvas.setExtent( extent );
  // Drops the cached layer images too, so every call times a real drawing and not a copy of the
  // last one.
  canvas.refreshAllLayers();
  WaitForCanvas( &canvas );
  return clock.nsecsElapsed() / 1e6;
}

double PanUntilBothDrawn( MapViewer *leader, MapViewer *other, int step )
{
  // With a view 300 units wide, step 3 moves the centre by +100 and step 4 by -100, so successive
  // steps stay around the same place.
  const double direction = step % 2 ? 1 : -1;
  // Both spies must exist before SetCenter, or an update sent during that call would be lost.
  QSignalSpy drawn1( leader, &MapViewer::afterUpdate );
  QSignalSpy drawn2( other, &MapViewer::afterUpdate );
  QElapsedTimer clock;
  clock.start();
  const QgsPointXY centre = leader->Center();
  leader->SetCenter( QgsPointXY( centre.x() + direction * leader->VisibleExtent().width() / 3, centre.y() ) );
  // One signal from each viewer is not enough, as a viewer may still be drawing after it; both
  // must also be idle.
  const auto drawing = [&] { return drawn1.isEmpty() || drawn2.isEmpty() || leader->IsDrawing() || other->IsDrawing(); };
  while ( drawing() && clock.elapsed() < 60000 )
    QApplication::processEvents( QEventLoop::WaitForMoreEvents, 5 );
  return clock.nsecsElapsed() / 1e6;
}

void ShowProjectOnCanvas( QgsMapCanvas &canvas, const QgsProject &project )
{
  // Preview jobs render the surroundings of the view as well, which would add work to the measured
  // redraw.
  canvas.setPreviewJobsEnabled( false );
  canvas.setDestinationCrs( project.crs() );
  canvas.setLayers( project.layerTreeRoot()->layerOrder() );
}

std::optional<BareStart> LoadAndDrawBareCanvases( const QStringList &qgisProjects, int timeoutMs, const std::function<void( const BareStart & )> &drawn )
{
  QElapsedTimer clock;
  clock.start();
  QWidget window;
  auto *layout = new QHBoxLayout( &window );
  // The projects own the layers the canvases show, which is why the canvases are emptied at the
  // end, while those layers still exist.
  QgsProject projects[2];
  QgsMapCanvas *canvases[2];
  for ( int i = 0; i < 2; ++i )
  {
    canvases[i] = new QgsMapCanvas( &window );
    layout->addWidget( canvases[i] );
  }
  window.resize( 1280, 900 );
  window.show();
  QSignalSpy first( canvases[0], &QgsMapCanvas::mapCanvasRefreshed );
  QSignalSpy second( canvases[1], &QgsMapCanvas::mapCanvasRefreshed );
  for ( int i = 0; i < 2; ++i )
  {
    projects[i].read( qgisProjects.value( i ) );
    ShowProjectOnCanvas( *canvases[i], projects[i] );
    // The full extent depends on the layers and destination system, so ShowProjectOnCanvas has to
    // come first.
    canvases[i]->setExtent( canvases[i]->fullExtent() );
    canvases[i]->refresh();
  }
  if ( qEnvironmentVariableIsSet( "ORVANTA_BENCH_DETAIL" ) )
    std::printf( "bare: projects read after %.1f ms\n", clock.nsecsElapsed() / 1e6 );
  // The limit counts from the start of the function: with 1000 ms allowed and 400 ms spent reading
  // projects, 600 ms remain for drawing.
  while ( ( first.isEmpty() || second.isEmpty() ) && clock.elapsed() < timeoutMs )
    QApplication::processEvents( QEventLoop::WaitForMoreEvents, 5 );
  const bool both = !first.isEmpty() && !second.isEmpty();
  // The time is taken before the callback and the teardown, so neither counts.
  const BareStart start{ clock.nsecsElapsed() / 1e6, { int( projects[0].mapLayers().size() ), int( projects[1].mapLayers().size() ) } };
  if ( both && drawn )
    drawn( start );
  // the projects go before the window that holds the canvases
  for ( QgsMapCanvas *canvas : canvases )
    canvas->setLayers( {} );
  return both ? std::optional( start ) : std::nullopt;
}

void RunPair( benchmark::State &state, const QString &measuredName, double ( *measured )(), const QString &anchorName, double ( *anchor )() )
{
  measured();
  anchor();
  for ( auto _ : state )
  {
    const double a = measured();
    const double b = anchor();
    Record( measuredName, a );
    Record( anchorName, b );
    // Manual time is in seconds: 30 ms and 20 ms give 0.05. It takes effect only for benchmarks
    // registered with UseManualTime.
    state.SetIterationTime( ( a + b ) / 1000 );
  }
}

void Record( const QString &name, double milliseconds )
{
  Samples()[name].append( milliseconds );
}

void PrintRatio( const QString &measured, const QString &anchor, double goal )
{
  // a pair a filter left out has no figure, and no verdict either
  if ( Samples().value( measured ).isEmpty() || Samples().value( anchor ).isEmpty() )
  {
    std::printf( "%-40s not measured\n%-40s not measured\nratio not measured (goal: at most %.2f)\n\n", measured.toUtf8().constData(),
                 anchor.toUtf8().constData(), goal );
    return;
  }
  const double a = Mean( Samples().value( measured ) );
  const double b = Mean( Samples().value( anchor ) );
  // Means of 120 and 100 ms give 1.2, which meets a goal of 1.25. An anchor mean of 0 gives ratio
  // 0, and the verdict below tests b again so that this does not count as met.
  const double ratio = b > 0 ? a / b : 0;
  if ( goal <= 0 )
  {
    std::printf( "%-40s %9.1f ms\n%-40s %9.1f ms\nratio %.3f\n\n", measured.toUtf8().constData(), a, anchor.toUtf8().constData(), b, ratio );
    return;
  }
  std::printf( "%-40s %9.1f ms\n%-40s %9.1f ms\nratio %.3f (goal: at most %.2f) %s\n\n", measured.toUtf8().constData(), a, anchor.toUtf8().constData(), b,
               ratio, goal, b > 0 && ratio <= goal ? "met" : "NOT met" );
}

std::unique_ptr<QgsApplication> StartEngine( int &argc, char **argv )
{
  // The platform plugin is chosen while the application is constructed, so the variable must be
  // set before that.
  if ( qEnvironmentVariableIsEmpty( "QT_QPA_PLATFORM" ) )
    qputenv( "QT_QPA_PLATFORM", "offscreen" );
  auto app = std::make_unique<QgsApplication>( argc, argv, true );
  QgsApplication::setPrefixPath( QStringLiteral( "/usr" ), true );
  QgsApplication::initQgis();
  DisableGdalSideFiles();
  return app;
}

int RunBenchmarks( int argc, char **argv, void ( *printRatios )() )
{
  // QApplication keeps a reference to argc, so this parameter must outlive app. Qt removes its own
  // options first, and benchmark::Initialize then parses what is left.
  const std::unique_ptr<QgsApplication> app = StartEngine( argc, argv );
  benchmark::Initialize( &argc, argv );
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf( "\n" );
  printRatios();
  QgsApplication::exitQgis();
  return 0;
}

long PeakKilobytes()
{
  QFile status( QStringLiteral( "/proc/self/status" ) );
  if ( !status.open( QIODevice::ReadOnly ) )
    return 0;
  for ( const QByteArray &line : status.readAll().split( '\n' ) )
  {
    // A line such as "VmHWM:   5120 kB" loses its six-character label, is trimmed and split at the
    // blank, and gives 5120. Without such a line the result is 0.
    if ( line.startsWith( "VmHWM:" ) )
      return line.mid( 6 ).trimmed().split( ' ' ).value( 0 ).toLong();
  }
  return 0;
}
