// The update check of a whole program against a server on the loopback address, and
// the updater started from the status bar.

#include "app/http_test_server.h"
#include "app/main_window.h"
#include "app/update_check.h"
#include "mapwin/map_window.h"
#include "platform/top_level_windows.h"
#include "platform/version_block.h"
#include "platform/version_info.h"
#include "support/child_program.h"
#include "support/program_fixture.h"
#include "widgets/forms.h"
#include "widgets/status_panels.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// X11 last: its macros (None, Bool, Status) clash with Qt headers
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace
{
// Compared whole with panel 1, so it has to match the program's wording to the last character.
const QString kNotice = QStringLiteral( "ここをダブルクリックすると自動でバージョンアップ可能です！" );
// The bare \r between the two sentences is part of the text and is compared as well.
const QString kMissingUpdater = QStringLiteral( "自動バージョンアップモジュールがありません\r当社サイトよりダウンロードしてお使いください" );

// A failed ASSERT leaves only this helper, not the test that called it. The file is closed on
// return, so its content is on disk before the program looks for it.
void PutFile( const QString &path, const QByteArray &content = QByteArray() )
{
  QFile file( path );
  ASSERT_TRUE( file.open( QIODevice::WriteOnly | QIODevice::Truncate ) );
  file.write( content );
}

// The server's answer for a package written this many seconds after the file at path.
HttpTestServer::Answer PackageAfter( const QString &path, int seconds )
{
  // An HTTP date has no fractions, so the file time is cut to whole seconds first. A file written
  // at 12:00:00.7 gives 12:00:00 for 0 seconds and 12:00:01 for 1, and the first must still count
  // as the same age.
  const QDateTime written = QFileInfo( path ).lastModified().toUTC();
  const QDateTime date = QDateTime::fromSecsSinceEpoch( written.toSecsSinceEpoch() + seconds, Qt::UTC );
  return { 200, { { "Last-Modified", HttpTestServer::HttpDate( date ) } }, false };
}

QString Panel( int index )
{
  return Forms().main->StatusBar1()->PanelText( index );
}

// Found by object name, "panel0" or "panel1", because the mouse events need the widget and not its
// text.
QWidget *PanelLabel( int index )
{
  return Forms().main->StatusBar1()->findChild<QLabel *>( QStringLiteral( "panel%1" ).arg( index ) );
}

// The lines the fake updater wrote, once they are there (or after the time).
QStringList UpdaterOutput( const QString &path, int timeoutMs )
{
  QElapsedTimer clock;
  clock.start();
  // qWait keeps the event loop turning, so the program can react meanwhile. With a time of 0 the
  // loop is skipped.
  while ( !QFile::exists( path ) && clock.elapsed() < timeoutMs )
    QTest::qWait( 20 );
  // The file can exist before its lines are written, hence the short extra wait.
  QTest::qWait( 100 );
  QFile file( path );
  // A missing file gives an empty list, which the tests take as proof that no updater ran.
  if ( !file.open( QIODevice::ReadOnly ) )
    return {};
  // Without SkipEmptyParts a newline at the end would add an empty entry, and three lines would
  // count as four.
  return QString::fromUtf8( file.readAll() ).split( '\n', Qt::SkipEmptyParts );
}
} // namespace

