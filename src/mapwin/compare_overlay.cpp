/*
 * Draws over one map window a cross-hair, the outline of another extent and, for comparison, the
 * other window's map, either left of a draggable divider or inside a round lens at the mouse.
 * RenderOther draws the other map's layers into an image by a background job, and ViewKey
 * describes the view that image belongs to. Paint shows the image just while its key still equals
 * the current view. The setters and the event filter change state and ask the viewer to repaint;
 * they do not draw themselves.
 */
#include "compare_overlay.h"

#include "kit/map_viewer.h"

#include <qgsmapcanvas.h>
#include <qgsmaprendererparalleljob.h>
#include <qgsmaptopixel.h>
#include <qgsproject.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>

namespace
{
// Within this many pixels of the divider a press takes the divider, not the map.
constexpr int kDividerGrip = 6;
// Limits of the lens radius in pixels, applied both in SetCompare and when the wheel changes it.
constexpr int kMinimumLens = 10;
constexpr int kMaximumLens = 2000;

// Map coordinates to viewport pixels, so outline and cross-hair are stored in map units and stay
// in place when the map moves.
QPointF Pixel( const QgsMapToPixel &toPixel, const QPointF &map )
{
  return toPixel.transform( map.x(), map.y() ).toQPointF();
}
} // namespace

CompareOverlay::CompareOverlay( MapViewer *viewer, MapViewer *other, QObject *parent )
  : QObject( parent )
  , mViewer( viewer )
  , mViewport( viewer->Canvas()->viewport() )
  , mOther( other )
{
  // installed after the viewer's own filter, so it sees the mouse first and can keep a
  // drag of the divider from panning the map
  mViewport->installEventFilter( this );
  // Both signals may come without the view or the layers having changed; RenderOther compares keys
  // and then starts nothing.
  connect( mViewer, &MapViewer::redrawStarting, this, [this] {
    if ( mCompareOn )
      RenderOther();
  } );
  connect( mOther->Canvas(), &QgsMapCanvas::layersChanged, this, [this] {
    if ( mCompareOn )
      RenderOther();
  } );
}

CompareOverlay::~CompareOverlay()
{
  if ( mViewport )
    mViewport->removeEventFilter( this );
  ForgetOther();
}

// Cuts the tie to the other window and leaves the cross-hair and outline working. Since mOther is
// null afterwards, RenderOther does nothing from then on.
void CompareOverlay::ForgetOther()
{
  if ( mJob )
  {
    // Disconnected first, so that the cancelled job cannot deliver its image. cancel() waits for
    // the rendering to stop, which allows deleting the job at once.
    disconnect( mJob, nullptr, this, nullptr );
    mJob->cancel();
    delete mJob;
    mJob = nullptr;
  }
  if ( mOther )
    disconnect( mOther->Canvas(), nullptr, this, nullptr );
  mOther = nullptr;
  mCompareOn = false;
  mImage = QImage();
  mImageKey.clear();
}

void CompareOverlay::Repaint()
{
  mViewer->InvalidateOverlay();
}

void CompareOverlay::SetCursor( const std::optional<QgsPointXY> &mapPoint )
{
  // Skips the repaint just when there was no cross-hair and there is still none.
  if ( !mapPoint && !mCursor )
    return;
  mCursor = mapPoint;
  Repaint();
}

// Takes a ring, not a rectangle, as an extent from another map system need not be upright here. An
// empty ring removes the outline.
void CompareOverlay::SetLeaderExtent( const QPolygonF &mapRing )
{
  if ( mapRing == mLeaderRing )
    return;
  mLeaderRing = mapRing;
  Repaint();
}

// With lens false the divider is used. Switching off keeps the image, so switching on again at the
// same view shows it without a new render.
void CompareOverlay::SetCompare( bool on, bool lens, int lensRadius )
{
  mCompareOn = on;
  mLens = lens;
  mLensRadius = std::clamp( lensRadius, kMinimumLens, kMaximumLens );
  if ( on )
    RenderOther();
  Repaint();
}

// Kept as a fraction of the width, so the divider holds its relative place when the window is
// resized.
void CompareOverlay::SetDivider( double fraction )
{
  mDivider = std::clamp( fraction, 0.0, 1.0 );
  Repaint();
}

// Does not repaint; the new names show with the next paint.
void CompareOverlay::SetNames( const QString &own, const QString &other )
{
  mOwnName = own;
  mOtherName = other;
}

// Holds what decides whether the other map's image fits: extent, pixel size and map system of this
// window, and the ids and order of the other's layers. It ends for example in
// |800x600|EPSG:3857|a,b.
QString CompareOverlay::ViewKey() const
{
  const QgsMapSettings &settings = mViewer->Canvas()->mapSettings();
  QStringList ids;
  if ( mOther )
  {
    for ( const QgsMapLayer *layer : mOther->Canvas()->layers() )
      ids << layer->id();
  }
  return settings.visibleExtent().toString( 6 ) + QLatin1Char( '|' ) + QString::number( settings.outputSize().width() ) + QLatin1Char( 'x' ) +
         QString::number( settings.outputSize().height() ) + QLatin1Char( '|' ) + settings.destinationCrs().authid() + QLatin1Char( '|' ) + ids.join( ',' );
}

