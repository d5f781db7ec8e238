#include "map_viewer.h"

#include "data_source_check.h"
#include "ground_scale.h"
#include "layer_kind.h"
#include "layer_style.h"
#include "map_tools.h"
#include "project_file.h"
#include "scale_text.h"
#include "vector_shapes.h"
#include "util/error.h"

#include <qgslayertree.h>
#include <qgslayertreemapcanvasbridge.h>
#include <qgsdatasourceuri.h>
#include <qgsmapcanvas.h>
#include <qgsmapcanvasitem.h>
#include <qgsmapmouseevent.h>
#include <qgsproject.h>
#include <qgsprojectviewsettings.h>
#include <qgsprovidersublayerdetails.h>
#include <qgsproviderregistry.h>
#include <qgsvectorlayer.h>

#include <QApplication>
#include <QScopedValueRollback>
#include <QSet>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QThreadPool>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

// Draws nothing itself: hands a painter in viewer pixels to the paint-extra signal at
// every paint of the view.
class PaintExtraItem : public QgsMapCanvasItem
{
  public:
    PaintExtraItem( QgsMapCanvas *canvas, MapViewer *viewer )
      : QgsMapCanvasItem( canvas )
      , mViewer( viewer )
    {
      setZValue( 1000 );
    }

    // the viewer's pixels: a larger item would widen the scene, and the view would
    // then centre that wider scene and shift the map
    QRectF boundingRect() const override { return QRectF( QPointF( 0, 0 ), QSizeF( mMapCanvas->viewport()->size() ) ); }

    void updatePosition() override
    {
      prepareGeometryChange();
      setPos( 0, 0 );
    }

    void paint( QPainter *painter ) override { mViewer->EmitPaintExtra( painter ); }

  private:
    MapViewer *mViewer;
};

MapViewer::MapViewer( QWidget *parent )
  : QWidget( parent )
  , mProject( std::make_unique<QgsProject>() )
{
  qRegisterMetaType<Qt::MouseButton>( "Qt::MouseButton" );
  qRegisterMetaType<Qt::MouseButtons>( "Qt::MouseButtons" );
  auto *layout = new QVBoxLayout( this );
  layout->setContentsMargins( 0, 0, 0, 0 );
  mCanvas = new QgsMapCanvas( this );
  mCanvas->setCanvasColor( Qt::white );
  mCanvas->setFrameShape( QFrame::NoFrame );
  mCanvas->setPreviewJobsEnabled( false );
  mCanvas->setCachingEnabled( true );
  mCanvas->setParallelRenderingEnabled( true );
  layout->addWidget( mCanvas );
  BindProject();
  mPaintExtra = new PaintExtraItem( mCanvas, this );

  mCanvas->viewport()->installEventFilter( this );
  mCanvas->viewport()->setMouseTracking( true );
  SetMode( ViewerMode::Select );

  mDelayTimer.setSingleShot( true );
  connect( &mDelayTimer, &QTimer::timeout, this, [this] {
    mDelayPending = false;
    UpdateFreeze();
    if ( mLockCount == 0 )
      Redraw();
  } );

  // long redraws report progress like a load does
  mLongDrawTimer.setSingleShot( true );
  mLongDrawTimer.setInterval( 300 );
  connect( &mLongDrawTimer, &QTimer::timeout, this, [this] {
    if ( !mCanvas->isDrawing() )
      return;
    mBusyShown = true;
    emit busy( 1, 2 );
  } );
  connect( mCanvas, &QgsMapCanvas::renderStarting, this, [this] {
    mDrawFailures.clear();
    mLongDrawTimer.start();
    emit redrawStarting();
  } );
  const auto drawingEnded = [this] {
    mLongDrawTimer.stop();
    if ( mBusyShown )
    {
      mBusyShown = false;
      emit busy( 0, 0 );
    }
  };
  // the engine lists them before it reports the redraw finished
  connect( mCanvas, &QgsMapCanvas::renderErrorOccurred, this, [this]( const QString &error, QgsMapLayer *reported ) {
    // the engine looks layers up in its global project, never in ours: a layer whose
    // source the reason names is the one that failed
    QgsMapLayer *layer = reported ? reported : LayerNamedInError( error );
    // the engine may report one layer many times in a redraw (a tile each): once is enough
    const QString id = layer ? layer->id() : QString();
    for ( const DrawFailure &failure : std::as_const( mDrawFailures ) )
    {
      if ( failure.layerId == id && ( layer || failure.text == error ) )
        return;
    }
    mDrawFailures.append( { id, layer ? FailureText( layer, error ) : error } );
  } );
  connect( mCanvas, &QgsMapCanvas::mapCanvasRefreshed, this, [this, drawingEnded] {
    NameUnnamedFailures();
    mLastDrawFailures = mDrawFailures;
    drawingEnded();
    emit afterUpdate();
  } );
  connect( mCanvas, &QgsMapCanvas::mapRefreshCanceled, this, drawingEnded );
  // while a project is being bound the canvas moves on its own: listeners would meet a
  // viewer without its layer bridge
  connect( mCanvas, &QgsMapCanvas::extentsChanged, this, [this] {
    if ( !mBinding )
      emit visibleExtentChanged();
  } );
}

