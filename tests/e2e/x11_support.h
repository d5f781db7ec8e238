#pragma once

// Input as a real X server delivers it, for the tests run under Xvfb: the pointer moved
// and the buttons pressed through the XTest extension.

#include "kit/map_viewer.h"
#include "support/program_fixture.h"
#include "widgets/forms.h"

#include <gtest/gtest.h>

#include <qgsmapcanvas.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <functional>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// One X connection of the test's own, beside Qt's.
struct XDisplay
{
    Display *display = XOpenDisplay( nullptr );
    ~XDisplay()
    {
      if ( display )
        XCloseDisplay( display );
    }
};

inline void Settle( int milliseconds )
{
  QElapsedTimer clock;
  clock.start();
  while ( clock.elapsed() < milliseconds )
  {
    QApplication::processEvents( QEventLoop::AllEvents, 20 );
    QTest::qSleep( 5 );
  }
}

// The pointer to a pixel of the viewer, then a press and release of an X button
// (1 left, 3 right, 4 and 5 the wheel).
inline void Click( Display *display, MapViewer *viewer, const QPoint &pixel, unsigned button )
{
  const QPoint global = viewer->Canvas()->viewport()->mapToGlobal( pixel );
  XTestFakeMotionEvent( display, -1, global.x(), global.y(), CurrentTime );
  XTestFakeButtonEvent( display, button, True, CurrentTime );
  XTestFakeButtonEvent( display, button, False, CurrentTime );
  XFlush( display );
}

// A key pressed and released as the keyboard gives it, to the window with the focus.
inline void PressKey( Display *display, unsigned long keysym )
{
  const KeyCode code = XKeysymToKeycode( display, keysym );
  XTestFakeKeyEvent( display, code, True, CurrentTime );
  XTestFakeKeyEvent( display, code, False, CurrentTime );
  XFlush( display );
}

struct X11Program : ProgramFixture
{
    X11Program()
    {
      Start( { DemoPath( "old.ttkproject" ), DemoPath( "new.ttkproject" ) } );
      EXPECT_TRUE( QTest::qWaitForWindowExposed( Forms().mainFrame ) );
      Settle( 300 );
    }
};

inline QPoint Centre( MapViewer *viewer )
{
  return viewer->Canvas()->viewport()->rect().center();
}

//! Lets events through until done() holds, at most timeoutMs (a slow build, under the
//! sanitizers, takes its time over real input); whether it held.
inline bool WaitFor( const std::function<bool()> &done, int timeoutMs = 5000 )
{
  QElapsedTimer clock;
  clock.start();
  while ( !done() )
  {
    if ( clock.elapsed() > timeoutMs )
      return false;
    Settle( 20 );
  }
  return true;
}

//! A left drag with the real pointer from one pixel of the widget to another, in steps.
inline void Drag( Display *display, QWidget *widget, const QPoint &from, const QPoint &to )
{
  const QPoint a = widget->mapToGlobal( from );
  const QPoint b = widget->mapToGlobal( to );
  XTestFakeMotionEvent( display, -1, a.x(), a.y(), CurrentTime );
  XTestFakeButtonEvent( display, 1, True, CurrentTime );
  XFlush( display );
  Settle( 50 );
  for ( int step = 1; step <= 8; ++step )
  {
    const QPoint p = a + ( b - a ) * step / 8;
    XTestFakeMotionEvent( display, -1, p.x(), p.y(), CurrentTime );
    XFlush( display );
    Settle( 30 );
  }
  XTestFakeButtonEvent( display, 1, False, CurrentTime );
  XFlush( display );
}

//! The real pointer to a pixel of the widget, no button.
inline void MoveTo( Display *display, QWidget *widget, const QPoint &pixel )
{
  const QPoint global = widget->mapToGlobal( pixel );
  XTestFakeMotionEvent( display, -1, global.x(), global.y(), CurrentTime );
  XFlush( display );
}

//! A real left click in the middle of a widget (a toolbar button), waiting until a
//! button has taken it; false when the widget is not what shows there or the click
//! did not arrive.
inline bool ClickWidget( Display *display, QWidget *widget )
{
  const QPoint global = widget->mapToGlobal( widget->rect().center() );
  if ( QApplication::widgetAt( global ) != widget )
    return false;
  bool clicked = false;
  QMetaObject::Connection connection;
  if ( auto *button = qobject_cast<QAbstractButton *>( widget ) )
    connection = QObject::connect( button, &QAbstractButton::clicked, [&clicked] { clicked = true; } );
  else
    clicked = true;
  XTestFakeMotionEvent( display, -1, global.x(), global.y(), CurrentTime );
  XTestFakeButtonEvent( display, 1, True, CurrentTime );
  XTestFakeButtonEvent( display, 1, False, CurrentTime );
  XFlush( display );
  const bool arrived = WaitFor( [&clicked] { return clicked; } );
  QObject::disconnect( connection );
  Settle( 50 );
  return arrived;
}
