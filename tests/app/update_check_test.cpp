// The update check: the date rule, and the HEAD requests against a server on the
// loopback address.

#include "app/update_check.h"
#include "app/http_test_server.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

namespace
{
// The 400 milliseconds matter: an HTTP date has whole seconds, so the same moment comes from the
// server as 9:05:03, slightly earlier than the file's time.
const QDateTime kWritten( QDate( 2024, 3, 2 ), QTime( 9, 5, 3, 400 ), Qt::UTC );

qint64 Seconds( int hour, int minute, int second )
{
  return QDateTime( QDate( 2024, 3, 2 ), QTime( hour, minute, second ), Qt::UTC ).toSecsSinceEpoch();
}
} // namespace

TEST( UpdateCheck, StrictlyLaterIsNewer )
{
  struct Case
  {
      std::optional<qint64> lastModified;
      QDateTime written;
      int expected;
  };
  const QDateTime onTheSecond( QDate( 2024, 3, 2 ), QTime( 9, 5, 3 ), Qt::UTC );
  // Against 9:05:03.400, second 4 is newer while seconds 3 and 2 are not. With a file time exactly
  // on the second, an equal date still gives 0, and so does an answer without a date.
  const Case cases[] = {
    { Seconds( 9, 5, 4 ), kWritten, 1 },
    { Seconds( 9, 5, 3 ), kWritten, 0 },
    { Seconds( 9, 5, 2 ), kWritten, 0 },
    { std::nullopt, kWritten, 0 },
    { Seconds( 9, 5, 4 ), onTheSecond, 1 },
    { Seconds( 9, 5, 3 ), onTheSecond, 0 },
  };
  for ( const Case &c : cases )
    EXPECT_EQ( CompareLastModified( c.lastModified, c.written ), c.expected ) << ( c.lastModified ? *c.lastModified : -1 );
}

TEST( UpdateCheck, UpdaterUnderEitherName )
{
  QTemporaryDir dir;
  EXPECT_EQ( FindUpdater( QStringList { dir.path() } ), QString() );
  QDir().mkdir( dir.filePath( "_Updater" ) ); // a folder is no updater
  EXPECT_EQ( FindUpdater( QStringList { dir.path() } ), QString() );
  // _Updater.exe from the first round is still there in the second, so the second result also
  // fixes the precedence: with both files present, _Updater is found.
  for ( const char *name : { "_Updater.exe", "_Updater" } )
  {
    QFile file( dir.filePath( name ) );
    // Frees the name in the second round, where the folder _Updater still stands; in the first
    // there is nothing to remove and the failure does not matter.
    QDir().rmdir( file.fileName() );
    ASSERT_TRUE( file.open( QIODevice::WriteOnly ) );
    file.close();
    EXPECT_EQ( FindUpdater( QStringList { dir.path() } ), file.fileName() );
  }
}