MapViewer::~MapViewer()
{
  mCanvas->cancelJobs(); // blocking: a job left running would outlive the layers and the canvas
  // a redraw the canvas stopped for a newer one runs on by itself and, when it ends,
  // writes into the canvas's cache: let one that is about to end do so first. A web
  // server that does not answer would keep it for a minute: the close waits a second.
  QThreadPool::globalInstance()->waitForDone( 1000 );
  QCoreApplication::sendPostedEvents( nullptr, QEvent::FutureCallOut );
  mCanvas->viewport()->removeEventFilter( this );
  for ( std::unique_ptr<QgsMapTool> &tool : mOwnTools )
  {
    if ( tool )
      mCanvas->unsetMapTool( tool.get() );
    tool.reset();
  }
  delete mBridge;
  mBridge = nullptr;
  mCanvas->setLayers( {} );
  delete mCanvas; // also the paint-extra item
  mCanvas = nullptr;
  mProject.reset();
}

// --- lock ---

void MapViewer::Lock()
{
  ++mLockCount;
  UpdateFreeze();
}

void MapViewer::Unlock()
{
  if ( mLockCount == 0 )
    return;
  --mLockCount;
  UpdateFreeze();
  if ( mLockCount == 0 && !mDelayPending )
    Redraw();
}

void MapViewer::UpdateFreeze()
{
  mCanvas->freeze( mLockCount > 0 || mDelayPending );
}

void MapViewer::Redraw()
{
  mCanvas->refresh();
}

// --- modes ---

void MapViewer::SetMode( ViewerMode mode )
{
  std::unique_ptr<QgsMapTool> &tool = mOwnTools[static_cast<int>( mode )];
  if ( !tool )
  {
    switch ( mode )
    {
      case ViewerMode::Drag:
        tool = std::make_unique<PanTool>( mCanvas );
        break;
      case ViewerMode::Zoom:
        tool = std::make_unique<ZoomTool>( mCanvas );
        break;
      case ViewerMode::ZoomEx:
        tool = std::make_unique<ZoomExTool>( mCanvas, [this]( double factor, const QPoint &pixel ) { ZoomBy( factor, pixel ); } );
        break;
      default:
        tool = std::make_unique<ClickTool>( mCanvas );
        break;
    }
  }
  SetTool( tool.get(), mode );
}

void MapViewer::SetTool( QgsMapTool *tool, ViewerMode mode )
{
  if ( !tool )
  {
    SetMode( ViewerMode::Select );
    return;
  }
  const bool changed = mCanvas->mapTool() != tool || mMode != mode;
  mMode = mode;
  mCanvas->setMapTool( tool );
  mCanvas->setCursor( QCursor( Qt::ArrowCursor ) );
  if ( changed )
    emit toolChanged();
}

QgsMapTool *MapViewer::Tool() const
{
  return mCanvas->mapTool();
}

// --- zoom, scale, extents ---

double MapViewer::Zoom() const
{
  const double unitsPerPixel = mCanvas->mapUnitsPerPixel();
  return unitsPerPixel > 0 ? 1.0 / unitsPerPixel : 0;
}

void MapViewer::SetZoom( double zoom )
{
  if ( IsEmpty() || !( zoom > 0 ) || Zoom() <= 0 )
    return;
  mCanvas->zoomByFactor( Zoom() / zoom );
}

double MapViewer::ZoomEx() const
{
  const double dpi = mCanvas->mapSettings().outputDpi();
  return dpi > 0 ? Zoom() / dpi * 1440.0 : 0;
}

void MapViewer::ZoomBy( double factor, const QPoint &pixel )
{
  if ( IsEmpty() || !( factor > 0 ) )
    return;
  const QgsPointXY anchor = ScreenToMap( pixel );
  const double unitsPerPixel = mCanvas->mapUnitsPerPixel() / factor;
  const QSize size = mCanvas->mapSettings().outputSize();
  const double left = anchor.x() - pixel.x() * unitsPerPixel;
  const double top = anchor.y() + pixel.y() * unitsPerPixel;
  const QgsRectangle extent( left, top - size.height() * unitsPerPixel, left + size.width() * unitsPerPixel, top );

  if ( mDelayedUpdate > 0 )
  {
    // show the scaled old picture now, draw once the zooming pauses
    mDelayPending = true;
    UpdateFreeze();
    mCanvas->setExtent( extent );
    mDelayTimer.start( mDelayedUpdate );
  }
  else
  {
    mCanvas->setExtent( extent );
    if ( mLockCount == 0 )
      Redraw();
  }
}

