#include "widgets/modal_keeper.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace
{
//! Whether modal keeps window from input.
bool Blocks( const QWidget *modal, const QWidget *window )
{
  if ( window == modal || modal->isAncestorOf( window ) || window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip )
    return false;
  // a box modal to one window blocks only the windows it belongs to
  return modal->windowModality() == Qt::ApplicationModal || window->isAncestorOf( modal );
}
} // namespace

ModalBoxKeeper::ModalBoxKeeper( QObject *parent ) : QObject( parent ), mTimer( new QTimer( this ) )
{
  qApp->installEventFilter( this );
  connect( mTimer, &QTimer::timeout, this, &ModalBoxKeeper::RaiseCoveredBox );
  mTimer->start( 500 );
}

ModalBoxKeeper::~ModalBoxKeeper()
{
  qApp->removeEventFilter( this );
}

bool ModalBoxKeeper::eventFilter( QObject *watched, QEvent *event )
{
  // the event first: an application filter also sees objects still being built
  const QEvent::Type type = event->type();
  if ( ( type != QEvent::Show && type != QEvent::WindowActivate && type != QEvent::WindowStateChange ) || !watched->isWidgetType() )
    return false;
  if ( type == QEvent::WindowStateChange )
  {
    // A minimised modal box leaves every window it blocks without input, and no window
    // to answer in; the window managers still offer the button. It comes straight back.
    auto *box = static_cast<QWidget *>( watched );
    if ( box->isWindow() && box->isMinimized() && box == QApplication::activeModalWidget() )
      QTimer::singleShot( 0, box,
                          [box]
                          {
                            if ( !box->isMinimized() || QApplication::activeModalWidget() != box )
                              return;
                            box->setWindowState( box->windowState() & ~Qt::WindowMinimized );
                            box->show();
                            box->raise();
                            box->activateWindow();
                          } );
    return false;
  }
  if ( type == QEvent::Show )
  {
    // A modal box made for one window is kept by X window managers in that window's
    // layer, under the windows that stay on top (the search, the differences). The show
    // event comes before the window is mapped: a box owned by the whole program rather
    // than by that window, and itself on top, stays above all the program's windows.
    // Qt still centres it over its parent widget.
    auto *box = static_cast<QWidget *>( watched );
    if ( box->isWindow() && box->windowModality() == Qt::ApplicationModal && box->windowHandle() )
    {
      QWindow *handle = box->windowHandle();
      handle->setTransientParent( nullptr );
      handle->setFlags( handle->flags() | Qt::WindowStaysOnTopHint );
    }
    return false;
  }
  auto *window = static_cast<QWidget *>( watched );
  QWidget *modal = QApplication::activeModalWidget();
  if ( !window->isWindow() || !modal || !Blocks( modal, window ) )
    return false;
  // after the window manager has finished raising the blocked window
  QTimer::singleShot( 0, modal,
                      [box = QPointer<QWidget>( modal )]
                      {
                        if ( box && box->isVisible() && QApplication::activeModalWidget() == box )
                        {
                          box->raise();
                          box->activateWindow();
                        }
                      } );
  return false;
}

void ModalBoxKeeper::RaiseCoveredBox()
{
  QWidget *modal = QApplication::activeModalWidget();
  if ( !modal || !modal->isVisible() || modal->isMinimized() )
    return;
  const QWidget *over = QApplication::topLevelAt( modal->geometry().center() );
  if ( over && Blocks( modal, over ) )
    modal->raise();
}
