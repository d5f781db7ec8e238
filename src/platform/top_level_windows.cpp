/*
 * Brings an X11 window to the front by its exact UTF-8 title. ActivateWindowByCaption opens a
 * display connection, swaps in an error handler that ignores X errors, and compares the titles of
 * the candidate windows one after the other. The first match, or the window it is transient for,
 * goes to Activate. The helpers copy what Xlib hands back into Qt containers and free the Xlib
 * buffers themselves, so callers own no X memory.
 */
#include "top_level_windows.h"

#include <QByteArray>
#include <QVector>
#include <memory>

// X11 last: its macros (None, Bool, Status) clash with Qt headers
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
struct DisplayCloser
{
    void operator()( Display *display ) const { XCloseDisplay( display ); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Activation can race with a window that disappears; such errors must not abort.
int IgnoreXErrors( Display *, XErrorEvent * ) { return 0; }

// An absent property, one of another type and an empty list all come back as an empty vector,
// which TopLevelWindows takes as the sign to walk the window tree.
QVector<Window> WindowListProperty( Display *display, Window window, Atom property )
{
  QVector<Window> result;
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long count = 0;
  unsigned long bytesAfter = 0;
  unsigned char *data = nullptr;
  if ( XGetWindowProperty( display, window, property, 0, 65536, False, XA_WINDOW, &actualType, &actualFormat, &count, &bytesAfter, &data ) == Success && data )
  {
    if ( actualType == XA_WINDOW && actualFormat == 32 )
    {
      // Xlib hands out format 32 data as an array of long, 8 bytes per item on 64-bit Linux, so a
      // 32-bit pointer would misread it.
      const auto *windows = reinterpret_cast<const unsigned long *>( data );
      for ( unsigned long i = 0; i < count; ++i )
        result.append( static_cast<Window>( windows[i] ) );
    }
    XFree( data );
  }
  return result;
}

QByteArray WindowTitle( Display *display, Window window )
{
  // _NET_WM_NAME (UTF-8) is what modern toolkits set; WM_NAME is the fallback
  const Atom netWmName = XInternAtom( display, "_NET_WM_NAME", False );
  const Atom utf8 = XInternAtom( display, "UTF8_STRING", False );
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long count = 0;
  unsigned long bytesAfter = 0;
  unsigned char *data = nullptr;
  if ( XGetWindowProperty( display, window, netWmName, 0, 4096, False, utf8, &actualType, &actualFormat, &count, &bytesAfter, &data ) == Success && data )
  {
    QByteArray title( reinterpret_cast<const char *>( data ), static_cast<int>( count ) );
    XFree( data );
    // A property of another type arrives with its real type but no data, so it falls through to
    // WM_NAME.
    if ( actualType == utf8 )
      return title;
  }

  XTextProperty property;
  if ( !XGetWMName( display, window, &property ) || !property.value )
    return QByteArray();
  QByteArray title;
  char **list = nullptr;
  int listCount = 0;
  // Negative results are errors; a positive one counts characters that could not be converted, and
  // such a title is still used.
  if ( Xutf8TextPropertyToTextList( display, &property, &list, &listCount ) >= Success && list && listCount > 0 )
    title = QByteArray( list[0] );
  if ( list )
    XFreeStringList( list );
  XFree( property.value );
  return title;
}

// The managed windows when a window manager keeps the EWMH client list, otherwise
// the children of the root and their children (frames of a non-EWMH manager).
QVector<Window> TopLevelWindows( Display *display )
{
  const Window root = DefaultRootWindow( display );
  QVector<Window> clients = WindowListProperty( display, root, XInternAtom( display, "_NET_CLIENT_LIST", False ) );
  if ( !clients.isEmpty() )
    return clients;

  const auto children = [display]( Window parent ) {
    QVector<Window> result;
    Window rootReturn = 0;
    Window parentReturn = 0;
    Window *list = nullptr;
    unsigned int count = 0;
    if ( XQueryTree( display, parent, &rootReturn, &parentReturn, &list, &count ) && list )
    {
      for ( unsigned int i = 0; i < count; ++i )
        result.append( list[i] );
      XFree( list );
    }
    return result;
  };
  // Parents come before their children: a root holding A (with a1, a2) and B gives A, a1, a2, B.
  QVector<Window> result;
  for ( Window top : children( root ) )
  {
    result.append( top );
    result.append( children( top ) );
  }
  return result;
}

bool IsMinimised( Display *display, Window window )
{
  const Atom wmState = XInternAtom( display, "WM_STATE", False );
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long count = 0;
  unsigned long bytesAfter = 0;
  unsigned char *data = nullptr;
  bool iconic = false;
  if ( XGetWindowProperty( display, window, wmState, 0, 2, False, wmState, &actualType, &actualFormat, &count, &bytesAfter, &data ) == Success && data )
  {
    // The first item of WM_STATE is the state; a window without the property counts as not
    // minimised.
    if ( actualFormat == 32 && count >= 1 )
      iconic = reinterpret_cast<const unsigned long *>( data )[0] == IconicState;
    XFree( data );
  }
  return iconic;
}

void Activate( Display *display, Window window )
{
  const Window root = DefaultRootWindow( display );
  if ( IsMinimised( display, window ) )
    XMapRaised( display, window );

  // ask the window manager first; raise and focus directly for a display without one
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom( display, "_NET_ACTIVE_WINDOW", False );
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2; // request from a pager-like tool acting for the user
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent( display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event );
  XRaiseWindow( display, window );
  // X refuses the focus to a window that is not yet viewable, an error the caller's handler
  // swallows.
  XSetInputFocus( display, window, RevertToParent, CurrentTime );
  XSync( display, False );
}
} // namespace

bool ActivateWindowByCaption( const QString &caption )
{
  DisplayPtr display( XOpenDisplay( nullptr ) );
  if ( !display )
    return false;
  // The handler is process-wide, not per display, so the previous one is kept and put back before
  // returning.
  XErrorHandler previous = XSetErrorHandler( IgnoreXErrors );

  const QByteArray wanted = caption.toUtf8();
  bool found = false;
  for ( Window window : TopLevelWindows( display.get() ) )
  {
    if ( WindowTitle( display.get(), window ) != wanted )
      continue;
    // For a dialog the window it belongs to is raised instead; only one step up is taken.
    Window owner = 0;
    if ( XGetTransientForHint( display.get(), window, &owner ) && owner != 0 )
      window = owner;
    Activate( display.get(), window );
    found = true;
    break;
  }

  // Errors arrive asynchronously: waiting for the server here makes late ones reach IgnoreXErrors
  // and not the previous handler.
  XSync( display.get(), False );
  XSetErrorHandler( previous );
  return found;
}
