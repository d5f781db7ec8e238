// Template printing on QGIS layouts: reading templates, filling maps and texts, the
// page on paper, and the demo templates rendered, exported and read back.

#include "print/template_print.h"

#include "kit/map_viewer.h"
#include "render_check.h"
#include "support/fixtures.h"
#include "support/qt_printers.h"
#include "util/error.h"

#include <gtest/gtest.h>

#include <qgsexpressioncontextutils.h>
#include <qgslayertree.h>
#include <qgslayoutitemlabel.h>
#include <qgslayoutitemlegend.h>
#include <qgslayoutitemmap.h>
#include <qgslayoutitempage.h>
#include <qgslayoutpagecollection.h>
#include <qgslinesymbol.h>
#include <qgsmapcanvas.h>
#include <qgsprintlayout.h>
#include <qgsproject.h>
#include <qgsreadwritecontext.h>
#include <qgssinglesymbolrenderer.h>
#include <qgsvectorlayer.h>

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>

#include <cpl_string.h>
#include <gdal.h>

namespace
{
QString DemoFile( const QString &relative )
{
  return QDir( QStringLiteral( ORVANTA_DEMO_DIR ) ).filePath( relative );
}

// With ORVANTA_UPDATE_CONTROL=1 this is also the path CompareWithControl writes to, so such a run
// changes the test data itself.
QString ControlImage( const QString &name )
{
  return QDir( QStringLiteral( ORVANTA_PRINT_TEST_DATA ) ).filePath( name );
}

// Returns void because ASSERT_TRUE needs that; a failure leaves only this helper, and the calling
// test goes on.
void WriteText( const QString &path, const QByteArray &content )
{
  QFile file( path );
  ASSERT_TRUE( file.open( QIODevice::WriteOnly ) );
  file.write( content );
}

//! One item of a test template: a map (kind 'm') or a label ('l') with an id and text.
struct Item
{
    // Any letter other than 'm' makes a label.
    char kind;
    QString id;
    QString text;
};

//! A one-page A4 template with the items, in this z-order (first lowest).
QString WriteTemplate( const QTemporaryDir &dir, const QString &name, const QList<Item> &items )
{
  QgsProject project;
  QgsPrintLayout layout( &project );
  layout.initializeDefaults();
  double y = 10;
  // Items are added from the lowest up, and the layout owns each one once it is added.
  for ( const Item &item : items )
  {
    QgsLayoutItem *added = nullptr;
    if ( item.kind == 'm' )
      added = new QgsLayoutItemMap( &layout );
    else
    {
      auto *label = new QgsLayoutItemLabel( &layout );
      label->setText( item.text );
      added = label;
    }
    added->setId( item.id );
    layout.addLayoutItem( added );
    added->attemptMove( QgsLayoutPoint( 10, y ) );
    added->attemptResize( QgsLayoutSize( 80, item.kind == 'm' ? 60 : 8 ) );
    // A map is 60 mm high with a gap of 5, a label 8 mm with a gap of 2, so nothing overlaps: a
    // label after one map starts at 10 + 65 = 75 mm.
    y += item.kind == 'm' ? 65 : 10;
  }
  const QString path = dir.filePath( name );
  // EXPECT_TRUE rather than ASSERT_TRUE, since this function returns a value.
  EXPECT_TRUE( layout.saveAsTemplate( path, QgsReadWriteContext() ) );
  return path;
}

// Loads the template only for the error it raises. An empty text means it loaded, which fails a
// case that expects certain words.
QString LoadError( const QString &path )
{
  try
  {
    TemplatePrint print( path );
  }
  catch ( const AppError &error )
  {
    return error.message();
  }
  return QString();
}

//! The two demo projects in viewers of the size a map window has.
struct DemoViewers
{
    // The size is set before the projects open: a QGIS canvas fits an extent to its own
    // proportions, so the size can influence the area that is printed later.
    DemoViewers()
    {
      for ( MapViewer *viewer : { &old, &current } )
        viewer->resize( 600, 450 );
      old.Open( DemoFile( "old.ttkproject" ) );
      current.Open( DemoFile( "new.ttkproject" ) );
    }
    MapViewer old;
    MapViewer current;
};

// The layers and the legend tree are pointers to what the viewer's project holds, not copies, so
// the viewer has to outlive the use of the result.
PrintMap MapOf( const MapViewer &viewer, double ratio )
{
  PrintMap map;
  map.layers = viewer.Canvas()->layers();
  map.crs = viewer.Frame().crs;
  map.extent = viewer.Extent();
  map.scaleRatio = ratio;
  map.legendTree = viewer.Project()->layerTreeRoot();
  return map;
}

//! A demo template filled the way the print dialog fills it, with fixed texts.
std::unique_ptr<TemplatePrint> FilledDemo( const QString &templateName, const DemoViewers &viewers )
{
  auto print = std::make_unique<TemplatePrint>( DemoFile( templateName ) );
  // Map 1 shows the old survey and map 2 the new one, both at a ratio of 0.0004.
  print->SetMap( 1, MapOf( viewers.old, 1.0 / 2500 ) );
  print->SetMap( 2, MapOf( viewers.current, 1.0 / 2500 ) );
  // The date is fixed text as well, or the render would differ from its control image from one day
  // to the next. Text numbers start at 1 and the list at 0, so text 4 is texts.at( 3 ).
  const QStringList texts = { "新旧比較図", "2022/06/29", "旧測量", "新測量", "縮尺 1/2500", "作成 測量課", "図番 12", "Orvanta" };
  for ( int n = 1; n <= 8; ++n )
    print->SetText( n, texts.at( n - 1 ) );
  return print;
}

//! Page count and page size in points of a PDF file, as GDAL reads it back.
struct PdfPages
{
    int count = 0;
    QSize points;
};

// A file that does not open keeps a count of 0, which no real page count matches.
PdfPages ReadPdf( const QString &path )
{
  PdfPages pages;
  // At 72 dpi one pixel is one point, so the raster size is the page size in points.
  const char *options[] = { "DPI=72", nullptr };
  GDALDatasetH pdf = GDALOpenEx( path.toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, options, nullptr );
  if ( !pdf )
    return pages;
  pages.points = QSize( GDALGetRasterXSize( pdf ), GDALGetRasterYSize( pdf ) );
  // a PDF of several pages lists each as a sub-dataset
  const int listed = CSLCount( GDALGetMetadata( pdf, "SUBDATASETS" ) ) / 2;
  // GDAL lists a name and a description for each sub-dataset, so three pages give 6 entries and a
  // count of 3. A single page is not listed: 0 entries count as 1 page.
  pages.count = std::max( 1, listed );
  GDALClose( pdf );
  return pages;
}
} // namespace

