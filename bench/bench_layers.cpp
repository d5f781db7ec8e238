// Start-up with 200 layers a window (40 orthophoto and 10 elevation GeoTIFFs, 150
// vector layers in GeoPackages and shapefiles; an old and a new survey, written on
// first use by scripts/make_layers_bench_data.py beside this binary): from starting
// the program until both map windows have drawn, beside two bare QGIS canvases
// loading and drawing the same layers (saved as QGIS project files). Goal: within
// 1.2. Peak resident size of each at that moment. Goal: within 1.2.
// Each start runs in a process of its own (this binary with --child), so that the
// process start and the peak resident size are the start's alone.

#include "app/program.h"
#include "bench_support.h"
#include "kit/map_viewer.h"
#include "mapwin/map_window.h"
#include "widgets/dialogs.h"
#include "widgets/forms.h"

#include <qgsapplication.h>
#include <qgsproject.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{
const char *const kProgram = "program: start with 200 layers a window";
const char *const kBare = "bare canvases: load and draw 200 layers a window";
const char *const kProgramPeak = "program: peak resident size";
const char *const kBarePeak = "bare canvases: peak resident size";
const int kTimeoutMs = 180000;

bool Detail()
{
  return qEnvironmentVariableIsSet( "ORVANTA_BENCH_DETAIL" );
}

QString DataFolder()
{
  return QDir( QCoreApplication::applicationDirPath() ).filePath( QStringLiteral( "layersbench" ) );
}

bool EnsureData()
{
  if ( QFile::exists( DataFolder() + QStringLiteral( "/complete" ) ) )
    return true;
  std::printf( "writing the 200 layers of each window of the benchmark (about half a minute)\n" );
  QDir( DataFolder() ).removeRecursively();
  QDir().mkpath( DataFolder() );
  const QString script = QDir( QStringLiteral( ORVANTA_SOURCE_DIR ) ).filePath( QStringLiteral( "scripts/make_layers_bench_data.py" ) );
  return QProcess::execute( QStringLiteral( "/usr/bin/python3" ), { script, DataFolder() } ) == 0 &&
         QFile::exists( DataFolder() + QStringLiteral( "/complete" ) );
}

QStringList OwnProjects()
{
  return { DataFolder() + QStringLiteral( "/layers1.ttkproject" ), DataFolder() + QStringLiteral( "/layers2.ttkproject" ) };
}

// The QGIS project files of the bare canvases and the program's settings lie here.
QTemporaryDir &Folder()
{
  static QTemporaryDir dir;
  return dir;
}

QString QgisProjectFile( const QString &folder, int n )
{
  return QDir( folder ).filePath( QStringLiteral( "layers%1.qgs" ).arg( n ) );
}

// Written by the parent, so that no child's time holds the writing.
void WriteQgisProjects()
{
  for ( int n = 1; n <= 2; ++n )
  {
    MapViewer viewer;
    viewer.Open( OwnProjects().at( n - 1 ) );
    viewer.Project()->write( QgisProjectFile( Folder().path(), n ) );
  }
}

// --- the children: each prints "drawn <peak kB>" once both windows have drawn ---

void ReportDrawn( const QElapsedTimer &sinceMain )
{
  if ( Detail() )
    std::printf( "both drawn %.1f ms after main\n", sinceMain.nsecsElapsed() / 1e6 );
  std::printf( "drawn %ld\n", PeakKilobytes() );
  std::fflush( stdout );
}

int ChildProgram( const QString &folder, const QElapsedTimer &sinceMain )
{
  // a message box would wait for a person: it goes to standard error
  SetDialogProvider( std::make_unique<HeadlessDialogs>() );
  QElapsedTimer clock;
  clock.start();
  ProgramForms forms( OwnProjects(), folder );
  if ( Detail() )
    std::printf( "forms created after %.1f ms (%.1f ms after main)\n", clock.nsecsElapsed() / 1e6, sinceMain.nsecsElapsed() / 1e6 );
  QSignalSpy first( Forms().map1->Viewer(), &MapViewer::afterUpdate );
  QSignalSpy second( Forms().map2->Viewer(), &MapViewer::afterUpdate );
  QSignalSpy starts1( Forms().map1->Viewer()->Canvas(), &QgsMapCanvas::renderStarting );
  QSignalSpy starts2( Forms().map2->Viewer()->Canvas(), &QgsMapCanvas::renderStarting );
  while ( ( first.isEmpty() || second.isEmpty() ) && clock.elapsed() < kTimeoutMs )
    QApplication::processEvents( QEventLoop::WaitForMoreEvents, 5 );
  if ( first.isEmpty() || second.isEmpty() )
    return 1;
  // a layer that did not load is a fault of the start, not a faster one
  for ( int n = 1; n <= 2; ++n )
  {
    MapViewer *viewer = Forms().Map( n )->Viewer();
    const int layers = viewer->Project()->mapLayers().size();
    if ( layers < 200 || Detail() )
      std::printf( "window %d: %d layers\n", n, layers );
    for ( const QString &warning : viewer->OpenWarnings() )
      std::printf( "window %d: %s\n", n, warning.toUtf8().constData() );
  }
  if ( Detail() )
    std::printf( "render starts %d %d\n", int( starts1.count() ), int( starts2.count() ) );
  ReportDrawn( sinceMain );
  return 0;
}

int ChildBare( const QString &folder, const QElapsedTimer &sinceMain )
{
  const auto drawn = [&]( const BareStart &start )
  {
    for ( int i = 0; i < 2; ++i )
    {
      if ( start.layers[i] < 200 )
        std::printf( "bare canvas %d: %d layers\n", i + 1, start.layers[i] );
    }
    ReportDrawn( sinceMain );
  };
  if ( !LoadAndDrawBareCanvases( { QgisProjectFile( folder, 1 ), QgisProjectFile( folder, 2 ) }, kTimeoutMs, drawn ) )
    return 1;
  return 0;
}

