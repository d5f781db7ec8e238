/*
 * Checks how StartProgram chooses between starting a program and using a window that already has
 * the given caption. The helper process appends what it received to a file, which tells the tests
 * whether, how often and with which arguments it ran. HelperOutput has to exist before the
 * StartProgram call, because the helper finds the file through an inherited environment variable.
 * The X11 tests put up their own window and need an X server.
 */
#include "platform/program_start.h"
#include "util/error.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

// X11 last: its macros (None, Bool, Status) clash with Qt headers
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
// Points the helper's output at a fresh file for the test's lifetime.
class HelperOutput
{
  public:
    HelperOutput()
    {
      mPath = mDir.filePath( "helper.out" );
      qputenv( "ORVANTA_START_HELPER_OUT", mPath.toLocal8Bit() );
    }
    ~HelperOutput() { qunsetenv( "ORVANTA_START_HELPER_OUT" ); }

    //! What the helper wrote, after waiting up to timeoutMs for it to appear.
    QStringList lines( int timeoutMs ) const
    {
      QElapsedTimer timer;
      timer.start();
      // The file exists once the helper opens it, before its lines are written, so the pause after
      // the loop also gives it time to finish. When nothing starts, the loop runs for the whole
      // timeoutMs.
      while ( !QFile::exists( mPath ) && timer.elapsed() < timeoutMs )
        QThread::msleep( 20 );
      QThread::msleep( 100 ); // let a second, unwanted start show up too
      QFile file( mPath );
      if ( !file.open( QIODevice::ReadOnly ) )
        return {};
      return QString::fromUtf8( file.readAll() ).split( '\n', Qt::SkipEmptyParts );
    }

  private:
    // A new directory per object matters because the helper appends: an earlier test's output
    // would otherwise count as a start.
    QTemporaryDir mDir;
    QString mPath;
};
} // namespace

TEST( ProgramStart, StartsOnceWithArgumentIntact )
{
  HelperOutput output;
  const QString argument = R"(C:\a b\"quoted" ; echo injected & $HOME)";
  StartProgram( START_HELPER, argument, "no window has this caption 9f3c" );
  // argc counts the program name and one argument. Splitting at spaces would raise it, a shell
  // would replace $HOME, and a second start would add more lines.
  EXPECT_EQ( output.lines( 5000 ), ( QStringList { "argc=2", argument } ) );
}

TEST( ProgramStart, FailureRaises )
{
  try
  {
    StartProgram( "/nonexistent/program", "x", "no window has this caption 9f3c" );
    FAIL() << "no error raised";
  }
  catch ( const AppError &error )
  {
    EXPECT_EQ( error.message(), "プロセスの生成に失敗しました" );
  }
}

namespace
{
struct TestWindow
{
    Display *display = nullptr;
    Window window = 0;

    explicit TestWindow( const QByteArray &title, bool minimised )
    {
      display = XOpenDisplay( nullptr );
      if ( !display )
        return;
      window = XCreateSimpleWindow( display, DefaultRootWindow( display ), 10, 10, 200, 100, 0, 0, 0 );
      XChangeProperty( display, window, XInternAtom( display, "_NET_WM_NAME", False ), XInternAtom( display, "UTF8_STRING", False ), 8,
                       PropModeReplace, reinterpret_cast<const unsigned char *>( title.constData() ), title.size() );
      if ( minimised )
      {
        // what a window manager records for an iconified window
        const Atom wmState = XInternAtom( display, "WM_STATE", False );
        // Xlib takes format 32 data as an array of long, even where long has 64 bits.
        const long state[2] = { IconicState, None };
        XChangeProperty( display, window, wmState, wmState, 32, PropModeReplace, reinterpret_cast<const unsigned char *>( state ), 2 );
      }
      else
      {
        XMapWindow( display, window );
      }
      // Waits until the server has handled the requests, so that another connection can find the
      // window.
      XSync( display, False );
    }
    ~TestWindow()
    {
      if ( display )
      {
        XDestroyWindow( display, window );
        XCloseDisplay( display );
      }
    }
    bool viewable() const
    {
      XWindowAttributes attributes;
      XGetWindowAttributes( display, window, &attributes );
      return attributes.map_state == IsViewable;
    }
};
} // namespace

TEST( ProgramStart, OpenWindowIsActivatedUnderX11 )
{
  const QByteArray caption = "GIS Orvanta Synchronize 更新";
  TestWindow window( caption, false );
  ASSERT_NE( window.display, nullptr ) << "needs an X server";

  HelperOutput output;
  StartProgram( START_HELPER, "x", QString::fromUtf8( caption ) );
  EXPECT_TRUE( output.lines( 500 ).isEmpty() ) << "a second process was started";

  // a caption that only starts the same does not count
  StartProgram( START_HELPER, "y", QString::fromUtf8( caption.left( 10 ) ) );
  // The shortened caption is "GIS Orvant". The first call left no file, so these lines come from
  // this start alone.
  EXPECT_EQ( output.lines( 5000 ), ( QStringList { "argc=2", "y" } ) );
}

TEST( ProgramStart, MinimisedWindowIsRestoredUnderX11 )
{
  TestWindow window( "Minimised caption", true );
  ASSERT_NE( window.display, nullptr ) << "needs an X server";
  ASSERT_FALSE( window.viewable() );

  HelperOutput output;
  StartProgram( START_HELPER, "x", "Minimised caption" );
  XSync( window.display, False );
  EXPECT_TRUE( window.viewable() );
  EXPECT_TRUE( output.lines( 300 ).isEmpty() );
}