// The files go from wrong altogether to nearly right: missing, no XML, XML with another root
// element, another text format, a layout without a page, and a page without a map.
TEST( TemplatePrint, DamagedTemplatesAreNamedWithWhatIsWrong )
{
  QTemporaryDir dir;
  WriteText( dir.filePath( "text.qpt" ), "これはテンプレートではありません\n" );
  WriteText( dir.filePath( "project.qpt" ), "<!DOCTYPE qgis><qgis version=\"3.22\"/>" );
  WriteText( dir.filePath( "old.tpl" ), "[TEMPLATE]\nPAGE=A4\nTEXT1=x\n" );
  WriteText( dir.filePath( "empty.qpt" ), "<Layout units=\"mm\"/>" );
  // This template has a page and a label, so the missing map is the only thing left to complain
  // about.
  const QString labelsOnly = WriteTemplate( dir, "labels.qpt", { { 'l', "TEXT1", "" } } );
  struct Case
  {
      QString path;
      QString says;
  };
  const Case cases[] = {
    { dir.filePath( "missing.qpt" ), "を開けません" },
    { dir.filePath( "text.qpt" ), "ではありません" },
    { dir.filePath( "project.qpt" ), "ではありません" },
    { dir.filePath( "old.tpl" ), "ではありません" },
    { dir.filePath( "empty.qpt" ), "ページがありません" },
    { labelsOnly, "地図アイテム (MAP1) がありません" },
  };
  for ( const Case &c : cases )
  {
    const QString message = LoadError( c.path );
    // The path is expected with the platform's own separators, as a user would see it.
    EXPECT_TRUE( message.contains( QDir::toNativeSeparators( c.path ) ) && message.contains( c.says ) ) << message.toStdString();
  }
}