TEST( UpdateNotice, FollowsTheAnswerOfTheServer )
{
  ProgramFixture program;
  // Has to lie there before Start, since the checker is expected to exist right after it. An empty
  // file will do because it is never run here.
  PutFile( QDir( program.Folder() ).filePath( "_Updater" ) );
  program.Start();
  ASSERT_NE( Forms().main->UpdateChecker(), nullptr ) << "the check starts with the updater present";

  // The program runs inside the test process, so the date of the test executable is the one the
  // package is compared with.
  const QString executable = QCoreApplication::applicationFilePath();
  HttpTestServer server;
  server.Route( "/newer", PackageAfter( executable, 1 ) );
  server.Route( "/same", PackageAfter( executable, 0 ) );
  server.Route( "/error", { 500, {}, false } );
  struct Case
  {
      QByteArray path;
      int result;
      QString panel0;
      QString panel1;
  };
  // The order matters, as each case starts from the panels the last one left. "/same" and "/error"
  // both follow "/newer", so they show that an old notice is taken away, and the second "/newer"
  // that it comes back.
  const Case cases[] = {
    { "/newer", 1, "[新]", kNotice },
    { "/same", 0, "", "" },
    { "/newer", 1, "[新]", kNotice },
    { "/error", -100, "", "" },
  };
  for ( const Case &c : cases )
  {
    // Made before the check starts so that no signal is missed, and anew for each case so that
    // first() is this case's result.
    QSignalSpy finished( Forms().main->UpdateChecker(), &UpdateCheck::Finished );
    Forms().main->StartUpdateCheck( server.Url( c.path ) );
    // Waiting runs the event loop, which the server in this thread needs to answer.
    ASSERT_TRUE( finished.wait( 15000 ) ) << c.path.constData();
    EXPECT_EQ( finished.first().first().toInt(), c.result ) << c.path.constData();
    EXPECT_EQ( Panel( 0 ), c.panel0 ) << c.path.constData();
    EXPECT_EQ( Panel( 1 ), c.panel1 ) << c.path.constData();
  }
}

TEST( UpdateNotice, AnAnswerWithoutNewsKeepsWhatTheMapsSaid )
{
  ProgramFixture program;
  PutFile( QDir( program.Folder() ).filePath( "_Updater" ) );
  program.Start();
  HttpTestServer server;
  server.Route( "/same", PackageAfter( QCoreApplication::applicationFilePath(), 0 ) );
  server.Route( "/error", { 500, {}, false } );
  // the answer may come long after the start, when the user already works with the maps
  for ( const char *path : { "/same", "/error" } )
  {
    program.Window( 1 )->W1Click();
    // Has to be non-empty, or the comparison after the answer could pass with nothing to keep.
    // Here panel 1 holds a map text and not the notice, so the answer must leave it alone.
    const QString said = Panel( 1 );
    ASSERT_FALSE( said.isEmpty() );
    QSignalSpy finished( Forms().main->UpdateChecker(), &UpdateCheck::Finished );
    Forms().main->StartUpdateCheck( server.Url( path ) );
    ASSERT_TRUE( finished.wait( 15000 ) ) << path;
    EXPECT_EQ( Panel( 0 ), QString() ) << path;
    EXPECT_EQ( Panel( 1 ), said ) << path;
  }
}

TEST( UpdateNotice, ASilentServerDoesNotHoldTheProgram )
{
  ProgramFixture program;
  PutFile( QDir( program.Folder() ).filePath( "_Updater" ) );
  program.Start();
  HttpTestServer server;
  // The last member set to true makes the server take the request and never answer.
  server.Route( "/silent", { 200, {}, true } );

  QSignalSpy finished( Forms().main->UpdateChecker(), &UpdateCheck::Finished );
  QElapsedTimer clock;
  clock.start();
  Forms().main->StartUpdateCheck( server.Url( "/silent" ) );
  // the request is out and unanswered, and the main window goes on working
  while ( server.Requests().isEmpty() && clock.elapsed() < 5000 )
    QTest::qWait( 20 );
  // Also stops the test if the loop above ran out of time without a request.
  ASSERT_EQ( server.Requests().size(), 1 );
  bool timerRan = false;
  // A zero timer fires only from the event loop, so it shows that the pending request does not
  // block it.
  QTimer::singleShot( 0, [&] { timerRan = true; } );
  QTest::qWait( 50 );
  EXPECT_TRUE( timerRan );
  Forms().main->findChild<QMenu *>( "O1" )->findChild<QAction *>( "S1" )->trigger();
  EXPECT_EQ( Forms().main->ArrangementIndex(), 1 );
  // Confirms that the menu command above worked during the request and not after its end.
  EXPECT_TRUE( Forms().main->UpdateChecker()->IsRunning() );
  EXPECT_TRUE( finished.isEmpty() );

  // Waits longer than the 10 second limit, so a request that gives up after 12 seconds fails on
  // the measured time below and not here.
  ASSERT_TRUE( finished.wait( 15000 ) );
  EXPECT_EQ( finished.first().first().toInt(), -100 );
  EXPECT_LE( clock.elapsed(), 10000 + 1500 ) << "the request gives up after 10 seconds";
  EXPECT_EQ( Panel( 0 ), QString() );
  EXPECT_EQ( Panel( 1 ), QString() );
}

