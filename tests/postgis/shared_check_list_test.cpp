// The check-place list a team shares, against a real server: numbers handed out by the
// database to clients writing at once, edits and removals, and the listener through a
// server that goes away and comes back.

#include "platform/shared_check_list.h"
#include "throwaway_database.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <numeric>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
// Each call draws a new id, and the id is what Insert recognises an entry by, so two calls always
// count as two entries. The other fields are fixed, and the second point and the note stay at
// their defaults.
SharedCheckEntry NewEntry()
{
  SharedCheckEntry entry;
  entry.id = QUuid::createUuid().toString( QUuid::WithoutBraces );
  entry.author = QStringLiteral( "tanaka" );
  // The 250 ms matter: the round-trip test compares times exactly, so a store that kept whole
  // seconds would return 13:05:07.000 and fail.
  entry.time = QDateTime( QDate( 2026, 12, 18 ), QTime( 13, 5, 7, 250 ) );
  entry.x1 = -42123.4567;
  entry.y1 = 12345.678;
  entry.srid1 = 6677;
  entry.project1 = QStringLiteral( "旧測量.ttkproject" );
  return entry;
}

// The tests reuse the list name "team" and expect its numbers to begin at 1, so each of them needs
// a database that holds no entries of an earlier test.
class SharedList : public DatabaseTest
{
  protected:
    // Returns an AssertionResult instead of a bool so that ASSERT_TRUE prints the text Open gave
    // as its reason.
    testing::AssertionResult Opened( SharedCheckList &list, const QString &name )
    {
      QString error;
      if ( list.Open( mServer.Service(), name, &error ) )
        return testing::AssertionSuccess();
      return testing::AssertionFailure() << error.toStdString();
    }
};

TEST_F( SharedList, NumbersComeFromTheDatabaseOncePerEntry )
{
  constexpr int kClients = 4;
  constexpr int kEach = 50;
  // One slot per client, sized before the threads start: each thread writes only to its own index,
  // so no lock is needed as long as the outer vectors do not grow.
  std::vector<std::vector<int>> numbers( kClients );
  std::vector<QString> failures( kClients );
  std::vector<std::thread> clients;
  for ( int c = 0; c < kClients; ++c )
  {
    // The index c is copied because the loop goes on changing it; the rest is taken by reference
    // and outlives the threads, which are joined below. Each thread opens its own list, so the
    // inserts really compete in the server. Errors are handed back as text and checked after the
    // join.
    clients.emplace_back(
        [&, c]
        {
          SharedCheckList list;
          QString error;
          if ( !list.Open( mServer.Service(), QStringLiteral( "team" ), &error ) )
          {
            failures[c] = error;
            return;
          }
          for ( int i = 0; i < kEach; ++i )
          {
            const std::optional<int> number = list.Insert( NewEntry(), &error );
            if ( !number )
            {
              failures[c] = error;
              return;
            }
            numbers[c].push_back( *number );
          }
        } );
  }
  for ( std::thread &client : clients )
    client.join();

  std::vector<int> all;
  for ( int c = 0; c < kClients; ++c )
  {
    EXPECT_TRUE( failures[c].isEmpty() ) << failures[c].toStdString();
    // one client's entries are numbered in the order it sent them
    EXPECT_TRUE( std::adjacent_find( numbers[c].begin(), numbers[c].end(), std::greater_equal<int>() ) == numbers[c].end() );
    all.insert( all.end(), numbers[c].begin(), numbers[c].end() );
  }
  // Sorted together, the numbers must be exactly 1 to 200 (4 clients with 50 entries), so a
  // duplicate and a gap both fail.
  std::sort( all.begin(), all.end() );
  std::vector<int> expected( kClients * kEach );
  std::iota( expected.begin(), expected.end(), 1 );
  EXPECT_EQ( all, expected );

  SharedCheckList list;
  ASSERT_TRUE( Opened( list, QStringLiteral( "team" ) ) );
  QString error;
  const auto read = list.ReadAll( &error );
  ASSERT_TRUE( read ) << error.toStdString();
  std::vector<int> readNumbers;
  // Not sorted here: ReadAll itself has to return the entries in the order of their numbers.
  for ( const SharedCheckEntry &entry : *read )
    readNumbers.push_back( entry.number );
  EXPECT_EQ( readNumbers, expected );

  // the name is data, quotes and all; each list counts from 1
  SharedCheckList other;
  ASSERT_TRUE( Opened( other, QStringLiteral( "班'; DROP TABLE orvanta_check_place; --" ) ) );
  EXPECT_EQ( other.Insert( NewEntry(), &error ), 1 ) << error.toStdString();

  // an entry sent again, as after a lost reply, keeps its number and uses no other
  const SharedCheckEntry entry = NewEntry();
  // The list holds 200 entries by now, so a new id gets 201. The same id again gets 201 again, and
  // the next new id gets 202, which shows that the repeat left no gap.
  EXPECT_EQ( list.Insert( entry, &error ), 201 ) << error.toStdString();
  EXPECT_EQ( list.Insert( entry, &error ), 201 ) << error.toStdString();
  EXPECT_EQ( list.Insert( NewEntry(), &error ), 202 ) << error.toStdString();
  // and is not taken into another list
  EXPECT_FALSE( other.Insert( entry, &error ) );
  // The server answered and refused, which must stay distinct from a lost connection.
  EXPECT_FALSE( other.IsConnectionLost() );
}