TEST( TemplatePrint, MapsByIdOrElseByZOrder )
{
  QTemporaryDir dir;
  struct Case
  {
      QList<Item> items;
      // index into the map items in the template's order; -1 none
      int map1;
      int map2;
  };
  // An id decides first, and a number without a matching id takes a map that is left over. With
  // "凡例図" below "map1", map 1 is index 1 by its id and map 2 gets the remaining index 0.
  const Case cases[] = {
    { { { 'm', "MAP1", "" }, { 'm', "MAP2", "" } }, 0, 1 },
    { { { 'm', "MAP2", "" }, { 'm', "MAP1", "" } }, 1, 0 },
    { { { 'm', "", "" }, { 'm', "", "" } }, 0, 1 },
    { { { 'm', "凡例図", "" }, { 'm', "map1", "" } }, 1, 0 }, // ids without case
    { { { 'm', "MAP2", "" }, { 'm', "", "" } }, 1, 0 },
    { { { 'm', "", "" } }, 0, -1 },
  };
  int i = 0;
  for ( const Case &c : cases )
  {
    // Each case gets its own file, maps1.qpt onwards, and the same number appears in the failure
    // messages.
    TemplatePrint print( WriteTemplate( dir, QStringLiteral( "maps%1.qpt" ).arg( ++i ), c.items ) );
    QList<QgsLayoutItemMap *> maps;
    print.Layout()->layoutItems( maps );
    // Sorted by z value so that an index means the same as in c.items, which WriteTemplate stacks
    // in list order.
    std::sort( maps.begin(), maps.end(), []( auto *a, auto *b ) { return a->zValue() < b->zValue(); } );
    EXPECT_EQ( print.Map( 1 ), maps.value( c.map1 ) ) << "case " << i;
    // With a single map there is no second one, and Map( 2 ) has to be null rather than the first
    // map again.
    EXPECT_EQ( print.Map( 2 ), c.map2 < 0 ? nullptr : maps.value( c.map2 ) ) << "case " << i;
  }
}

TEST( TemplatePrint, TextsFillEmptyLabelsAndLabelsWithTextKeepIt )
{
  QTemporaryDir dir;
  // The labels cover the different cases: empty, with words of its own, blanks only under a
  // lower-case id, and a second label for number 8. Blanks count as empty, and both labels
  // numbered 8 are filled.
  TemplatePrint print( WriteTemplate( dir, "texts.qpt",
                                      { { 'm', "MAP1", "" }, { 'l', "TEXT1", "" }, { 'l', "TEXT3", "固定の題名" }, { 'l', "text8", "  " }, { 'l', "TEXT8", "" } } ) );
  for ( int n = 1; n <= 8; ++n )
    print.SetText( n, QStringLiteral( "テキスト%1" ).arg( n ) );
  EXPECT_EQ( print.TextLabels( 1 ).value( 0 )->text(), "テキスト1" );
  EXPECT_EQ( print.TextLabels( 3 ).value( 0 )->text(), "固定の題名" ) << "the template's text takes precedence";
  ASSERT_EQ( print.TextLabels( 8 ).size(), 2 );
  for ( QgsLayoutItemLabel *label : print.TextLabels( 8 ) )
    EXPECT_EQ( label->text(), "テキスト8" );
  // The template has no label for number 2, yet SetText( 2 ) above has to be accepted.
  EXPECT_TRUE( print.TextLabels( 2 ).isEmpty() );
  // every text is also a layout variable, for labels written as expressions
  const std::unique_ptr<QgsExpressionContextScope> scope( QgsExpressionContextUtils::layoutScope( print.Layout() ) );
  // The label TEXT3 kept its own words, but the variable carries the text that was set.
  EXPECT_EQ( scope->variable( "orvanta_text3" ).toString(), "テキスト3" );
  // The variable exists even for a number that has no label.
  EXPECT_EQ( scope->variable( "orvanta_text2" ).toString(), "テキスト2" );
}