TEST( UpdateCheckAtStart, AsksOnlyWithTheUpdaterPresent )
{
  HttpTestServer server;
  server.Route( "/package.zip", { 200, { { "Last-Modified", HttpTestServer::HttpDate( QDateTime::currentDateTimeUtc().addDays( 1 ) ) } }, false } );
  struct Case
  {
      const char *updater; // nothing: no updater
      int connections;
  };
  const Case cases[] = { { nullptr, 0 }, { "_Updater", 1 }, { "_Updater.exe", 1 } };
  for ( const Case &c : cases )
  {
    QTemporaryDir folder;
    const QString program = folder.filePath( "orvanta-sync" );
    WriteProgramWithUpdateAddress( program, server.Url( "/package.zip" ) );
    // Reads the address back from the written program. Without it, the case expecting no
    // connection would pass for the wrong reason.
    ASSERT_EQ( GetFileVersionField( program, 4 ), server.Url( "/package.zip" ) );
    if ( c.updater )
      PutFile( folder.filePath( c.updater ) );
    // The server counts on through all cases, so only the difference belongs to this one: 0 to 0,
    // then 0 to 1, then 1 to 2.
    const int before = server.Connections();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert( "QT_QPA_PLATFORM", "offscreen" );
    child.setProcessEnvironment( environment );
    child.start( program, { "--screenshot", folder.filePath( "shot.png" ) } );
    // the server answers from this thread's event loop while the program runs
    QElapsedTimer clock;
    clock.start();
    // waitForFinished would block the event loop the server answers from, so the state is polled
    // instead.
    while ( child.state() != QProcess::NotRunning && clock.elapsed() < 90000 )
      QTest::qWait( 20 );
    ASSERT_EQ( child.state(), QProcess::NotRunning );
    EXPECT_EQ( child.exitCode(), 0 ) << child.readAllStandardError().constData();
    EXPECT_EQ( server.Connections() - before, c.connections ) << ( c.updater ? c.updater : "no updater" );
  }
}

TEST( UpdaterLaunch, DoubleClicksWithoutNoticeOrUpdater )
{
  QTemporaryDir output;
  const QString outputPath = output.filePath( "updater.out" );
  // Set in this process because the updater inherits its environment and learns from it where to
  // write.
  qputenv( "ORVANTA_UPDATER_OUT", outputPath.toLocal8Bit() );
  ProgramFixture program;
  const QString updater = QDir( program.Folder() ).filePath( "_Updater" );
  ASSERT_TRUE( QFile::copy( QStringLiteral( FAKE_UPDATER ), updater ) );
  program.Start();

  // no notice: the double click does nothing, though the updater is there
  Forms().main->ShowUpdateNotice( "OFF" );
  QTest::mouseDClick( PanelLabel( 1 ), Qt::LeftButton );
  // Nothing is expected to appear, so this waits the full second before it concludes that no
  // updater started.
  EXPECT_TRUE( UpdaterOutput( outputPath, 1000 ).isEmpty() );
  EXPECT_TRUE( program.Dialogs().messages.isEmpty() );

  // the notice, but the updater gone: the message
  Forms().main->ShowUpdateNotice( "ON" );
  // Removed only after the start and the notice, so the program has to look for the updater at the
  // moment of the double click. The click goes to panel 0 this time, which must react like panel
  // 1.
  QFile::remove( updater );
  QTest::mouseDClick( PanelLabel( 0 ), Qt::LeftButton );
  ASSERT_EQ( program.Dialogs().messages.size(), 1 );
  EXPECT_EQ( program.Dialogs().messages.first().kind, MessageKind::Warning );
  EXPECT_EQ( program.Dialogs().messages.first().text, kMissingUpdater );
  EXPECT_TRUE( UpdaterOutput( outputPath, 300 ).isEmpty() );
  // The environment belongs to the whole process, and later tests would inherit the path.
  qunsetenv( "ORVANTA_UPDATER_OUT" );
}

