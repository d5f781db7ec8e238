// Whole-program timings with the real forms:
// - start-up: from creating the forms with the two demo projects until both map
//   windows have finished their first redraw, beside two bare QGIS canvases loading
//   the same two projects (saved as QGIS project files). Goal: within 1.2.
// - synchronisation: from a pan of window 1 until both windows have drawn, beside two
//   bare canvases linked the way the engine links its extra map views (the second
//   takes the first's extent as it changes). Goal: within 1.05. The window moved comes
//   first: from the pan until window 1 has drawn, beside one bare canvas of its size
//   drawing alone. Goal: within 1.25. The older pair (until window 2 has drawn, beside
//   one bare redraw; goal 1.3) and the older order (window 2 starting once window 1
//   has drawn) are measured in the same run.
// - linked cursor: a mouse move over window 1 until window 2 has painted its
//   cross-hair. Goal: 16 ms at the 99th percentile.
// - photos: a pan of window 1 until both windows have drawn, with the photos of the
//   view laid beneath both maps after the pan, beside the same pan without photos.

#include "widgets/forms.h"
#include "app/main_window.h"
#include "app/program.h"
#include "bench_support.h"
#include "kit/map_viewer.h"
#include "mapwin/compare_overlay.h"
#include "mapwin/map_actions.h"
#include "mapwin/map_window.h"
#include "mapwin/shared_state.h"

#include <qgslayertree.h>
#include <qgsproject.h>

#include <QApplication>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>

