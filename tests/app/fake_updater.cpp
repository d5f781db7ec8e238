// Stands in for the updater: appends "pid=", "argc=" and each argument, one per line,
// to the file named by ORVANTA_UPDATER_OUT, then keeps a window with the updater's
// caption open for up to a minute, where the program can find it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main( int argc, char **argv )
{
  const char *out = std::getenv( "ORVANTA_UPDATER_OUT" );
  if ( !out )
    return 1;
  if ( FILE *file = std::fopen( out, "a" ) )
  {
    std::fprintf( file, "pid=%d\nargc=%d\n", static_cast<int>( getpid() ), argc );
    for ( int i = 1; i < argc; ++i )
      std::fprintf( file, "%s\n", argv[i] );
    std::fclose( file );
  }
  Display *display = XOpenDisplay( nullptr );
  if ( !display )
    return 0;
  const char title[] = "オルバンタ自動バージョンアップ";
  const Window window = XCreateSimpleWindow( display, DefaultRootWindow( display ), 40, 40, 320, 120, 0, 0, 0xffffff );
  XChangeProperty( display, window, XInternAtom( display, "_NET_WM_NAME", False ), XInternAtom( display, "UTF8_STRING", False ), 8, PropModeReplace,
                   reinterpret_cast<const unsigned char *>( title ), static_cast<int>( std::strlen( title ) ) );
  XMapWindow( display, window );
  XSync( display, False );
  for ( int i = 0; i < 600; ++i )
  {
    while ( XPending( display ) )
    {
      XEvent event;
      XNextEvent( display, &event );
    }
    usleep( 100000 );
  }
  XCloseDisplay( display );
  return 0;
}