TEST_F( SharedList, EntriesComeBackAsSentAndRemovalsStayKnown )
{
  SharedCheckList list;
  ASSERT_TRUE( Opened( list, QStringLiteral( "team" ) ) );
  SharedCheckEntry inBoth = NewEntry();
  inBoth.hasPoint2 = true;
  // Sixteen significant digits, compared with == below, so the coordinates must travel at full
  // double precision.
  inBoth.x2 = 139.7671234567891;
  inBoth.y2 = 35.68123456789012;
  inBoth.srid2 = 4326;
  inBoth.project2 = QStringLiteral( "新測量.ttkproject" );
  inBoth.note = QStringLiteral( "杭の傾き 'a'" );
  const SharedCheckEntry inOne = NewEntry();

  QString error;
  // The loop works on copies, because the number is filled in only after Insert has returned it.
  for ( SharedCheckEntry sent : { inBoth, inOne } )
  {
    const std::optional<int> number = list.Insert( sent, &error );
    ASSERT_TRUE( number ) << error.toStdString();
    sent.number = *number;
    const auto read = list.Read( sent.id, &error );
    ASSERT_TRUE( read ) << error.toStdString();
    EXPECT_EQ( read->id, sent.id );
    EXPECT_EQ( read->number, sent.number );
    EXPECT_EQ( read->author, sent.author );
    EXPECT_EQ( read->time, sent.time );
    EXPECT_EQ( std::make_tuple( read->x1, read->y1, read->srid1 ), std::make_tuple( sent.x1, sent.y1, sent.srid1 ) );
    // For the entry in one project this also checks that an unset second point comes back as the
    // struct's defaults, not as some other value.
    EXPECT_EQ( std::make_tuple( read->hasPoint2, read->x2, read->y2, read->srid2 ), std::make_tuple( sent.hasPoint2, sent.x2, sent.y2, sent.srid2 ) );
    EXPECT_EQ( std::make_tuple( read->project1, read->project2, read->note ), std::make_tuple( sent.project1, sent.project2, sent.note ) );
    EXPECT_FALSE( read->deleted );
  }

  ASSERT_TRUE( list.SetNote( inOne.id, QStringLiteral( "確認済み" ), &error ) ) << error.toStdString();
  EXPECT_EQ( list.Read( inOne.id, &error )->note, QStringLiteral( "確認済み" ) );

  ASSERT_TRUE( list.Remove( inBoth.id, &error ) ) << error.toStdString();
  const auto remaining = list.ReadAll( &error );
  ASSERT_TRUE( remaining ) << error.toStdString();
  ASSERT_EQ( remaining->size(), 1 );
  EXPECT_EQ( remaining->first().id, inOne.id );
  // the row stays, marked, for clients that were away
  const auto removed = list.Read( inBoth.id, &error );
  ASSERT_TRUE( removed ) << error.toStdString();
  EXPECT_TRUE( removed->deleted );
  // Removing twice succeeds, so a removal can be repeated, but a note on a removed entry is
  // refused without counting as a lost connection.
  EXPECT_TRUE( list.Remove( inBoth.id, &error ) ) << error.toStdString();
  EXPECT_FALSE( list.SetNote( inBoth.id, QStringLiteral( "遅すぎ" ), &error ) );
  EXPECT_FALSE( list.IsConnectionLost() );
}