double MapViewer::EngineScaleCorrection() const
{
  const QgsMapSettings &settings = mCanvas->mapSettings();
  const double widthMeters = settings.outputSize().width() / settings.outputDpi() * 0.0254;
  return ::EngineScaleCorrection( settings.visibleExtent(), settings.destinationCrs(), settings.transformContext(), widthMeters, mCanvas->scale() );
}

double MapViewer::Scale() const
{
  if ( IsEmpty() )
    return 0;
  // the engine's scale of a map in degrees is off by the latitude's error
  const double denominator = mCanvas->scale() * EngineScaleCorrection();
  return denominator > 0 ? 1.0 / denominator : 0;
}

void MapViewer::SetScale( double ratio )
{
  if ( IsEmpty() || !( ratio > 0 ) )
    return;
  mCanvas->zoomScale( 1.0 / ratio / EngineScaleCorrection() );
}

QString MapViewer::ScaleAsText() const
{
  return FormatScaleText( Scale() );
}

void MapViewer::SetScaleAsText( const QString &text )
{
  SetScale( ParseScaleText( text ) );
}

QgsRectangle MapViewer::VisibleExtent() const
{
  return mCanvas->extent();
}

void MapViewer::SetVisibleExtent( const QgsRectangle &extent )
{
  if ( IsEmpty() || extent.isNull() )
    return;
  const QgsRectangle before = mCanvas->extent();
  // the view the extent gives, fitted to the window, before the canvas takes it: the
  // same view is neither set again (its listeners would search and draw for nothing)
  // nor drawn again (a redraw under way would only start over)
  QgsMapSettings fitted = mCanvas->mapSettings();
  fitted.setExtent( extent );
  const QgsRectangle after = fitted.visibleExtent();
  const double same = mCanvas->mapUnitsPerPixel() * 1e-3;
  if ( std::abs( after.xMinimum() - before.xMinimum() ) <= same && std::abs( after.yMinimum() - before.yMinimum() ) <= same &&
       std::abs( after.xMaximum() - before.xMaximum() ) <= same && std::abs( after.yMaximum() - before.yMaximum() ) <= same )
  {
    // no redraw, but an update all the same: listeners that follow this view (the other
    // window) may have drifted from it; a redraw under way reports its own end
    if ( mLockCount == 0 && !mDelayPending && !IsDrawing() )
      emit afterUpdate();
    return;
  }
  mCanvas->setExtent( extent );
  Redraw();
}

QgsRectangle MapViewer::Extent() const
{
  // A web background (tiles, WMS) covers the world, or a whole country, and a photo
  // with only a world file may lie in another system than the map's: the full view is
  // that of the data, and theirs only when nothing else has one.
  QgsRectangle full[2];
  full[0].setMinimal();
  full[1].setMinimal();
  for ( QgsMapLayer *layer : Items() )
  {
    const QgsRectangle own = layer->extent();
    if ( own.isNull() || own.xMinimum() > own.xMaximum() )
      continue;
    const bool background = layer->providerType() == QLatin1String( "wms" ) || IsShownForTheView( layer );
    full[background ? 1 : 0].combineExtentWith( mCanvas->mapSettings().layerExtentToOutputExtent( layer, own ) );
  }
  for ( const QgsRectangle &extent : full )
  {
    if ( extent.xMinimum() <= extent.xMaximum() )
      return extent;
  }
  return QgsRectangle();
}

void MapViewer::FullExtent()
{
  SetVisibleExtent( Extent() );
}

QgsPointXY MapViewer::Center() const
{
  return mCanvas->center();
}

void MapViewer::SetCenter( const QgsPointXY &center )
{
  if ( IsEmpty() )
    return;
  mCanvas->setCenter( center );
  Redraw();
}

QgsPointXY MapViewer::ScreenToMap( const QPoint &pixel ) const
{
  return mCanvas->mapSettings().mapToPixel().toMapCoordinates( pixel );
}

QPoint MapViewer::MapToScreen( const QgsPointXY &point ) const
{
  // zoomed in far, a point of the map lies billions of pixels away, past what a
  // pixel's int holds; a million pixels off is off every screen, and lines drawn
  // toward it still leave the screen where they did
  static constexpr double far = 1e6;
  const QPointF pixel = mCanvas->mapSettings().mapToPixel().transform( point ).toQPointF();
  const auto held = []( double value ) { return std::isfinite( value ) ? std::clamp( value, -far, far ) : 0.0; };
  return QPointF( held( pixel.x() ), held( pixel.y() ) ).toPoint();
}