bool CompareOverlay::OtherImageCurrent() const
{
  return !mImage.isNull() && mImageKey == ViewKey();
}

void CompareOverlay::RenderOther()
{
  if ( !mOther )
    return;
  const QString key = ViewKey();
  // The wanted image is already there or being made, so repeated signals for one view cost no
  // extra job.
  if ( key == mImageKey || ( mJob && key == mJobKey ) )
    return;
  if ( mJob )
  {
    disconnect( mJob, nullptr, this, nullptr );
    // Stops the outdated job without making the interface wait. It deletes itself once finished,
    // and the disconnect above keeps its image from being taken over.
    mJob->cancelWithoutBlocking();
    connect( mJob, &QgsMapRendererJob::finished, mJob, &QObject::deleteLater );
    mJob = nullptr;
  }
  // the other project, in this window's system, at this window's size and view
  QgsMapSettings settings = mViewer->Canvas()->mapSettings();
  settings.setLayers( mOther->Canvas()->layers() );
  settings.setBackgroundColor( mOther->Canvas()->canvasColor() );
  settings.setTransformContext( mOther->Project()->transformContext() );
  mJob = new QgsMapRendererParallelJob( settings );
  mJobKey = key;
  ++mRenderCount;
  QgsMapRendererParallelJob *job = mJob;
  connect( job, &QgsMapRendererJob::finished, this, [this, job] {
    if ( job != mJob )
      return;
    mImage = job->renderedImage();
    mImageKey = mJobKey;
    mJob = nullptr;
    // Deferred, because this code runs inside the job's own signal.
    job->deleteLater();
    Repaint();
    emit otherRendered();
  } );
  job->start();
}

// Painted from the bottom up: comparison, outline, cross-hair, so the cross-hair stays visible
// across both halves.
void CompareOverlay::Paint( QPainter *painter )
{
  ++mPaintCount;
  const QSize size = mViewer->Canvas()->viewport()->size();
  const QgsMapToPixel toPixel = mViewer->Canvas()->mapSettings().mapToPixel();
  painter->save();
  painter->setRenderHint( QPainter::Antialiasing, true );

  if ( mCompareOn )
  {
    const QRectF target( QPointF( 0, 0 ), QSizeF( size ) );
    // While a new image is being rendered, this is false: the lens ring or divider is still drawn,
    // but over this window's own map, as an old image would be out of place.
    const bool current = OtherImageCurrent();
    if ( mLens )
    {
      if ( mMouseInside )
      {
        const QRectF circle( mMouse.x() - mLensRadius, mMouse.y() - mLensRadius, 2.0 * mLensRadius, 2.0 * mLensRadius );
        if ( current )
        {
          QPainterPath clip;
          clip.addEllipse( circle );
          painter->save();
          painter->setClipPath( clip );
          painter->drawImage( target, mImage );
          painter->restore();
        }
        painter->setPen( QPen( QColor( 40, 40, 40 ), 2 ) );
        painter->setBrush( Qt::NoBrush );
        painter->drawEllipse( circle );
      }
    }
    else
    {
      // At a divider of 0.25 and 800 pixels width x is 200: the other map fills 0 to 200, this one
      // the rest.
      const double x = mDivider * size.width();
      if ( current )
      {
        painter->save();
        painter->setClipRect( QRectF( 0, 0, x, size.height() ) );
        painter->drawImage( target, mImage );
        painter->restore();
      }
      painter->setPen( QPen( QColor( 40, 40, 40 ), 3 ) );
      painter->drawLine( QPointF( x, 0 ), QPointF( x, size.height() ) );
      painter->setPen( QPen( Qt::white, 1 ) );
      painter->drawLine( QPointF( x, 0 ), QPointF( x, size.height() ) );
      // which project is on which side
      const QString label = QStringLiteral( "◀ %1 ｜ %2 ▶" ).arg( mOtherName, mOwnName );
      const QFontMetrics metrics( painter->font() );
      QRectF box( 0, 4, metrics.horizontalAdvance( label ) + 12, metrics.height() + 6 );
      // Centred on the divider but held 2 pixels inside the edges: with a 200 pixel box in an 800
      // pixel window, left stays between 2 and 598. The inner max keeps the upper limit from
      // falling below the lower in a window narrower than the label, which std::clamp does not
      // allow.
      box.moveLeft( std::clamp( x - box.width() / 2, 2.0, std::max( 2.0, size.width() - box.width() - 2 ) ) );
      painter->setPen( Qt::NoPen );
      painter->setBrush( QColor( 255, 255, 255, 220 ) );
      painter->drawRoundedRect( box, 4, 4 );
      painter->setPen( QColor( 30, 30, 30 ) );
      painter->drawText( box, Qt::AlignCenter, label );
    }
  }

  if ( !mLeaderRing.isEmpty() )
  {
    QPolygonF ring;
    for ( const QPointF &point : mLeaderRing )
      ring << Pixel( toPixel, point );
    // a box along the window's own edges (windows of one shape) says nothing
    const QRectF bounds = ring.boundingRect();
    const bool alongEdges = std::abs( bounds.left() ) < 1.5 && std::abs( bounds.top() ) < 1.5 && std::abs( bounds.right() - size.width() ) < 1.5 &&
                            std::abs( bounds.bottom() - size.height() ) < 1.5;
    if ( !alongEdges )
    {
      painter->setPen( QPen( QColor( 0, 90, 255 ), 1.5, Qt::DashLine ) );
      painter->setBrush( Qt::NoBrush );
      painter->drawPolygon( ring );
    }
  }

  if ( mCursor )
  {
    const QPointF at = Pixel( toPixel, QPointF( mCursor->x(), mCursor->y() ) );
    // a white halo keeps the cross-hair visible on dark photos
    for ( const QPen &pen : { QPen( QColor( 255, 255, 255, 200 ), 3 ), QPen( QColor( 220, 0, 120 ), 1 ) } )
    {
      painter->setPen( pen );
      painter->drawLine( QPointF( 0, at.y() ), QPointF( size.width(), at.y() ) );
      painter->drawLine( QPointF( at.x(), 0 ), QPointF( at.x(), size.height() ) );
      painter->setBrush( Qt::NoBrush );
      painter->drawEllipse( at, 6, 6 );
    }
  }
  painter->restore();
}

