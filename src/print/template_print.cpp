#include "template_print.h"

#include "widgets/error_report.h"
#include "kit/ground_scale.h"
#include "kit/layer_style.h"
#include "platform/printers.h"
#include "util/error.h"

#include <qgsexpressioncontextutils.h>
#include <qgslayertree.h>
#include <qgslayoutexporter.h>
#include <qgslayoutitemlabel.h>
#include <qgslayoutitemlegend.h>
#include <qgslayoutitemmap.h>
#include <qgslayoutmeasurementconverter.h>
#include <qgslayoutitempage.h>
#include <qgslayoutpagecollection.h>
#include <qgspathresolver.h>
#include <qgsprintlayout.h>
#include <qgsproject.h>
#include <qgsreadwritecontext.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QCoreApplication>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>

#include <algorithm>
#include <cpl_error.h>
#include <cmath>

namespace
{
QString Native( const QString &path )
{
  return QDir::toNativeSeparators( path );
}

bool HasId( const QgsLayoutItem *item, const QString &id )
{
  return item->id().compare( id, Qt::CaseInsensitive ) == 0;
}

// What a legend of the map lists: the window's legend without the layers the map
// does not draw or the window's legend hides, and without groups left empty.
std::unique_ptr<QgsLayerTree> LegendTreeOf( const PrintMap &map )
{
  auto tree = std::make_unique<QgsLayerTree>();
  if ( map.legendTree )
  {
    tree.reset( map.legendTree->clone() );
    const QList<QgsLayerTreeLayer *> nodes = tree->findLayers();
    for ( QgsLayerTreeLayer *node : nodes )
    {
      if ( !map.layers.contains( node->layer() ) || IsHiddenFromLegend( node->layer() ) )
        qobject_cast<QgsLayerTreeGroup *>( node->parent() )->removeChildNode( node );
    }
    tree->removeChildrenGroupWithoutLayers();
  }
  else
  {
    for ( QgsMapLayer *layer : map.layers )
    {
      if ( !IsHiddenFromLegend( layer ) )
        tree->addLayer( layer );
    }
  }
  return tree;
}

PreviewHandler &CurrentPreview()
{
  static PreviewHandler handler;
  return handler;
}

// Render flags changed for one print, put back however it ends.
class RenderFlagsRestorer
{
  public:
    explicit RenderFlagsRestorer( QgsLayout &layout )
      : mLayout( layout )
      , mFlags( layout.renderContext().flags() )
    {}
    ~RenderFlagsRestorer() { mLayout.renderContext().setFlags( mFlags ); }
    RenderFlagsRestorer( const RenderFlagsRestorer & ) = delete;
    RenderFlagsRestorer &operator=( const RenderFlagsRestorer & ) = delete;

  private:
    QgsLayout &mLayout;
    QgsLayoutRenderContext::Flags mFlags;
};

// Gives the printer back the orientation it had, also when the job ends by an error.
class OrientationRestorer
{
  public:
    explicit OrientationRestorer( QPrinter &printer )
      : mPrinter( printer )
      , mOrientation( printer.pageLayout().orientation() )
    {}
    ~OrientationRestorer() { mPrinter.setPageOrientation( mOrientation ); }
    OrientationRestorer( const OrientationRestorer & ) = delete;
    OrientationRestorer &operator=( const OrientationRestorer & ) = delete;

  private:
    QPrinter &mPrinter;
    QPageLayout::Orientation mOrientation;
};
} // namespace

TemplatePrint::TemplatePrint( const QString &templatePath )
  : mProject( std::make_unique<QgsProject>() )
{
  QFile file( templatePath );
  if ( !file.open( QIODevice::ReadOnly ) )
    throw AppError( QStringLiteral( "印刷テンプレート「%1」を開けません" ).arg( Native( templatePath ) ) );
  QDomDocument document;
  QString xmlError;
  int xmlLine = 0;
  const bool xml = document.setContent( &file, &xmlError, &xmlLine );
  mLayout = std::make_unique<QgsPrintLayout>( mProject.get() );
  QgsReadWriteContext context;
  // pictures of the template may be given relative to the template file
  context.setPathResolver( QgsPathResolver( templatePath ) );
  bool loaded = false;
  if ( xml )
    mLayout->loadFromTemplate( document, context, true, &loaded );
  if ( !loaded )
  {
    QString message = QStringLiteral( "印刷テンプレート「%1」は QGIS の印刷レイアウトのテンプレート (.qpt) ではありません" ).arg( Native( templatePath ) );
    // a damaged file says where it broke
    if ( !xml && xmlLine > 1 )
      message += QStringLiteral( "\n(%1 行目: %2)" ).arg( xmlLine ).arg( xmlError );
    throw AppError( message );
  }
  if ( mLayout->pageCollection()->pageCount() == 0 )
    throw AppError( QStringLiteral( "印刷テンプレート「%1」にページがありません" ).arg( Native( templatePath ) ) );

  QList<QgsLayoutItemMap *> maps;
  mLayout->layoutItems( maps );
  std::stable_sort( maps.begin(), maps.end(), []( const QgsLayoutItemMap *a, const QgsLayoutItemMap *b ) { return a->zValue() < b->zValue(); } );
  for ( int n = 0; n < 2; ++n )
  {
    const QString id = QStringLiteral( "MAP%1" ).arg( n + 1 );
    const auto named = std::find_if( maps.cbegin(), maps.cend(), [&id]( const QgsLayoutItemMap *map ) { return HasId( map, id ); } );
    if ( named != maps.cend() )
      mMaps[n] = *named;
  }
  for ( QgsLayoutItemMap *&slot : mMaps )
  {
    for ( QgsLayoutItemMap *map : qAsConst( maps ) )
    {
      if ( !slot && map != mMaps[0] && map != mMaps[1] && !HasId( map, QStringLiteral( "MAP1" ) ) && !HasId( map, QStringLiteral( "MAP2" ) ) )
        slot = map;
    }
  }
  if ( !mMaps[0] )
    throw AppError( QStringLiteral( "印刷テンプレート「%1」に地図アイテム (MAP1) がありません" ).arg( Native( templatePath ) ) );
}