std::optional<LocatedShape> MapViewer::Locate( const QgsPointXY &point, double tolerance ) const
{
  const QList<QgsMapLayer *> layers = Items();
  const QgsGeometry target = QgsGeometry::fromPointXY( point );
  const QgsRectangle box( point.x() - tolerance, point.y() - tolerance, point.x() + tolerance, point.y() + tolerance );
  const double denominator = mCanvas->scale();
  for ( auto it = layers.crbegin(); it != layers.crend(); ++it )
  {
    auto *layer = qobject_cast<QgsVectorLayer *>( *it );
    // the program's own working layers are not map content
    if ( !layer || !IsLayerVisible( layer ) || IsHiddenFromLegend( layer ) || !layer->isInScaleRange( denominator ) )
      continue;
    const QgsFeatureIds hidden = HiddenShapes( layer );
    std::optional<LocatedShape> best;
    double bestDistance = tolerance;
    LoopShapes(
      layer, box, QString(),
      [&]( const QgsFeature &feature ) {
        if ( hidden.contains( feature.id() ) || !feature.hasGeometry() )
          return true;
        const double distance = feature.geometry().distance( target );
        // ties go to the later shape, which is drawn on top
        if ( distance >= 0 && distance <= bestDistance )
        {
          bestDistance = distance;
          best = LocatedShape { layer, feature.id() };
        }
        return true;
      },
      Frame() );
    if ( best )
      return best;
  }
  return std::nullopt;
}

void MapViewer::InvalidateWholeMap()
{
  mCanvas->refreshAllLayers();
}

void MapViewer::RedrawAllLayers()
{
  // reloading every layer would open each photo and data source again
  mCanvas->redrawAllLayers();
}

void MapViewer::InvalidateOverlay()
{
  mCanvas->viewport()->update();
}

void MapViewer::SetParallelDrawing( bool on )
{
  mCanvas->setParallelRenderingEnabled( on );
}

void MapViewer::SetDelayedUpdate( int milliseconds )
{
  mDelayedUpdate = std::max( 0, milliseconds );
}

void MapViewer::FlashShape( QgsVectorLayer *layer, QgsFeatureId uid, int times, int delay )
{
  if ( layer && times > 0 )
    mCanvas->flashFeatureIds( layer, QgsFeatureIds() << uid, QColor( 255, 0, 0, 255 ), QColor( 255, 0, 0, 0 ), times, std::max( 1, delay ) * 40 );
}

MapFrame MapViewer::Frame() const
{
  return { mCanvas->mapSettings().destinationCrs(), mProject->transformContext() };
}

bool MapViewer::IsDrawing() const
{
  return mCanvas->isDrawing() || mDelayPending;
}

void MapViewer::EmitPaintExtra( QPainter *painter )
{
  mInPaint = true;
  emit paintExtra( painter );
  mInPaint = false;
}

bool MapViewer::eventFilter( QObject *watched, QEvent *event )
{
  if ( watched != mCanvas->viewport() )
    return QWidget::eventFilter( watched, event );
  switch ( event->type() )
  {
    // a fast second click comes as a double click: it is a click all the same
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    {
      auto *mouse = static_cast<QMouseEvent *>( event );
      emit touched();
      emit mouseDown( mouse->button(), mouse->pos() );
      break;
    }
    case QEvent::MouseMove:
    {
      auto *mouse = static_cast<QMouseEvent *>( event );
      emit mouseMove( mouse->buttons(), mouse->pos() );
      break;
    }
    case QEvent::MouseButtonRelease:
    {
      auto *mouse = static_cast<QMouseEvent *>( event );
      emit mouseUp( mouse->button(), mouse->pos() );
      break;
    }
    case QEvent::Leave:
      emit mouseLeft();
      break;
    case QEvent::ContextMenu:
    {
      emit contextMenuRequested( static_cast<QContextMenuEvent *>( event )->pos() );
      return true;
    }
    case QEvent::Wheel:
    {
      // the wheel belongs to the window holding the viewer, not to the canvas; Qt does
      // not pass a re-sent wheel event on to parents, so walk them here
      auto *wheel = static_cast<QWheelEvent *>( event );
      emit touched();
      const QPointF global = wheel->globalPosition();
      for ( QWidget *target = parentWidget(); target; target = target->parentWidget() )
      {
        QWheelEvent forwarded( target->mapFromGlobal( global.toPoint() ), global, wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                               wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source() );
        forwarded.ignore();
        QCoreApplication::sendEvent( target, &forwarded );
        if ( forwarded.isAccepted() || target->isWindow() )
          break;
      }
      // accepted, or Qt hands the real event to the parents as well: one step, two zooms
      wheel->accept();
      return true;
    }
    default:
      break;
  }
  return QWidget::eventFilter( watched, event );
}
