// A process killed while it writes one of the program's files leaves the old file or
// the new one, whole, never a mixture or a stump.

#include "mapwin/check_place_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <random>

namespace
{
QByteArray ReadBytes( const QString &path )
{
  QFile file( path );
  return file.open( QIODevice::ReadOnly ) ? file.readAll() : QByteArray();
}

// Starts the writer, kills it with SIGKILL delayMs after it began writing, returns what
// it printed.
QString RunAndKill( const QString &writer, const QStringList &arguments, int delayMs )
{
  QProcess child;
  child.start( writer, arguments );
  QByteArray printed;
  while ( !printed.contains( "ready" ) && child.waitForReadyRead( 30000 ) )
    printed += child.readAllStandardOutput();
  QThread::msleep( delayMs );
  child.kill();
  child.waitForFinished();
  return QString::fromLatin1( printed + child.readAllStandardOutput() );
}

// How long one write takes here (a sanitizer build writes several times slower), from
// a run that is let write three times: the kills then land inside the writing.
int MillisecondsPerWrite( const QString &writer, const QStringList &arguments, const QByteArray &word )
{
  QProcess child;
  child.start( writer, arguments );
  QByteArray printed;
  while ( !printed.contains( "ready" ) && child.waitForReadyRead( 30000 ) )
    printed += child.readAllStandardOutput();
  QElapsedTimer clock;
  clock.start();
  while ( printed.count( word ) < 3 && child.waitForReadyRead( 30000 ) )
    printed += child.readAllStandardOutput();
  const int ms = int( clock.elapsed() / 3 );
  child.kill();
  child.waitForFinished();
  return std::max( ms, 1 );
}

// The last number the writer reported after the given word ("inserted 12"), or 0.
int LastReported( const QString &output, const QString &word )
{
  int last = 0;
  for ( const QString &line : output.split( '\n', Qt::SkipEmptyParts ) )
  {
    if ( line.startsWith( word + ' ' ) )
      last = line.mid( word.size() + 1 ).toInt();
  }
  return last;
}
} // namespace

TEST( Kills, ASettingsFileIsTheOldOrTheNewOneWhole )
{
  QTemporaryDir folder;
  const QString path = folder.filePath( "orvanta_sync.ini" );
  QByteArray sets[2];
  for ( int set : { 0, 1 } )
  {
    const QString reference = folder.filePath( QStringLiteral( "set%1.ini" ).arg( set ) );
    QProcess::execute( QStringLiteral( SETTINGS_WRITER ), { "write-set", reference, QString::number( set ) } );
    sets[set] = ReadBytes( reference );
    ASSERT_FALSE( sets[set].isEmpty() );
  }
  ASSERT_NE( sets[0], sets[1] );
  QFile::copy( folder.filePath( "set0.ini" ), path );

  QFile::copy( folder.filePath( "set0.ini" ), folder.filePath( "calibration.ini" ) );
  const int perSave = MillisecondsPerWrite( QStringLiteral( SETTINGS_WRITER ), { "settings", folder.filePath( "calibration.ini" ) }, "saved" );
  std::mt19937 random( 20261215 );
  std::uniform_int_distribution<int> delay( 0, 4 * perSave );
  int killedAfterASave = 0;
  for ( int run = 0; run < 200; ++run )
  {
    const int ms = delay( random );
    const QString output = RunAndKill( QStringLiteral( SETTINGS_WRITER ), { "settings", path }, ms );
    killedAfterASave += output.contains( "saved" );
    const QByteArray bytes = ReadBytes( path );
    ASSERT_TRUE( bytes == sets[0] || bytes == sets[1] ) << "run " << run << ", killed after " << ms << " ms: " << bytes.size() << " bytes";
  }
  // the kills landed inside the writing, not only before it
  EXPECT_GT( killedAfterASave, 20 );
}

TEST( Kills, ACheckPlaceListKeepsEveryEntryWrittenAndNoHalfOne )
{
  QTemporaryDir folder;
  const QString path = folder.filePath( "old_checks.gpkg" );
  const int perEntry = MillisecondsPerWrite( QStringLiteral( CHECK_PLACE_WRITER ), { folder.filePath( "calibration.gpkg" ) }, "inserted" );
  std::mt19937 random( 20261216 );
  std::uniform_int_distribution<int> delay( 0, 4 * perEntry );
  int written = 0;
  for ( int run = 0; run < 200; ++run )
  {
    const int ms = delay( random );
    const QString output = RunAndKill( QStringLiteral( CHECK_PLACE_WRITER ), { path }, ms );
    written = std::max( written, LastReported( output, "inserted" ) );
    QList<CheckPlace> places;
    try
    {
      places = CheckPlaceFile( path ).Read();
    }
    catch ( const std::exception &error )
    {
      FAIL() << "run " << run << ", killed after " << ms << " ms: " << error.what();
    }
    // the entry being written when the kill came may be there or not
    ASSERT_TRUE( places.size() == written || places.size() == written + 1 ) << "run " << run << ": " << places.size() << " entries, " << written << " reported";
    written = places.size();
    for ( const CheckPlace &place : places )
    {
      ASSERT_EQ( place.note, QStringLiteral( "確認 %1" ).arg( place.number ) );
      ASSERT_EQ( place.point1, QgsPointXY( place.number, -place.number ) );
      ASSERT_TRUE( place.point2.has_value() );
    }
  }
  EXPECT_GT( written, 20 ) << "the kills landed inside the writing, not only before it";
}

TEST( Kills, ACheckPlaceListKilledWhileItIsCreatedIsNoneOrAWholeOne )
{
  QTemporaryDir folder;
  const QString path = folder.filePath( "old_checks.gpkg" );
  const int perEntry = MillisecondsPerWrite( QStringLiteral( CHECK_PLACE_WRITER ), { folder.filePath( "calibration.gpkg" ) }, "inserted" );
  std::mt19937 random( 20261217 );
  std::uniform_int_distribution<int> delay( 0, 2 * perEntry );
  for ( int run = 0; run < 60; ++run )
  {
    for ( const QString &leftover : QDir( folder.path() ).entryList( QDir::Files ) )
      QFile::remove( folder.filePath( leftover ) );
    const int ms = delay( random );
    const QString output = RunAndKill( QStringLiteral( CHECK_PLACE_WRITER ), { path }, ms );
    try
    {
      const QList<CheckPlace> places = CheckPlaceFile( path ).Read();
      EXPECT_LE( places.size(), LastReported( output, "inserted" ) + 1 );
      // and the next stamp goes in
      CheckPlace place;
      place.number = places.size() + 1;
      CheckPlaceFile( path ).Insert( place );
      ASSERT_EQ( CheckPlaceFile( path ).Read().size(), places.size() + 1 );
    }
    catch ( const std::exception &error )
    {
      FAIL() << "run " << run << ", killed after " << ms << " ms: " << error.what();
    }
  }
}
