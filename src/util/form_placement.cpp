#include "form_placement.h"

#include <QElapsedTimer>
#include <QWindow>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace
{
constexpr int kCornerMargin = 5;

// Applies an outer size again once the window manager has framed the window. The
// frame shows in the platform window's margins, which no widget event announces.
class OuterSizeKeeper : public QObject
{
  public:
    OuterSizeKeeper( QWidget *window, const QSize &outer )
      : QObject( window )
      , mWindow( window )
      , mOuter( outer )
    {
      connect( &mPoll, &QTimer::timeout, this, [this] { Check(); } );
      mPoll.start( 50 );
      mClock.start();
    }

  private:
    void Check()
    {
      const QMargins margins = mWindow->windowHandle() ? mWindow->windowHandle()->frameMargins() : QMargins();
      if ( !margins.isNull() )
        mWindow->resize( mOuter - QSize( margins.left() + margins.right(), margins.top() + margins.bottom() ) );
      // a window that never gets a frame (no window manager) keeps what it has
      if ( !margins.isNull() || mClock.elapsed() > 5000 )
      {
        mPoll.stop();
        deleteLater();
      }
    }

    QWidget *mWindow;
    QSize mOuter;
    QTimer mPoll;
    QElapsedTimer mClock;
};
} // namespace

std::optional<QPoint> CornerPosition( const QRect &mainOuter, const QSize &formSize, const QString &corner )
{
  const int left = mainOuter.x();
  const int top = mainOuter.y();
  const int right = left + mainOuter.width() - formSize.width() - kCornerMargin;
  const int bottom = top + mainOuter.height() - formSize.height() - kCornerMargin;

  if ( corner == QStringLiteral( "右下" ) )
    return QPoint( right, bottom );
  if ( corner == QStringLiteral( "左下" ) )
    return QPoint( left + kCornerMargin, bottom );
  if ( corner == QStringLiteral( "右上" ) )
    return QPoint( right, top + kCornerMargin );
  return std::nullopt;
}

void PlaceFormAtCorner( QWidget *form, const QWidget *mainForm, const QString &corner )
{
  if ( !form || !mainForm )
    return;
  // frameGeometry: the outer rectangle including the window frame, in screen pixels
  if ( const auto pos = CornerPosition( mainForm->frameGeometry(), form->frameGeometry().size(), corner ) )
    form->move( *pos );
}

QSize ClampSize( const QSize &outer, const QSize &minimum, const QSize &available )
{
  const auto clamp = []( int value, int low, int high ) { return std::min( std::max( value, low ), high ); };
  return { clamp( outer.width(), minimum.width(), available.width() ), clamp( outer.height(), minimum.height(), available.height() ) };
}

void SetOuterSize( QWidget *window, const QSize &outer )
{
  if ( !window )
    return;
  // without Q_OBJECT a keeper is told apart from the window's other children by its type
  for ( QObject *child : window->children() )
  {
    if ( dynamic_cast<OuterSizeKeeper *>( child ) )
      delete child;
  }
  const QMargins margins = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
  window->resize( outer - QSize( margins.left() + margins.right(), margins.top() + margins.bottom() ) );
  if ( margins.isNull() )
    new OuterSizeKeeper( window, outer );
}
