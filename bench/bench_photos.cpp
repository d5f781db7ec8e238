// Photos by sheet from a big folder: 20 000 small JPEGs with world files and GeoTIFFs of
// 8000 x 8000 pixels with overviews, over a sheet layer of 20 000 sheets (written on
// first use by scripts/make_photo_bench_data.py beside this binary, about a minute).
// The sheets lie over the demo town's map. Window 1 shows the JPEGs of its view,
// window 2 the GeoTIFFs. A pan of window 1 until
// both windows have drawn, with the automatic display of the photos in view, beside the
// same pan without photos. Goal: within 1.3.

#include "app/main_window.h"
#include "app/program.h"
#include "bench_support.h"
#include "kit/map_viewer.h"
#include "mapwin/map_window.h"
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

void WriteSettings( bool photos )
{
  QFile settings( ProgramFolder().filePath( "orvanta_sync.ini" ) );
  settings.open( QIODevice::WriteOnly | QIODevice::Truncate );
  QByteArray ini = "[作業環境]\r\n";
  for ( const char *n : { "１", "２" } )
  {
    const QByteArray prefix = QByteArray( "航空写真自動表示" ) + n;
    ini += prefix + "：レイヤー名=図郭\r\n" + prefix + "：フィールド名=図郭番号\r\n";
    ini += prefix + "：フォルダ名=" + QDir( DataFolder() ).filePath( "photos" ).toUtf8() + "\r\n";
    ini += prefix + "：ファイル拡張子=" + ( QByteArray( n ) == "１" ? "JPG" : "TIF" ) + "\r\n";
    ini += prefix + "：ビュー範囲が変更されると自動表示を実行=" + ( photos ? "1" : "0" ) + "\r\n";
  }
  settings.write( ini );
}

// A pan of window 1 by a third of its view, to and fro, until both windows have drawn.
void MeasurePans( benchmark::State &state, bool photos, const QString &name )
{
  static const bool ready = EnsureData();
  if ( !ready )
  {
    state.SkipWithError( "the data could not be written" );
    return;
  }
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

void PrintRatios()
{
  PrintRatio( kWith, kWithout, 1.3 );
}
} // namespace

int main( int argc, char **argv )
{
  return RunBenchmarks( argc, argv, PrintRatios );
}