TEST( TemplatePrint, AMapIsCentredOnItsAreaAtThePrintScale )
{
  DemoViewers viewers;
  TemplatePrint print( DemoFile( "template_a4_landscape.qpt" ) );
  PrintMap map = MapOf( viewers.current, 0.002 );
  // Only the centre of this area counts, (-5400, -35900). How much ground is shown follows from
  // the scale and the item's size on the page.
  map.extent = QgsRectangle( -5600, -36000, -5200, -35800 );
  QgsLayoutItemMap *item = print.Map( 2 );
  // Taken before SetMap, because QgsLayoutItemMap::setExtent may resize an item to the proportions
  // of the extent it is given.
  const QRectF box = item->rect();
  print.SetMap( 2, map );
  // The layout holds the scale as a denominator: 1 / 0.002 = 500.
  EXPECT_NEAR( item->scale(), 500, 1e-6 );
  EXPECT_NEAR( item->extent().center().x(), -5400, 1e-6 );
  EXPECT_NEAR( item->extent().center().y(), -35900, 1e-6 );
  EXPECT_EQ( item->crs().authid(), "EPSG:6677" );
  EXPECT_EQ( item->layers(), viewers.current.Canvas()->layers() );
  // Without this flag the item would follow the layers of its project instead of the list it was
  // given.
  EXPECT_TRUE( item->keepLayerSet() );
  EXPECT_EQ( item->rect(), box ) << "the map keeps its place on the page";

  // an empty window prints an empty map, not some project's layers
  MapViewer empty;
  print.SetMap( 1, MapOf( empty, 0.002 ) );
  // Asks for the layers that would be drawn, not the stored list, since an item without a list of
  // its own can fall back on the project's layers.
  EXPECT_TRUE( print.Map( 1 )->layersToRender().isEmpty() );

  // None of these has a usable denominator. Zero and negative ratios can come from typed text:
  // ParsePrintScale gives 0 for "0" and -0.002 for "-1/500".
  for ( const double ratio : { 0.0, -0.002, std::numeric_limits<double>::infinity() } )
    EXPECT_THROW( print.SetMap( 1, MapOf( viewers.old, ratio ) ), AppError ) << ratio;
}

TEST( TemplatePrint, ALegendListsTheLayersOfItsMap )
{
  DemoViewers viewers;
  QTemporaryDir dir;
  // legends as a layout designer saves them: one tied to each map, one tied to none
  const QString path = dir.filePath( "legends.qpt" );
  {
    // The project and layout that produce the template end with this block, so the print below has
    // only the saved file to work from.
    QgsProject project;
    QgsPrintLayout layout( &project );
    layout.initializeDefaults();
    QgsLayoutItemMap *maps[2] = {};
    for ( int i = 0; i < 2; ++i )
    {
      maps[i] = new QgsLayoutItemMap( &layout );
      maps[i]->setId( QStringLiteral( "MAP%1" ).arg( i + 1 ) );
      layout.addLayoutItem( maps[i] );
      maps[i]->attemptResize( QgsLayoutSize( 80, 60 ) );
    }
    for ( const QString id : { "凡例1", "凡例2", "凡例" } )
    {
      auto *legend = new QgsLayoutItemLegend( &layout );
      legend->setId( id );
      layout.addLayoutItem( legend );
      // "凡例" stays without a linked map, the third case below.
      if ( id != "凡例" )
        legend->setLinkedMap( maps[id == "凡例1" ? 0 : 1] );
    }
    ASSERT_TRUE( layout.saveAsTemplate( path, QgsReadWriteContext() ) );
  }
  TemplatePrint print( path );
  print.SetMap( 1, MapOf( viewers.old, 1.0 / 2500 ) );
  print.SetMap( 2, MapOf( viewers.current, 1.0 / 2500 ) );
  struct Case
  {
      QString legend;
      const MapViewer *viewer;
  };
  // A legend tied to no map takes the layers of map 1, even though map 2 is set after it.
  const Case cases[] = { { "凡例1", &viewers.old }, { "凡例2", &viewers.current }, { "凡例", &viewers.old } };
  for ( const Case &c : cases )
  {
    auto *legend = qobject_cast<QgsLayoutItemLegend *>( print.Layout()->itemById( c.legend ) );
    ASSERT_TRUE( legend );
    const QList<QgsMapLayer *> listed = legend->model()->rootGroup()->layerOrder();
    // Compares layer pointers in order, so the legend has to list the viewer's own layers and not
    // copies of them.
    EXPECT_EQ( listed, c.viewer->Project()->layerTreeRoot()->layerOrder() ) << c.legend.toStdString();
    // Two empty lists would be equal too, so the comparison alone proves little.
    EXPECT_FALSE( listed.isEmpty() );
  }
}