// Returning true keeps an event from the viewer and the map; other events pass on, even when they
// changed something here.
bool CompareOverlay::eventFilter( QObject *watched, QEvent *event )
{
  // the viewport, not the canvas: the filter still sees the events of a canvas being
  // destroyed
  QWidget *viewport = mViewport;
  if ( !viewport || watched != viewport )
    return QObject::eventFilter( watched, event );
  switch ( event->type() )
  {
    case QEvent::MouseMove:
    {
      auto *mouse = static_cast<QMouseEvent *>( event );
      // Recorded even with comparison off, so a lens switched on later appears at the mouse at
      // once.
      mMouse = mouse->pos();
      mMouseInside = true;
      if ( mDraggingDivider )
      {
        // A drag can go beyond the viewport and give a fraction below 0 or above 1; SetDivider
        // limits it.
        SetDivider( viewport->width() > 0 ? double( mouse->pos().x() ) / viewport->width() : 0.5 );
        return true;
      }
      if ( mCompareOn && mLens )
        Repaint();
      break;
    }
    case QEvent::MouseButtonPress:
    // The second press of a quick pair arrives as a double-click, so it must grab the divider too.
    case QEvent::MouseButtonDblClick:
    {
      auto *mouse = static_cast<QMouseEvent *>( event );
      // With 800 pixels width and the divider at 0.5, a press from 394 to 406 takes it.
      if ( mCompareOn && !mLens && mouse->button() == Qt::LeftButton && std::abs( mouse->pos().x() - mDivider * viewport->width() ) <= kDividerGrip )
      {
        mDraggingDivider = true;
        return true;
      }
      break;
    }
    case QEvent::MouseButtonRelease:
      // The release is swallowed like the press was, so the map does not see half a click.
      if ( mDraggingDivider )
      {
        mDraggingDivider = false;
        return true;
      }
      break;
    case QEvent::Wheel:
    {
      auto *wheel = static_cast<QWheelEvent *>( event );
      if ( mCompareOn && mLens && ( wheel->modifiers() & Qt::ShiftModifier ) )
      {
        // Some platforms report the wheel as horizontal while Shift is held, so the x value stands
        // in when y is 0.
        const int delta = wheel->angleDelta().y() != 0 ? wheel->angleDelta().y() : wheel->angleDelta().x();
        // Steps by a factor, so they feel alike at small and large sizes: 150 grows to 172 or
        // shrinks to 130. The cut to whole pixels still lets the minimum of 10 grow to 11.
        mLensRadius = std::clamp( static_cast<int>( delta > 0 ? mLensRadius * 1.15 : mLensRadius / 1.15 ), kMinimumLens, kMaximumLens );
        Repaint();
        // the lens takes the step; the map does not zoom
        wheel->accept();
        return true;
      }
      break;
    }
    case QEvent::Leave:
      // Hides the lens until the next mouse move over the map.
      mMouseInside = false;
      if ( mCompareOn && mLens )
        Repaint();
      break;
    default:
      break;
  }
  return QObject::eventFilter( watched, event );
}