TemplatePrint::~TemplatePrint() = default;

QgsLayoutItemMap *TemplatePrint::Map( int n ) const
{
  return n == 1 || n == 2 ? mMaps[n - 1] : nullptr;
}

QList<QgsLayoutItemLabel *> TemplatePrint::TextLabels( int n ) const
{
  QList<QgsLayoutItemLabel *> labels;
  mLayout->layoutItems( labels );
  const QString id = QStringLiteral( "TEXT%1" ).arg( n );
  labels.erase( std::remove_if( labels.begin(), labels.end(), [&id]( const QgsLayoutItemLabel *label ) { return !HasId( label, id ); } ), labels.end() );
  return labels;
}

void TemplatePrint::SetMap( int n, const PrintMap &map )
{
  QgsLayoutItemMap *item = Map( n );
  if ( !item )
    return;
  if ( !( map.scaleRatio > 0 ) || !std::isfinite( map.scaleRatio ) )
    throw AppError( QStringLiteral( "縮尺の比 %1 では印刷できません" ).arg( map.scaleRatio ) );
  if ( n == 1 )
    mProject->setTransformContext( map.transformContext );
  item->setFollowVisibilityPreset( false );
  item->setKeepLayerSet( true );
  item->setLayers( map.layers );
  item->setCrs( map.crs );
  // the print area gives the centre; the scale gives the size on paper
  const auto finite = []( const QgsRectangle &r ) { return std::isfinite( r.xMinimum() + r.xMaximum() + r.yMinimum() + r.yMaximum() ); };
  const QgsPointXY centre = !map.extent.isNull() && finite( map.extent ) ? map.extent.center()
                            : finite( item->extent() )                   ? item->extent().center()
                                                                         : QgsPointXY( 0, 0 );
  const double aspect = item->rect().width() / item->rect().height();
  const double halfWidth = std::isfinite( aspect ) && aspect > 0 ? aspect : 1;
  item->setExtent( QgsRectangle( centre.x() - halfWidth, centre.y() - 1, centre.x() + halfWidth, centre.y() + 1 ) );
  item->setScale( 1 / map.scaleRatio );
  // the engine's scale of a map in degrees is off by the latitude's error: the paper
  // shows as much ground as the same scale in meters would
  const double widthMeters = mLayout->renderContext().measurementConverter().convert( item->sizeWithUnits(), QgsUnitTypes::LayoutMeters ).width();
  const double correction = EngineScaleCorrection( item->extent(), map.crs, map.transformContext, widthMeters, item->scale() );
  if ( correction != 1 )
    item->setScale( 1 / map.scaleRatio / correction );

  // the layout's project holds no layers: a legend would list nothing
  QList<QgsLayoutItemLegend *> legends;
  mLayout->layoutItems( legends );
  for ( QgsLayoutItemLegend *legend : qAsConst( legends ) )
  {
    if ( legend->linkedMap() != item && !( n == 1 && !legend->linkedMap() ) )
      continue;
    mLegendTrees.push_back( LegendTreeOf( map ) );
    legend->model()->setRootGroup( mLegendTrees.back().get() );
    legend->updateLegend();
  }
}

void TemplatePrint::SetText( int n, const QString &text )
{
  QgsExpressionContextUtils::setLayoutVariable( mLayout.get(), QStringLiteral( "orvanta_text%1" ).arg( n ), text );
  for ( QgsLayoutItemLabel *label : TextLabels( n ) )
  {
    if ( label->text().trimmed().isEmpty() )
      label->setText( text );
  }
}