// Runs one UpdateCheck through the addresses in turn. The expected results are 1 for a later date,
// 0 for an answer that is not newer or has no date, and -100 when the check gets no usable answer.
TEST( UpdateCheck, AnswersOfTheServer )
{
  // the executable: a file written at a known time
  QTemporaryDir dir;
  QFile executable( dir.filePath( "orvanta-sync" ) );
  ASSERT_TRUE( executable.open( QIODevice::WriteOnly ) );
  // setFileTime needs the open file, and nothing is written afterwards because a write would
  // change the time again.
  ASSERT_TRUE( executable.setFileTime( kWritten, QFileDevice::FileModificationTime ) );
  executable.close();

  HttpTestServer server;
  ASSERT_TRUE( server.isListening() );
  const auto dated = []( int second ) {
    return HttpTestServer::Answer { 200, { { "Last-Modified", HttpTestServer::HttpDate( QDateTime::fromSecsSinceEpoch( Seconds( 9, 5, second ), Qt::UTC ) ) } } };
  };
  server.Route( "/newer", dated( 4 ) );
  server.Route( "/same", dated( 3 ) );
  server.Route( "/older", dated( 2 ) );
  server.Route( "/nodate", {} );
  // The date is later than the file's, so a result of 1 would show that the error status was
  // ignored.
  server.Route( "/error", { 500, { { "Last-Modified", HttpTestServer::HttpDate( QDateTime::currentDateTimeUtc() ) } } } );
  // A redirect without a Location header, which leads nowhere.
  server.Route( "/nowhere", { 302, {} } );
  server.Redirect( "/chain", "/chain1" );
  // A relative target: seen from /chain1 it means /chain2, which in turn redirects to a full
  // address.
  server.Redirect( "/chain1", "chain2" );
  server.Redirect( "/chain2", server.Url( "/newer" ).toLatin1() );
  server.Redirect( "/moved", "/same", 301 );
  // longer than the client follows by itself: the last 302 is taken up once more
  for ( int i = 0; i < 12; ++i )
    server.Redirect( "/long" + QByteArray::number( i ), i < 11 ? "/long" + QByteArray::number( i + 1 ) : "/newer" );
  // Points to itself, so the check has to give up by its own limit and report within the wait
  // below.
  server.Redirect( "/loop", "/loop" );
  // a port where nothing listens
  QTcpServer closed;
  closed.listen( QHostAddress::LocalHost, 0 );
  // Read before close(), after which serverPort() returns 0.
  const quint16 closedPort = closed.serverPort();
  closed.close();

  struct Case
  {
      QString address;
      int expected;
  };
  // /missing has no route, so the server answers 404. The file address names a file that exists
  // and must still be refused.
  const Case cases[] = {
    { server.Url( "/newer" ), 1 },
    { server.Url( "/same" ), 0 },
    { server.Url( "/older" ), 0 },
    { server.Url( "/nodate" ), 0 },
    { server.Url( "/chain" ), 1 },
    { server.Url( "/moved" ), 0 },
    { server.Url( "/long0" ), 1 },
    { server.Url( "/loop" ), -100 },
    { server.Url( "/error" ), -100 },
    { server.Url( "/missing" ), -100 },
    { server.Url( "/nowhere" ), -100 },
    { QStringLiteral( "http://127.0.0.1:%1/newer" ).arg( closedPort ), -100 },
    { QStringLiteral( "file://%1" ).arg( executable.fileName() ), -100 },
    { QString(), -100 },
  };
  UpdateCheck check;
  for ( const Case &c : cases )
  {
    QSignalSpy finished( &check, &UpdateCheck::Finished );
    check.Start( c.address, executable.fileName() );
    // wait() counts only signals that arrive after it begins. Even the empty address therefore has
    // to report from the event loop, not from inside Start.
    ASSERT_TRUE( finished.wait( 15000 ) ) << c.address.toStdString();
    ASSERT_EQ( finished.size(), 1 );
    EXPECT_EQ( finished.first().first().toInt(), c.expected ) << c.address.toStdString();
    EXPECT_FALSE( check.IsRunning() );
  }
  // Includes the requests made after redirects, which must stay HEAD too.
  for ( const QByteArray &request : server.Requests() )
    EXPECT_TRUE( request.startsWith( "HEAD " ) ) << request.constData();
}

// The first request hangs on a route that never answers. The second Start must take its place, and
// Finished must come once, with the 0 of the undated answer.
TEST( UpdateCheck, ANewStartAbandonsTheRunningRequest )
{
  HttpTestServer server;
  server.Route( "/silent", { 200, {}, true } );
  server.Route( "/nodate", {} );
  UpdateCheck check;
  QSignalSpy finished( &check, &UpdateCheck::Finished );
  check.Start( server.Url( "/silent" ), QCoreApplication::applicationFilePath() );
  QElapsedTimer clock;
  clock.start();
  // The first request must have reached the server, or there would be nothing under way to
  // abandon. The server lives in this thread, so it can only read the request while qWait runs the
  // event loop.
  while ( server.Requests().isEmpty() && clock.elapsed() < 5000 )
    QTest::qWait( 20 );
  ASSERT_EQ( server.Requests().size(), 1 );
  check.Start( server.Url( "/nodate" ), QCoreApplication::applicationFilePath() );
  ASSERT_TRUE( finished.wait( 5000 ) );
  // Leaves time for a late signal from the first request, which the count below would reveal.
  QTest::qWait( 200 );
  ASSERT_EQ( finished.size(), 1 ) << "the abandoned request reports nothing";
  EXPECT_EQ( finished.first().first().toInt(), 0 );
}