TEST( TemplatePrint, PageOnPaper )
{
  struct Case
  {
      QSizeF page;
      QSizeF paper;
      QRectF expected;
  };
  // The factor is the smaller of the two side ratios, but never above 1. A 300 x 400 page on 150 x
  // 300 paper gets min( 0.5, 0.75 ) = 0.5, so it is 150 x 200 and starts at (300 - 200) / 2 = 50
  // from the top. Paper of no size gives an empty rectangle.
  const Case cases[] = {
    { { 297, 210 }, { 297, 210 }, { 0, 0, 297, 210 } },       // the same size: one to one
    { { 297, 210 }, { 420, 297 }, { 61.5, 43.5, 297, 210 } }, // a larger sheet: true size, centred
    { { 300, 400 }, { 150, 300 }, { 0, 50, 150, 200 } },      // a larger page: shrunk, centred
    { { 400, 200 }, { 200, 300 }, { 0, 100, 200, 100 } },     // a landscape page on portrait paper
    { { 100, 100 }, { 0, 0 }, {} },
  };
  for ( const Case &c : cases )
  {
    const QRectF placed = PageOnPaper( c.page, c.paper );
    EXPECT_NEAR( placed.x(), c.expected.x(), 1e-9 );
    EXPECT_NEAR( placed.y(), c.expected.y(), 1e-9 );
    EXPECT_NEAR( placed.width(), c.expected.width(), 1e-9 );
    EXPECT_NEAR( placed.height(), c.expected.height(), 1e-9 );
  }
}

// Line widths of the kit are screen pixels; a printer of 1200 dpi must draw them as
// wide as the page at the layout's resolution shows them, not a quarter as wide.
TEST( TemplatePrint, APrinterDrawsPixelWidthsAtTheLayoutsResolution )
{
  const std::unique_ptr<QgsVectorLayer> line = MakeLayer( "線", "LineString", { "LineString(0 50, 100 50)" } );
  QgsLineSymbol *symbol = QgsLineSymbol::createSimple( { { "line_color", "0,0,0,255" }, { "line_width", "3" }, { "line_width_unit", "Pixel" } } );
  // The renderer takes over the symbol and the layer takes over the renderer, so neither is
  // deleted here.
  line->setRenderer( new QgsSingleSymbolRenderer( symbol ) );
  QgsProject project;
  QgsPrintLayout layout( &project );
  layout.initializeDefaults();
  auto *map = new QgsLayoutItemMap( &layout );
  layout.addLayoutItem( map );
  map->attemptMove( QgsLayoutPoint( 10, 10 ) );
  map->attemptResize( QgsLayoutSize( 100, 100 ) );
  map->setFrameEnabled( false );
  map->setCrs( line->crs() );
  map->setLayers( { line.get() } );
  map->setKeepLayerSet( true );
  // A square extent on a square item keeps both as they are, one unit to a millimetre. The line at
  // y 50 lies in the middle, 10 + 50 = 60 mm down the page.
  map->setExtent( QgsRectangle( 0, 0, 100, 100 ) );
  const double dpi = layout.renderContext().dpi();

  QTemporaryDir dir;
  QPrinter printer( QPrinter::HighResolution );
  printer.setOutputFormat( QPrinter::PdfFormat );
  printer.setOutputFileName( dir.filePath( "printed.pdf" ) );
  printer.setPageSize( QPageSize( QPageSize::A4 ) );
  printer.setPageOrientation( QPageLayout::Landscape );
  printer.setResolution( 1200 );
  PrintLayoutPages( layout, printer );

  // the sheet read back at the layout's resolution; the line crosses the map at 60 mm
  const QByteArray dpiOption = "DPI=" + QByteArray::number( dpi );
  const char *options[] = { dpiOption.constData(), nullptr };
  GDALDatasetH pdf = GDALOpenEx( dir.filePath( "printed.pdf" ).toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, options, nullptr );
  ASSERT_TRUE( pdf );
  // Reads a strip one pixel wide that crosses the line at its middle, 60 mm from the left. It runs
  // from 50 to 70 mm down the page, so the line at 60 mm has white on both sides.
  const int column = static_cast<int>( 60 / 25.4 * dpi );
  const int top = static_cast<int>( 50 / 25.4 * dpi );
  std::vector<unsigned char> values( static_cast<size_t>( 20 / 25.4 * dpi ) );
  // One band is enough, because the line is black on white and dark in each of them.
  const CPLErr read = GDALRasterIO( GDALGetRasterBand( pdf, 1 ), GF_Read, column, top, 1, static_cast<int>( values.size() ), values.data(), 1,
                                    static_cast<int>( values.size() ), GDT_Byte, 0, 0 );
  // Closed before the result is checked, as a failing ASSERT_EQ leaves the test at once.
  GDALClose( pdf );
  ASSERT_EQ( read, CE_None );
  const auto dark = std::count_if( values.cbegin(), values.cend(), []( unsigned char v ) { return v < 128; } );
  // One pixel either way allows for smoothed edges. Widths taken as printer pixels would give 3 x
  // 300 / 1200 = 0.75 of a pixel at 300 dpi, below the lower bound.
  EXPECT_GE( dark, 2 ) << "a line of 3 pixels";
  EXPECT_LE( dark, 4 ) << "a line of 3 pixels";
}

