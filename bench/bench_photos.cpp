// Photos by sheet from a big folder: 20 000 small JPEGs with world files and GeoTIFFs of
// 8000 x 8000 pixels with overviews, over a sheet layer of 20 000 sheets (written on
// first use by scripts/make_photo_bench_data.py beside this binary, about a minute).
// The sheets lie over the demo town's map. Window 1 shows the JPEGs of its view,
// window 2 the GeoTIFFs. A pan of window 1 until
// both windows have drawn, with the automatic display of the photos in view, beside the
// same pan without photos. Goal: within 1.3.
// The same pan with the photos from a web server (a throwaway nginx on a loopback port
// serving the same folder), once its two views have been seen, beside the pan from the
// local folder. Goal: within 1.5.

#include "app/main_window.h"
#include "app/program.h"
#include "bench_support.h"
#include "kit/map_viewer.h"
#include "mapwin/map_window.h"
#include "photos/remote_photos.h"
#include "throwaway_web_server.h"
#include "widgets/forms.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace
{
QString DataFolder()
{
  return QDir( QCoreApplication::applicationDirPath() ).filePath( QStringLiteral( "photobench" ) );
}

bool EnsureData()
{
  if ( QFile::exists( DataFolder() + QStringLiteral( "/complete" ) ) )
    return true;
  std::printf( "writing the photo folder of the benchmark (about a minute)\n" );
  QDir( DataFolder() ).removeRecursively();
  QDir().mkpath( DataFolder() );
  const QString script = QDir( QStringLiteral( ORVANTA_SOURCE_DIR ) ).filePath( QStringLiteral( "scripts/make_photo_bench_data.py" ) );
  const QStringList arguments { script, DataFolder(), DemoFile( QStringLiteral( "data" ) ) };
  return QProcess::execute( QStringLiteral( "/usr/bin/python3" ), arguments ) == 0 && QFile::exists( DataFolder() + QStringLiteral( "/complete" ) );
}

QTemporaryDir &ProgramFolder()
{
  static QTemporaryDir dir;
  return dir;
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

void Settle()
{
  QThread::msleep( 300 );
  while ( Drawing() )
    QApplication::processEvents( QEventLoop::AllEvents, 20 );
  QApplication::processEvents();
}

//! The photo folder served over HTTP, started on first use; empty with a printed reason
//! when it cannot be.
QString ServedPhotos()
{
  static ThrowawayWebServer server;
  static const QString address = []
  {
    QString error = ThrowawayWebServer::MissingPrograms();
    if ( error.isEmpty() && !QFile::link( QDir( DataFolder() ).filePath( "photos" ), QDir( server.Root() ).filePath( "photos" ) ) )
      error = QStringLiteral( "the photo folder could not be linked into the server's folder" );
    if ( error.isEmpty() && !server.Start( &error ) )
      error.prepend( QStringLiteral( "nginx did not start: " ) );
    if ( !error.isEmpty() )
    {
      std::printf( "no web server: %s\n", qPrintable( error ) );
      return QString();
    }
    return server.Address( QStringLiteral( "photos" ) );
  }();
  return address;
}

void WriteSettings( bool photos, const QString &folder = QDir( DataFolder() ).filePath( "photos" ) )
{
  QFile settings( ProgramFolder().filePath( "orvanta_sync.ini" ) );
  settings.open( QIODevice::WriteOnly | QIODevice::Truncate );
  QByteArray ini = "[作業環境]\r\n";
  for ( const char *n : { "１", "２" } )
  {
    const QByteArray prefix = QByteArray( "航空写真自動表示" ) + n;
    ini += prefix + "：レイヤー名=図郭\r\n" + prefix + "：フィールド名=図郭番号\r\n";
    ini += prefix + "：フォルダ名=" + folder.toUtf8() + "\r\n";
    ini += prefix + "：ファイル拡張子=" + ( QByteArray( n ) == "１" ? "JPG" : "TIF" ) + "\r\n";
    ini += prefix + "：ビュー範囲が変更されると自動表示を実行=" + ( photos ? "1" : "0" ) + "\r\n";
  }
  settings.write( ini );
}

// A pan of window 1 by a third of its view, to and fro, until both windows have drawn.
void MeasurePans( benchmark::State &state, bool photos, const QString &name, bool served = false )
{
  static const bool ready = EnsureData();
  if ( !ready )
  {
    state.SkipWithError( "the data could not be written" );
    return;
  }
  const QString address = served ? ServedPhotos() : QString();
  if ( served && address.isEmpty() )
  {
    state.SkipWithError( "the web server could not be started" );
    return;
  }
  if ( served )
    WriteSettings( photos, address );
  else
    WriteSettings( photos );
  const QString project = QDir( DataFolder() ).filePath( "photos.ttkproject" );
  ProgramForms forms( { project, project }, ProgramFolder().path() );
  Forms().main->MdiArea()->setActiveSubWindow( qobject_cast<QMdiSubWindow *>( Forms().map1->parentWidget() ) );
  MapViewer *viewers[2] = { Forms().map1->Viewer(), Forms().map2->Viewer() };
  Settle();
  // the middle of the sheets, on the demo town, where the GeoTIFFs lie
  viewers[0]->SetCenter( QgsPointXY( -5400, -35850 ) );
  viewers[0]->SetScaleAsText( "1:2500" );
  Settle();
  int step = 0;
  if ( served )
  {
    // both views of the to and fro seen once: every answer in, the photos read
    for ( int round = 0; round < 2; ++round )
    {
      for ( int i = 0; i < 2; ++i )
      {
        PanUntilBothDrawn( viewers[0], viewers[1], ++step );
        RemotePhotos::Instance().WaitForAnswers();
        QThread::msleep( 300 ); // the display runs again 200 ms after the answers
        Settle();
      }
    }
  }
  for ( auto _ : state )
  {
    const double ms = PanUntilBothDrawn( viewers[0], viewers[1], ++step );
    Record( name, ms );
    state.SetIterationTime( ms / 1000 );
  }
  if ( photos )
  {
    int shown[2] = {};
    for ( int i = 0; i < 2; ++i )
    {
      for ( QgsMapLayer *layer : viewers[i]->Items() )
        shown[i] += layer->type() == QgsMapLayerType::RasterLayer;
    }
    std::printf( "photos in view at the end: window 1 %d JPEGs, window 2 %d GeoTIFFs\n", shown[0], shown[1] );
  }
  QFile::remove( ProgramFolder().filePath( "orvanta_sync.ini" ) );
}

const char *const kWith = "pan 1 until both drawn, 20 000 photos";
const char *const kWithout = "the same pan without photos";
const char *const kServed = "the same pan, photos from a web server";

void BM_PanWithPhotos( benchmark::State &state )
{
  MeasurePans( state, true, kWith );
}
BENCHMARK( BM_PanWithPhotos )->UseManualTime()->Unit( benchmark::kMillisecond )->Iterations( 12 );

void BM_PanWithoutPhotos( benchmark::State &state )
{
  MeasurePans( state, false, kWithout );
}
BENCHMARK( BM_PanWithoutPhotos )->UseManualTime()->Unit( benchmark::kMillisecond )->Iterations( 12 );

void BM_PanWithServedPhotos( benchmark::State &state )
{
  MeasurePans( state, true, kServed, true );
}
BENCHMARK( BM_PanWithServedPhotos )->UseManualTime()->Unit( benchmark::kMillisecond )->Iterations( 12 );

void PrintRatios()
{
  PrintRatio( kWith, kWithout, 1.3 );
  PrintRatio( kServed, kWith, 1.5 );
}
} // namespace

int main( int argc, char **argv )
{
  return RunBenchmarks( argc, argv, PrintRatios );
}