namespace
{
QTemporaryDir &Folder()
{
  static QTemporaryDir dir;
  return dir;
}

// The two demo projects as QGIS project files, written once.
QStringList QgisProjectFiles()
{
  static QStringList paths;
  if ( paths.isEmpty() )
  {
    for ( const QString name : { "old", "new" } )
    {
      MapViewer viewer;
      viewer.Open( DemoFile( name + ".ttkproject" ) );
      paths << Folder().filePath( name + ".qgs" );
      viewer.Project()->write( paths.last() );
    }
  }
  return paths;
}

bool Drawing()
{
  for ( int n = 1; n <= 2; ++n )
  {
    if ( Forms().Map( n ) && Forms().Map( n )->Viewer()->IsDrawing() )
      return true;
  }
  return false;
}

// Both windows have drawn once: each has emitted its after-update.
double StartProgram()
{
  QElapsedTimer clock;
  clock.start();
  ProgramForms forms( { DemoFile( "old.ttkproject" ), DemoFile( "new.ttkproject" ) }, Folder().path() );
  if ( qEnvironmentVariableIsSet( "ORVANTA_BENCH_DETAIL" ) )
    std::printf( "forms created after %.1f ms\n", clock.nsecsElapsed() / 1e6 );
  QSignalSpy first( Forms().map1->Viewer(), &MapViewer::afterUpdate );
  QSignalSpy second( Forms().map2->Viewer(), &MapViewer::afterUpdate );
  // ORVANTA_BENCH_DETAIL=1 shows where the time goes and how often each canvas starts drawing
  QSignalSpy starts1( Forms().map1->Viewer()->Canvas(), &QgsMapCanvas::renderStarting );
  QSignalSpy starts2( Forms().map2->Viewer()->Canvas(), &QgsMapCanvas::renderStarting );
  while ( ( first.isEmpty() || second.isEmpty() ) && clock.elapsed() < 60000 )
    QApplication::processEvents( QEventLoop::WaitForMoreEvents, 5 );
  if ( qEnvironmentVariableIsSet( "ORVANTA_BENCH_DETAIL" ) )
    std::printf( "render starts %d %d\n", int( starts1.count() ), int( starts2.count() ) );
  if ( qEnvironmentVariableIsSet( "ORVANTA_BENCH_DETAIL" ) )
    std::printf( "both drawn after %.1f ms\n", clock.nsecsElapsed() / 1e6 );
  return clock.nsecsElapsed() / 1e6;
}

double StartBare()
{
  const std::optional<BareStart> start = LoadAndDrawBareCanvases( QgisProjectFiles(), 60000 );
  return start ? start->ms : 60000;
}

void BM_StartUp( benchmark::State &state )
{
  QgisProjectFiles();
  RunPair( state, "program: start until both drawn", StartProgram, "bare canvases: load and draw both", StartBare );
}
BENCHMARK( BM_StartUp )->UseManualTime()->Unit( benchmark::kMillisecond )->Iterations( 6 );

int gRepeatedRedraws = 0;

const char *const kSyncEarly = "sync: pan 1 until window 2 drawn";
const char *const kSyncLate = "sync, window 2 after window 1 (before)";
const char *const kSyncBoth = "sync: pan 1 until both drawn";
const char *const kLinked = "sync vs two linked canvases:";
const char *const kLeader = "leader: pan 1 until window 1 drawn";
const char *const kAlone = "one bare canvas alone: one redraw";

// Waits until every spy has caught its signal; false on time-out.
bool WaitForAll( const QList<QSignalSpy *> &spies, const QElapsedTimer &clock )
{
  const auto pending = [&spies] { return std::any_of( spies.begin(), spies.end(), []( const QSignalSpy *spy ) { return spy->isEmpty(); } ); };
  while ( pending() && clock.elapsed() < 60000 )
    QApplication::processEvents( QEventLoop::WaitForMoreEvents, 5 );
  return !pending();
}

void BM_Sync( benchmark::State &state )
{
  ProgramForms forms( { DemoFile( "old.ttkproject" ), DemoFile( "new.ttkproject" ) }, Folder().path() );
  while ( Drawing() )
    QApplication::processEvents( QEventLoop::AllEvents, 20 );
  Forms().main->MdiArea()->setActiveSubWindow( qobject_cast<QMdiSubWindow *>( Forms().map1->parentWidget() ) );
  MapViewer *active = Forms().map1->Viewer();
  MapViewer *other = Forms().map2->Viewer();
  active->SetScaleAsText( "1:2500" );
  QThread::msleep( 800 );
  while ( Drawing() )
    QApplication::processEvents( QEventLoop::AllEvents, 20 );
  QApplication::processEvents();

  // the anchors: a bare canvas of the other viewer's size with the same layers; one of
  // the active viewer's size alone; and two bare canvases linked the way the engine
  // links its extra map views, the second taking the first's extent as it changes
  QgsProject projects[2];
  for ( int i = 0; i < 2; ++i )
    projects[i].read( QgisProjectFiles().at( i ) );
  QgsMapCanvas bare;
  bare.resize( other->Canvas()->size() );
  bare.show();
  ShowProjectOnCanvas( bare, projects[1] );
  QgsMapCanvas alone;
  alone.resize( active->Canvas()->size() );
  alone.show();
  ShowProjectOnCanvas( alone, projects[0] );
  QgsMapCanvas linked[2];
  for ( int i = 0; i < 2; ++i )
  {
    linked[i].resize( ( i == 0 ? active : other )->Canvas()->size() );
    linked[i].show();
    ShowProjectOnCanvas( linked[i], projects[i] );
  }
  linked[0].setExtent( active->VisibleExtent() );
  linked[1].setExtent( other->VisibleExtent() );
  QObject::connect( &linked[0], &QgsMapCanvas::extentsChanged, &linked[1], [&linked] {
    linked[1].setExtent( linked[0].extent() );
    linked[1].refresh();
  } );
  linked[0].refresh();
  linked[1].refresh();
  WaitForCanvas( &linked[1] );

  // the two orders alternate: the other window starting with the active one (now), and
  // the other window starting once the active one has drawn (before)
  int step = 0;
  for ( auto _ : state )
  {
    const bool early = step % 4 < 2;
    const double direction = ++step % 2 ? 1 : -1;
    SetEarlySync( early );
    QSignalSpy activeDrawn( active, &MapViewer::afterUpdate );
    QSignalSpy otherDrawn( other, &MapViewer::afterUpdate );
    QSignalSpy otherStarted( other, &MapViewer::redrawStarting );
    QElapsedTimer clock;
    // ORVANTA_BENCH_DETAIL=1 shows when each window starts drawing after the pan
    double starts[2] = { -1, -1 };
    const QMetaObject::Connection startWatch[2] = {
      QObject::connect( active, &MapViewer::redrawStarting, [&] { starts[0] = clock.nsecsElapsed() / 1e6; } ),
      QObject::connect( other, &MapViewer::redrawStarting, [&] { starts[1] = clock.nsecsElapsed() / 1e6; } ) };
    clock.start();
    const QgsPointXY centre = active->Center();
    active->SetCenter( QgsPointXY( centre.x() + direction * active->VisibleExtent().width() / 3, centre.y() ) );
    double leaderMs = 0;
    double otherMs = 0;
    while ( ( activeDrawn.isEmpty() || otherDrawn.isEmpty() ) && clock.elapsed() < 60000 )
    {
      QApplication::processEvents( QEventLoop::WaitForMoreEvents, 5 );
      if ( leaderMs == 0 && !activeDrawn.isEmpty() )
        leaderMs = clock.nsecsElapsed() / 1e6;
      if ( otherMs == 0 && !otherDrawn.isEmpty() )
        otherMs = clock.nsecsElapsed() / 1e6;
    }
    const double bothMs = clock.nsecsElapsed() / 1e6;
    for ( const QMetaObject::Connection &watch : startWatch )
      QObject::disconnect( watch );
    if ( qEnvironmentVariableIsSet( "ORVANTA_BENCH_DETAIL" ) )
      std::printf( "%s: window 1 starts at %.1f, drawn at %.1f; window 2 starts at %.1f, drawn at %.1f ms\n", early ? "early" : "late", starts[0], leaderMs, starts[1], otherMs );
    // a repeated redraw of the other window would start here
    while ( Drawing() || clock.elapsed() < bothMs + 400 )
      QApplication::processEvents( QEventLoop::AllEvents, 20 );
    if ( early )
      gRepeatedRedraws += otherStarted.count() - 1;

    const double bareMs = RedrawBareCanvas( bare, other->VisibleExtent() );
    const double aloneMs = RedrawBareCanvas( alone, active->VisibleExtent() );

    QSignalSpy linkedFirst( &linked[0], &QgsMapCanvas::mapCanvasRefreshed );
    QSignalSpy linkedSecond( &linked[1], &QgsMapCanvas::mapCanvasRefreshed );
    QElapsedTimer linkedClock;
    linkedClock.start();
    const QgsPointXY linkedCentre = linked[0].center();
    linked[0].setCenter( QgsPointXY( linkedCentre.x() + direction * linked[0].extent().width() / 3, linkedCentre.y() ) );
    linked[0].refresh();
    WaitForAll( { &linkedFirst, &linkedSecond }, linkedClock );
    const double linkedMs = linkedClock.nsecsElapsed() / 1e6;

    Record( early ? kSyncEarly : kSyncLate, otherMs );
    Record( "bare canvas: one redraw", bareMs );
    if ( early )
    {
      Record( kSyncBoth, bothMs );
      Record( kLeader, leaderMs );
    }
    Record( kLinked, linkedMs );
    Record( kAlone, aloneMs );
    state.SetIterationTime( otherMs / 1000 );
  }
  SetEarlySync( true );
  bare.setLayers( {} );
  alone.setLayers( {} );
  for ( QgsMapCanvas &canvas : linked )
    canvas.setLayers( {} );
}
BENCHMARK( BM_Sync )->UseManualTime()->Unit( benchmark::kMillisecond )->Iterations( 20 );

// From a mouse move over window 1 until window 2 has painted the cross-hair there.
void BM_LinkedCursor( benchmark::State &state )
{
  ProgramForms forms( { DemoFile( "old.ttkproject" ), DemoFile( "new.ttkproject" ) }, Folder().path() );
  Forms().main->MdiArea()->setActiveSubWindow( qobject_cast<QMdiSubWindow *>( Forms().map1->parentWidget() ) );
  QThread::msleep( 800 );
  while ( Drawing() )
    QApplication::processEvents( QEventLoop::AllEvents, 20 );
  QWidget *viewport = Forms().map1->Viewer()->Canvas()->viewport();
  CompareOverlay *overlay = Forms().map2->Compare();
  int step = 0;
  for ( auto _ : state )
  {
    ++step;
    const QPoint pixel( 20 + ( step * 37 ) % std::max( 1, viewport->width() - 40 ), 20 + ( step * 23 ) % std::max( 1, viewport->height() - 40 ) );
    const int painted = overlay->PaintCount();
    QElapsedTimer clock;
    clock.start();
    QMouseEvent move( QEvent::MouseMove, pixel, viewport->mapToGlobal( pixel ), Qt::NoButton, Qt::NoButton, Qt::NoModifier );
    QApplication::sendEvent( viewport, &move );
    while ( overlay->PaintCount() == painted && clock.elapsed() < 5000 )
      QApplication::processEvents( QEventLoop::AllEvents, 1 );
    const double ms = clock.nsecsElapsed() / 1e6;
    Record( "linked cursor: move until painted", ms );
    state.SetIterationTime( ms / 1000 );
  }
}
BENCHMARK( BM_LinkedCursor )->UseManualTime()->Unit( benchmark::kMillisecond )->Iterations( 500 );

// A pan of window 1 until both windows have drawn, with or without the photos of
// their views laid beneath the maps after every change of the view.
void MeasurePans( benchmark::State &state, bool photos, const QString &name )
{
  QFile settings( Folder().filePath( "orvanta_sync.ini" ) );
  settings.open( QIODevice::WriteOnly | QIODevice::Truncate );
  QByteArray ini = "[作業環境]\r\n";
  for ( const char *n : { "１", "２" } )
  {
    const QByteArray prefix = QByteArray( "航空写真自動表示" ) + n;
    ini += prefix + "：レイヤー名=図郭\r\n" + prefix + "：フィールド名=図郭番号\r\n";
    ini += prefix + "：フォルダ名=" + DemoFile( "photos/jpg" ).toUtf8() + "\r\n";
    ini += prefix + "：ビュー範囲が変更されると自動表示を実行=" + ( photos ? "1" : "0" ) + "\r\n";
  }
  settings.write( ini );
  settings.close();

  ProgramForms forms( { DemoFile( "old.ttkproject" ), DemoFile( "new.ttkproject" ) }, Folder().path() );
  Forms().main->MdiArea()->setActiveSubWindow( qobject_cast<QMdiSubWindow *>( Forms().map1->parentWidget() ) );
  MapViewer *viewers[2] = { Forms().map1->Viewer(), Forms().map2->Viewer() };
  viewers[0]->SetScaleAsText( "1:2500" );
  QThread::msleep( 800 );
  while ( Drawing() )
    QApplication::processEvents( QEventLoop::AllEvents, 20 );
  int step = 0;
  for ( auto _ : state )
  {
    const double ms = PanUntilBothDrawn( viewers[0], viewers[1], ++step );
    Record( name, ms );
    state.SetIterationTime( ms / 1000 );
  }
  QFile::remove( Folder().filePath( "orvanta_sync.ini" ) );
}

void BM_PanWithPhotos( benchmark::State &state )
{
  MeasurePans( state, true, "pan 1 until both drawn, with photos" );
}
BENCHMARK( BM_PanWithPhotos )->UseManualTime()->Unit( benchmark::kMillisecond )->Iterations( 10 );

void BM_PanWithoutPhotos( benchmark::State &state )
{
  MeasurePans( state, false, "pan 1 until both drawn, no photos" );
}
BENCHMARK( BM_PanWithoutPhotos )->UseManualTime()->Unit( benchmark::kMillisecond )->Iterations( 10 );

void PrintRatios()
{
  PrintRatio( "pan 1 until both drawn, with photos", "pan 1 until both drawn, no photos", 0 );
  PrintRatio( "program: start until both drawn", "bare canvases: load and draw both", 1.2 );
  PrintRatio( kSyncBoth, kLinked, 1.05 );
  PrintRatio( kLeader, kAlone, 1.25 );
  PrintRatio( kSyncEarly, "bare canvas: one redraw", 1.3 );
  PrintRatio( kSyncLate, "bare canvas: one redraw", 0 );
  std::printf( "repeated redraws of the other window: %d\n", gRepeatedRedraws );
  QList<double> cursor = Samples().value( "linked cursor: move until painted" );
  if ( cursor.isEmpty() )
    std::printf( "linked cursor: not measured\n" );
  else
  {
    std::sort( cursor.begin(), cursor.end() );
    const double p99 = cursor.at( std::min<int>( cursor.size() - 1, static_cast<int>( cursor.size() * 0.99 ) ) );
    std::printf( "linked cursor, move until the other window painted: median %.2f ms, p99 %.2f ms (goal: p99 at most 16 ms) %s\n", cursor.at( cursor.size() / 2 ), p99,
                 p99 <= 16 ? "met" : "NOT MET" );
  }
}
} // namespace

int main( int argc, char **argv )
{
  return RunBenchmarks( argc, argv, PrintRatios );
}