TEST_F( SharedList, ListenerPassesOnTheChangesOfItsList )
{
  SharedCheckList list;
  SharedCheckList other;
  ASSERT_TRUE( Opened( list, QStringLiteral( "team" ) ) );
  ASSERT_TRUE( Opened( other, QStringLiteral( "other team" ) ) );
  CheckListListener listener( mServer.Service(), QStringLiteral( "team" ) );
  // The spies are attached before Start so that they miss no signal.
  QSignalSpy online( &listener, &CheckListListener::Online );
  QSignalSpy changed( &listener, &CheckListListener::Changed );
  listener.Start();
  // PostgreSQL delivers a notification only to sessions already listening, so no change may be
  // made before Online.
  ASSERT_TRUE( QTest::qWaitFor( [&] { return online.count() == 1; }, 20000 ) );

  const SharedCheckEntry entry = NewEntry();
  struct Step
  {
      const char *what;
      std::function<bool( QString * )> change;
      QString op;
  };
  // The steps act on one entry and depend on their order. The removal is expected as "UPDATE"
  // because it only marks the row.
  const std::vector<Step> steps = {
      { "insert", [&]( QString *error ) { return list.Insert( entry, error ).has_value(); }, "INSERT" },
      { "note edit", [&]( QString *error ) { return list.SetNote( entry.id, QStringLiteral( "見直し" ), error ); }, "UPDATE" },
      { "removal", [&]( QString *error ) { return list.Remove( entry.id, error ); }, "UPDATE" },
  };
  for ( const Step &step : steps )
  {
    changed.clear();
    QString error;
    ASSERT_TRUE( step.change( &error ) ) << step.what << ": " << error.toStdString();
    ASSERT_TRUE( QTest::qWaitFor( [&] { return !changed.isEmpty(); }, 1000 ) ) << step.what;
    ASSERT_EQ( changed.count(), 1 ) << step.what;
    EXPECT_EQ( changed[0][0].toString(), entry.id ) << step.what;
    EXPECT_EQ( changed[0][1].toInt(), 1 ) << step.what;
    EXPECT_EQ( changed[0][2].toString(), step.op ) << step.what;
  }

  // notifications come in the order of their commits: ours arrives after the other list's
  changed.clear();
  QString error;
  ASSERT_TRUE( other.Insert( NewEntry(), &error ) ) << error.toStdString();
  const SharedCheckEntry ours = NewEntry();
  ASSERT_TRUE( list.Insert( ours, &error ) ) << error.toStdString();
  ASSERT_TRUE( QTest::qWaitFor( [&] { return !changed.isEmpty(); }, 1000 ) );
  // That nothing came for the other list cannot be waited for, so our own insert serves as the end
  // mark: a signal let through by mistake would stand before it and change the count or the first
  // id.
  ASSERT_EQ( changed.count(), 1 );
  EXPECT_EQ( changed[0][0].toString(), ours.id );
  listener.Stop();
}

TEST_F( SharedList, ServerThatGoesAwayAndComesBack )
{
  CheckListListener listener( mServer.Service(), QStringLiteral( "team" ) );
  QSignalSpy online( &listener, &CheckListListener::Online );
  QSignalSpy offline( &listener, &CheckListListener::Offline );
  QSignalSpy changed( &listener, &CheckListListener::Changed );
  listener.Start();
  ASSERT_TRUE( QTest::qWaitFor( [&] { return online.count() == 1; }, 20000 ) );
  // Opened before the stop, so that it holds a connection for the stop to cut.
  SharedCheckList list;
  ASSERT_TRUE( Opened( list, QStringLiteral( "team" ) ) );

  mServer.Stop();
  ASSERT_TRUE( QTest::qWaitFor( [&] { return offline.count() == 1; }, 20000 ) );
  EXPECT_FALSE( offline[0][0].toString().isEmpty() );
  QString error;
  EXPECT_FALSE( list.Insert( NewEntry(), &error ) );
  EXPECT_TRUE( list.IsConnectionLost() ) << error.toStdString();

  ASSERT_TRUE( mServer.Start( &error ) ) << error.toStdString();
  // The second Online is the reconnection; the listener is not started again by the test.
  ASSERT_TRUE( QTest::qWaitFor( [&] { return online.count() == 2; }, 60000 ) );
  // told once, however many attempts failed meanwhile
  EXPECT_EQ( offline.count(), 1 );

  SharedCheckList again;
  ASSERT_TRUE( Opened( again, QStringLiteral( "team" ) ) );
  changed.clear();
  const SharedCheckEntry entry = NewEntry();
  // Number 1, because the insert that failed while the server was away used none; the older list
  // then gets 2.
  EXPECT_EQ( again.Insert( entry, &error ), 1 ) << error.toStdString();
  ASSERT_TRUE( QTest::qWaitFor( [&] { return !changed.isEmpty(); }, 1000 ) );
  EXPECT_EQ( changed[0][0].toString(), entry.id );
  // the list that lost its server connects again by itself
  EXPECT_EQ( list.Insert( NewEntry(), &error ), 2 ) << error.toStdString();
  EXPECT_FALSE( list.IsConnectionLost() );
  listener.Stop();
}
TEST_F( SharedList, AConnectionIdleThroughARestartServesTheFirstCallAfter )
{
  // No call is made between Stop and Start, so the list has had no chance to notice the break.
  SharedCheckList list;
  ASSERT_TRUE( Opened( list, QStringLiteral( "team" ) ) );
  mServer.Stop();
  QString error;
  ASSERT_TRUE( mServer.Start( &error ) ) << error.toStdString();
  // the old connection is found dead only by this call, which goes again on a new one
  EXPECT_EQ( list.Insert( NewEntry(), &error ), 1 ) << error.toStdString();
  EXPECT_FALSE( list.IsConnectionLost() );
}
} // namespace