QRectF PageOnPaper( const QSizeF &page, const QSizeF &paper )
{
  if ( page.isEmpty() || paper.isEmpty() )
    return QRectF();
  const double shrink = std::min( { 1.0, paper.width() / page.width(), paper.height() / page.height() } );
  const QSizeF size = page * shrink;
  return QRectF( QPointF( ( paper.width() - size.width() ) / 2, ( paper.height() - size.height() ) / 2 ), size );
}

void PrintLayoutPages( QgsLayout &layout, QPrinter &printer )
{
  RenderFlagsRestorer restorer( layout );
  // a printer knows no composition modes: items drawn with them would go missing
  layout.renderContext().setFlag( QgsLayoutRenderContext::FlagUseAdvancedEffects, false );
  printer.setFullPage( true );
  // widths in pixels would shrink to hairlines at a printer's own 600 or 1200 dpi;
  // QGIS prints its layouts at the layout's resolution too
  printer.setResolution( static_cast<int>( std::round( layout.renderContext().dpi() ) ) );
  QPainter painter;
  if ( !painter.begin( &printer ) )
    throw AppError( QStringLiteral( "印刷を開始できません" ) );
  const QgsLayoutExporter exporter( &layout );
  const QSizeF paper( painter.device()->width(), painter.device()->height() );
  // printer dots per layout unit at the page's true size
  const double dotsPerUnit = printer.resolution() / 25.4 / layout.convertToLayoutUnits( QgsLayoutMeasurement( 1, QgsUnitTypes::LayoutMillimeters ) );
  for ( int page = 0; page < layout.pageCollection()->pageCount(); ++page )
  {
    if ( page > 0 )
      printer.newPage();
    const QSizeF size = layout.pageCollection()->page( page )->rect().size();
    const QRectF target = PageOnPaper( size * dotsPerUnit, paper );
    if ( target.isEmpty() )
      continue;
    // the exporter fits the page to the whole sheet, from its top left corner
    const double fit = std::min( paper.width() / size.width(), paper.height() / size.height() );
    painter.save();
    painter.translate( target.topLeft() );
    painter.scale( target.width() / size.width() / fit, target.width() / size.width() / fit );
    exporter.renderPage( &painter, page );
    painter.restore();
  }
  painter.end();
}

void ExportLayoutPdf( QgsLayout &layout, const QString &path )
{
  QgsLayoutExporter exporter( &layout );
  if ( exporter.exportToPdf( path, QgsLayoutExporter::PdfExportSettings() ) != QgsLayoutExporter::Success )
    throw AppError( QStringLiteral( "PDFファイル「%1」を書き込めません" ).arg( Native( path ) ) );
}

void ExportLayoutPng( QgsLayout &layout, const QString &path, double dpi )
{
  QgsLayoutExporter exporter( &layout );
  QgsLayoutExporter::ImageExportSettings settings;
  settings.dpi = dpi > 0 ? dpi : -1;
  // the exporter tries to georeference the image in place, which PNG cannot take
  CPLPushErrorHandler( CPLQuietErrorHandler );
  const QgsLayoutExporter::ExportResult result = exporter.exportToImage( path, settings );
  CPLPopErrorHandler();
  if ( result != QgsLayoutExporter::Success )
    throw AppError( QStringLiteral( "画像ファイル「%1」を書き込めません" ).arg( Native( path ) ) );
}

void ShowPrintPreview( QgsPrintLayout &layout, QWidget *parent )
{
  QPrinter &printer = CurrentPrinter();
  // the paper turns the way the page does for this job only: the user's orientation is
  // what the setup dialog shows next and what the settings keep
  const OrientationRestorer restorer( printer );
  const QgsLayoutItemPage *first = layout.pageCollection()->page( 0 );
  if ( first )
    printer.setPageOrientation( first->orientation() == QgsLayoutItemPage::Landscape ? QPageLayout::Landscape : QPageLayout::Portrait );
  QPrintPreviewDialog dialog( &printer, parent );
  // Qt's own caption, in the language of its other texts (Japanese with its catalogue)
  dialog.setWindowTitle( QCoreApplication::translate( "QPrintPreviewDialog", "Print Preview" ) );
  if ( const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen() )
    dialog.resize( screen->availableGeometry().size() * 0.8 );
  QObject::connect( &dialog, &QPrintPreviewDialog::paintRequested, &dialog, Guard( [&layout]( QPrinter *target ) { PrintLayoutPages( layout, *target ); } ) );
  dialog.exec();
}

void PreviewLayout( QgsPrintLayout &layout, QWidget *parent )
{
  if ( CurrentPreview() )
    CurrentPreview()( layout, parent );
  else
    ShowPrintPreview( layout, parent );
}

PreviewHandler SetPreviewHandler( PreviewHandler handler )
{
  PreviewHandler previous = std::move( CurrentPreview() );
  CurrentPreview() = std::move( handler );
  return previous;
}