int RunChild( int argc, char **argv )
{
  QElapsedTimer sinceMain;
  sinceMain.start();
  const std::unique_ptr<QgsApplication> app = StartEngine( argc, argv );
  const QString folder = QString::fromLocal8Bit( argv[3] );
  const int result = std::strcmp( argv[2], "program" ) == 0 ? ChildProgram( folder, sinceMain ) : ChildBare( folder, sinceMain );
  std::fflush( stdout );
  // the tear-down of 400 layers is no part of the start, and a closing form could ask
  _exit( result );
}

// --- the parent ---

struct ChildRun
{
    double ms = 0;
    long peakKilobytes = 0;
};

// Starts this binary as a child of the kind; the milliseconds from its start until it
// reported both windows drawn, and its peak resident size then. Other lines of the
// child are shown indented.
ChildRun Spawn( const char *kind )
{
  ChildRun run;
  int fds[2];
  if ( pipe2( fds, O_CLOEXEC ) != 0 )
    return run;
  const QByteArray exe = QCoreApplication::applicationFilePath().toLocal8Bit();
  const QByteArray folder = Folder().path().toLocal8Bit();
  char *arguments[] = { const_cast<char *>( exe.constData() ), const_cast<char *>( "--child" ), const_cast<char *>( kind ),
                        const_cast<char *>( folder.constData() ), nullptr };
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init( &actions );
  posix_spawn_file_actions_adddup2( &actions, fds[1], STDOUT_FILENO );
  std::fflush( stdout );
  QElapsedTimer clock;
  clock.start();
  pid_t pid = 0;
  const int spawned = posix_spawn( &pid, exe.constData(), &actions, nullptr, arguments, environ );
  posix_spawn_file_actions_destroy( &actions );
  close( fds[1] );
  if ( spawned != 0 )
  {
    close( fds[0] );
    return run;
  }
  std::string buffer;
  bool drawn = false;
  while ( !drawn && clock.elapsed() < kTimeoutMs )
  {
    pollfd wait{ fds[0], POLLIN, 0 };
    if ( poll( &wait, 1, 1000 ) <= 0 )
      continue;
    char chunk[4096];
    const ssize_t count = read( fds[0], chunk, sizeof chunk );
    if ( count <= 0 )
      break;
    buffer.append( chunk, count );
    for ( size_t end; !drawn && ( end = buffer.find( '\n' ) ) != std::string::npos; buffer.erase( 0, end + 1 ) )
    {
      const std::string line = buffer.substr( 0, end );
      if ( line.rfind( "drawn ", 0 ) == 0 )
      {
        run.ms = clock.nsecsElapsed() / 1e6;
        run.peakKilobytes = std::atol( line.c_str() + 6 );
        drawn = true;
      }
      else
        std::printf( "  %s: %s\n", kind, line.c_str() );
    }
  }
  if ( !drawn )
  {
    std::printf( "  %s: no drawing reported\n", kind );
    kill( pid, SIGKILL );
  }
  close( fds[0] );
  int status = 0;
  waitpid( pid, &status, 0 );
  return run;
}

QMap<QString, QList<double>> &Peaks()
{
  static QMap<QString, QList<double>> peaks;
  return peaks;
}

double Start( const char *kind, const char *peakName )
{
  const ChildRun run = Spawn( kind );
  if ( run.peakKilobytes > 0 )
    Peaks()[peakName].append( run.peakKilobytes / 1024.0 );
  return run.ms;
}

double StartProgram()
{
  return Start( "program", kProgramPeak );
}

double StartBare()
{
  return Start( "bare", kBarePeak );
}

void BM_StartWith200Layers( benchmark::State &state )
{
  if ( !EnsureData() )
  {
    state.SkipWithError( "the data could not be written" );
    return;
  }
  WriteQgisProjects();
  RunPair( state, kProgram, StartProgram, kBare, StartBare );
}
BENCHMARK( BM_StartWith200Layers )->UseManualTime()->Unit( benchmark::kMillisecond )->Iterations( 3 );

double Mean( const QList<double> &values )
{
  double sum = 0;
  for ( double v : values )
    sum += v;
  return values.isEmpty() ? 0 : sum / values.size();
}

// PrintRatio's form, in megabytes
void PrintPeaks( const QString &measured, const QString &anchor, double goal )
{
  const QList<double> a = Peaks().value( measured );
  const QList<double> b = Peaks().value( anchor );
  if ( a.isEmpty() || b.isEmpty() )
  {
    std::printf( "%-40s not measured\n%-40s not measured\nratio not measured (goal: at most %.2f)\n\n", measured.toUtf8().constData(),
                 anchor.toUtf8().constData(), goal );
    return;
  }
  const double ratio = Mean( a ) / Mean( b );
  std::printf( "%-40s %9.1f MB\n%-40s %9.1f MB\nratio %.3f (goal: at most %.2f) %s\n\n", measured.toUtf8().constData(), Mean( a ), anchor.toUtf8().constData(),
               Mean( b ), ratio, goal, ratio <= goal ? "met" : "NOT met" );
}

void PrintRatios()
{
  PrintRatio( kProgram, kBare, 1.2 );
  PrintPeaks( kProgramPeak, kBarePeak, 1.2 );
}
} // namespace

int main( int argc, char **argv )
{
  if ( argc == 4 && std::strcmp( argv[1], "--child" ) == 0 )
    return RunChild( argc, argv );
  return RunBenchmarks( argc, argv, PrintRatios );
}