TEST( UpdaterLaunch, StartsTheUpdaterOnceWhileItsWindowIsOpenUnderX11 )
{
  // A connection of the test's own, separate from Qt's, through which the fake input is sent.
  Display *display = XOpenDisplay( nullptr );
  ASSERT_NE( display, nullptr );
  QTemporaryDir output;
  const QString outputPath = output.filePath( "updater.out" );
  qputenv( "ORVANTA_UPDATER_OUT", outputPath.toLocal8Bit() );
  ProgramFixture program;
  ASSERT_TRUE( QFile::copy( QStringLiteral( FAKE_UPDATER ), QDir( program.Folder() ).filePath( "_Updater" ) ) );
  // small enough that the status bar lies on the screen
  program.WriteSettings( "[作業環境]\r\nフォーム幅=1000\r\nフォーム高=700\r\n" );
  program.Start();
  ASSERT_TRUE( QTest::qWaitForWindowExposed( Forms().main ) );
  Forms().main->move( 0, 0 );

  HttpTestServer server;
  server.Route( "/newer", PackageAfter( QCoreApplication::applicationFilePath(), 1 ) );
  QSignalSpy finished( Forms().main->UpdateChecker(), &UpdateCheck::Finished );
  Forms().main->StartUpdateCheck( server.Url( "/newer" ) );
  ASSERT_TRUE( finished.wait( 15000 ) );
  ASSERT_EQ( Panel( 0 ), "[新]" );

  // a double click on the notice as the X server delivers it
  const auto doubleClick = [&] {
    // XTest takes screen coordinates, and -1 means the current screen. The point is worked out on
    // each call, so it holds if the window has moved.
    const QPoint global = PanelLabel( 1 )->mapToGlobal( PanelLabel( 1 )->rect().center() );
    XTestFakeMotionEvent( display, -1, global.x(), global.y(), CurrentTime );
    for ( int i = 0; i < 2; ++i )
    {
      XTestFakeButtonEvent( display, 1, True, CurrentTime );
      XTestFakeButtonEvent( display, 1, False, CurrentTime );
    }
    // Xlib buffers requests, so without the flush the clicks could stay unsent while Qt waits for
    // them.
    XFlush( display );
    QTest::qWait( 300 );
  };
  doubleClick();
  QStringList lines = UpdaterOutput( outputPath, 10000 );
  ASSERT_EQ( lines.size(), 3 ) << lines.join( "|" ).toStdString();
  // Skips the four characters before the number. Text that is no number gives 0, which the kill at
  // the end leaves out, since "kill 0" would signal the test's own process group.
  const qint64 pid = lines.at( 0 ).mid( 4 ).toLongLong();
  // Two arguments are the updater's own name and the path of the program to be updated, which is
  // the third line.
  EXPECT_EQ( lines.at( 1 ), "argc=2" );
  EXPECT_EQ( lines.at( 2 ), QCoreApplication::applicationFilePath() );

  // once its window shows, a second double click brings it forward and starts none
  QElapsedTimer clock;
  clock.start();
  // The output file can be there before the window is, so this polls until a window with the
  // caption can be activated.
  while ( !ActivateWindowByCaption( "オルバンタ自動バージョンアップ" ) && clock.elapsed() < 10000 )
    QTest::qWait( 50 );
  doubleClick();
  // With the 300 ms in doubleClick and the 100 ms in UpdaterOutput, a wrongly started second
  // updater has about 1.1 seconds to add its lines.
  QTest::qWait( 700 );
  lines = UpdaterOutput( outputPath, 0 );
  EXPECT_EQ( lines.size(), 3 ) << "a second updater was started: " << lines.join( "|" ).toStdString();

  if ( pid > 0 )
    QProcess::execute( "kill", { QString::number( pid ) } );
  qunsetenv( "ORVANTA_UPDATER_OUT" );
  XCloseDisplay( display );
}