// The demo templates filled from the demo projects, against control images at 60 dpi.
// Map labels and the texts are drawn with the system's fonts (Noto Sans CJK here):
// up to 3 % of the pixels may differ by more than 48 in a channel.
TEST( TemplatePrint, DemoTemplatesRenderAsTheControlImages )
{
  DemoViewers viewers;
  const RenderTolerance tolerance { 48, 0.03 };
  QTemporaryDir dir;
  struct Case
  {
      QString templateName;
      QSize size;
  };
  // Paper size at 60 dpi, cut to whole pixels: 297 mm is 297 / 25.4 * 60 = 701.6, so 701, and 420
  // mm is 992.1, so 992.
  const Case cases[] = {
    { "template_a4_landscape.qpt", { 701, 496 } },
    { "template_a3_portrait.qpt", { 701, 992 } },
  };
  for ( const Case &c : cases )
  {
    const std::unique_ptr<TemplatePrint> print = FilledDemo( c.templateName, viewers );
    const QString png = dir.filePath( c.templateName + ".png" );
    ExportLayoutPng( *print->Layout(), png, 60 );
    const QImage image( png );
    EXPECT_EQ( image.size(), c.size ) << c.templateName.toStdString();
    // The exported PNG goes away with the temporary folder; after a mismatch the copy in
    // render_output is the one left to look at.
    const QString mismatch = CompareWithControl( image, ControlImage( QFileInfo( c.templateName ).completeBaseName() + ".png" ), tolerance );
    EXPECT_TRUE( mismatch.isEmpty() ) << c.templateName.toStdString() << ": " << mismatch.toStdString();
  }
}

TEST( TemplatePrint, DemoTemplatesExportOnePdfPageOfTheirPaper )
{
  DemoViewers viewers;
  QTemporaryDir dir;
  struct Case
  {
      QString templateName;
      QSize points;
  };
  // Paper size at 72 points per inch, rounded: 297 mm is 841.9, so 842, 210 mm is 595.3, so 595,
  // and 420 mm is 1190.6, so 1191.
  const Case cases[] = {
    { "template_a4_landscape.qpt", { 842, 595 } },
    { "template_a3_portrait.qpt", { 842, 1191 } },
  };
  for ( const Case &c : cases )
  {
    const std::unique_ptr<TemplatePrint> print = FilledDemo( c.templateName, viewers );
    const QString pdf = dir.filePath( c.templateName + ".pdf" );
    ExportLayoutPdf( *print->Layout(), pdf );
    const PdfPages pages = ReadPdf( pdf );
    // More than one page would mean that the export added a sheet to the template's single page.
    EXPECT_EQ( pages.count, 1 ) << c.templateName.toStdString();
    EXPECT_EQ( pages.points, c.points ) << c.templateName.toStdString();
  }
}

TEST( TemplatePrint, AnUnwritableOutputIsNamed )
{
  DemoViewers viewers;
  const std::unique_ptr<TemplatePrint> print = FilledDemo( "template_a4_landscape.qpt", viewers );
  // Even root cannot create a folder or a file in /proc, so the export fails whoever runs the
  // test.
  const QString path = "/proc/orvanta/page.pdf";
  try
  {
    ExportLayoutPdf( *print->Layout(), path );
    ADD_FAILURE() << "no error";
  }
  catch ( const AppError &error )
  {
    EXPECT_TRUE( error.message().contains( path ) ) << error.message().toStdString();
  }
  EXPECT_FALSE( QFile::exists( path ) );
}
