// Building the A4 demo page from its template with both demo maps and exporting it to
// PDF: the template print beside QGIS doing the same by hand on the same template,
// the same two maps and the same texts, with its own QgsLayoutExporter.
// Goal: the template print adds no more than 10 % over the bare engine.

#include "bench_support.h"
#include "kit/map_viewer.h"
#include "print/print_text.h"
#include "print/template_print.h"

#include <qgslayoutexporter.h>
#include <qgslayoutitemlabel.h>
#include <qgslayoutitemmap.h>
#include <qgsmapcanvas.h>
#include <qgsprintlayout.h>
#include <qgsproject.h>
#include <qgsreadwritecontext.h>

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace
{
const double kRatio = 1.0 / 2500;
const QStringList kTexts = { "新旧比較図", "@DATETIME@:yyyy/mm/dd", "旧測量", "新測量", "@PRINTSCALE@", "作成 測量課", "図番 12", "Orvanta" };

QString TemplateFile()
{
  return DemoFile( "template_a4_landscape.qpt" );
}

QString PdfFile()
{
  static QTemporaryDir dir;
  return dir.filePath( "page.pdf" );
}

// The two demo maps, opened once and shared by both sides.
MapViewer &Viewer( int n )
{
  static MapViewer *viewers[2] = {};
  if ( !viewers[0] )
  {
    viewers[0] = new MapViewer;
    viewers[1] = new MapViewer;
    viewers[0]->Open( DemoFile( "old.ttkproject" ) );
    viewers[1]->Open( DemoFile( "new.ttkproject" ) );
  }
  return *viewers[n - 1];
}

QString Text( int n )
{
  PrintTextValues values;
  values.printScale = QStringLiteral( "1/2500" );
  values.now = QDateTime::currentDateTime();
  return ExpandPrintText( kTexts.at( n - 1 ), values );
}

double TemplatePrintToPdf()
{
  QElapsedTimer clock;
  clock.start();
  TemplatePrint print( TemplateFile() );
  for ( int n = 1; n <= 2; ++n )
  {
    PrintMap map;
    map.layers = Viewer( n ).Canvas()->layers();
    map.crs = Viewer( n ).Frame().crs;
    map.transformContext = Viewer( n ).Frame().context;
    map.extent = Viewer( n ).Extent();
    map.scaleRatio = kRatio;
    print.SetMap( n, map );
  }
  for ( int n = 1; n <= 8; ++n )
    print.SetText( n, Text( n ) );
  ExportLayoutPdf( *print.Layout(), PdfFile() );
  return clock.nsecsElapsed() / 1e6;
}

double BareLayoutToPdf()
{
  QElapsedTimer clock;
  clock.start();
  QgsProject project;
  QgsPrintLayout layout( &project );
  QFile file( TemplateFile() );
  file.open( QIODevice::ReadOnly );
  QDomDocument document;
  document.setContent( &file );
  bool ok = false;
  layout.loadFromTemplate( document, QgsReadWriteContext(), true, &ok );
  for ( int n = 1; n <= 2; ++n )
  {
    auto *map = qobject_cast<QgsLayoutItemMap *>( layout.itemById( QStringLiteral( "MAP%1" ).arg( n ) ) );
    map->setKeepLayerSet( true );
    map->setLayers( Viewer( n ).Canvas()->layers() );
    map->setCrs( Viewer( n ).Frame().crs );
    map->zoomToExtent( Viewer( n ).Extent() );
    map->setScale( 1 / kRatio );
  }
  for ( int n = 1; n <= 8; ++n )
    qobject_cast<QgsLayoutItemLabel *>( layout.itemById( QStringLiteral( "TEXT%1" ).arg( n ) ) )->setText( Text( n ) );
  QgsLayoutExporter exporter( &layout );
  if ( exporter.exportToPdf( PdfFile(), QgsLayoutExporter::PdfExportSettings() ) != QgsLayoutExporter::Success )
    std::abort();
  return clock.nsecsElapsed() / 1e6;
}

void BM_A4PageToPdf( benchmark::State &state )
{
  Viewer( 1 );
  RunPair( state, "template print: A4 page to PDF", TemplatePrintToPdf, "bare layout: A4 page to PDF", BareLayoutToPdf );
}
BENCHMARK( BM_A4PageToPdf )->UseManualTime()->Unit( benchmark::kMillisecond )->Iterations( 20 );

void PrintRatios()
{
  PrintRatio( "template print: A4 page to PDF", "bare layout: A4 page to PDF", 1.10 );
}
} // namespace

int main( int argc, char **argv )
{
  return RunBenchmarks( argc, argv, PrintRatios );
}
