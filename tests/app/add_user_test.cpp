// "orvanta-sync --add-user" as an administrator runs it, and the logins that follow.

#include "app/user_database.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <sqlite3.h>

namespace
{
struct CommandRun
{
    // Stays -1 when the program does not start or does not finish within 30 seconds, which matches
    // none of the exit codes expected below.
    int exitCode = -1;
    QString errors;
};

// The program with these arguments, the password on its standard input (no terminal).
CommandRun AddUserCommand( const QStringList &arguments, const QByteArray &input )
{
  QProcess child;
  child.start( QStringLiteral( ORVANTA_PROGRAM ), QStringList { "--add-user" } + arguments );
  child.write( input );
  // The channel closes once the pending bytes are written. The child then sees the end of its
  // input, which is what ends a password sent without a line end.
  child.closeWriteChannel();
  CommandRun run;
  if ( child.waitForFinished( 30000 ) )
    run.exitCode = child.exitCode();
  run.errors = QString::fromLocal8Bit( child.readAllStandardError() );
  return run;
}

// username, password and displayname of every row, in order.
QList<QStringList> Rows( const QString &path )
{
  QList<QStringList> rows;
  sqlite3 *database = nullptr;
  sqlite3_open_v2( path.toUtf8().constData(), &database, SQLITE_OPEN_READONLY, nullptr );
  sqlite3_stmt *statement = nullptr;
  sqlite3_prepare_v2( database, "SELECT username, password, displayname FROM T_user ORDER BY rowid", -1, &statement, nullptr );
  // statement stays null when the file cannot be opened or has no such table. The list is then
  // empty, and the size checks in the tests report it.
  while ( statement && sqlite3_step( statement ) == SQLITE_ROW )
  {
    QStringList row;
    // An SQL NULL comes back as a null pointer, which fromUtf8 turns into a null QString.
    for ( int i = 0; i < 3; ++i )
      row << QString::fromUtf8( reinterpret_cast<const char *>( sqlite3_column_text( statement, i ) ) );
    rows << row;
  }
  sqlite3_finalize( statement );
  sqlite3_close( database );
  return rows;
}

// Passes on the result of CheckLogin: the tests expect 1 for the right password and -1 for a wrong
// one. The display name is copied out only when the caller asks for it.
int Login( const QString &path, const QString &name, const QString &password, QString *displayName = nullptr )
{
  QString shown;
  const int result = CheckLogin( path, name, password, shown );
  if ( displayName )
    *displayName = shown;
  return result;
}
} // namespace

// Adds a user to a file that does not exist yet, changes that user, then adds a second one. The
// rows are read straight from the database and the logins go through CheckLogin, so both the
// stored form and its use are covered.
TEST( AddUser, WritesAYescryptHashThatTheLoginAccepts )
{
  QTemporaryDir dir;
  const QString path = dir.filePath( "auth_user.sqlite" );
  // The space and the quote belong to the password, and the quote would break an SQL text put
  // together from strings. The line end does not belong to it: the login below succeeds without
  // one.
  const CommandRun added = AddUserCommand( { path, "taro", "山田 太郎" }, "pass word'1\n" );
  ASSERT_EQ( added.exitCode, 0 ) << added.errors.toStdString();
  QList<QStringList> rows = Rows( path );
  ASSERT_EQ( rows.size(), 1 );
  EXPECT_EQ( rows[0][0], "taro" );
  EXPECT_TRUE( rows[0][1].startsWith( "$y$" ) ) << rows[0][1].toStdString();
  EXPECT_FALSE( rows[0][1].contains( "pass" ) );
  EXPECT_FALSE( added.errors.contains( "pass word" ) ) << "the password is never shown";
  EXPECT_EQ( rows[0][2], "山田 太郎" );
  QString displayName;
  EXPECT_EQ( Login( path, "taro", "pass word'1", &displayName ), 1 );
  EXPECT_EQ( displayName, "山田 太郎" );
  EXPECT_EQ( Login( path, "taro", "pass word'2" ), -1 );

  // the same name again: a new password and display name in the one row
  const CommandRun changed = AddUserCommand( { path, "taro", "Taro" }, "other\r\n" );
  // This input ended in CR LF; the login with "other" further down works only if both characters
  // were cut off.
  ASSERT_EQ( changed.exitCode, 0 ) << changed.errors.toStdString();
  ASSERT_EQ( AddUserCommand( { path, "hanako", "花子" }, "hana" ).exitCode, 0 );
  rows = Rows( path );
  // Three runs but two rows: the second run for taro left no duplicate. Ordered by rowid, taro
  // still comes before hanako.
  ASSERT_EQ( rows.size(), 2 );
  EXPECT_EQ( rows[0][2], "Taro" );
  EXPECT_EQ( Login( path, "taro", "pass word'1" ), -1 );
  EXPECT_EQ( Login( path, "taro", "other", &displayName ), 1 );
  EXPECT_EQ( displayName, "Taro" );
  EXPECT_EQ( Login( path, "hanako", "hana" ), 1 );
}

// Each case must give its exit code and some text on the error output. No database may be created
// for a refused user, and a file that is no database must keep its contents.
TEST( AddUser, RefusesWhatItCannotDo )
{
  QTemporaryDir dir;
  QFile text( dir.filePath( "text.sqlite" ) );
  ASSERT_TRUE( text.open( QIODevice::WriteOnly ) );
  text.write( "not a database\n" );
  text.close();
  struct Case
  {
      QStringList arguments;
      QByteArray input;
      int exitCode;
  };
  // Exit code 2 goes with the missing display name, 1 with the empty password and with the text
  // file given as database.
  const Case cases[] = {
    { { dir.filePath( "a.sqlite" ), "taro" }, "pw\n", 2 },
    { { dir.filePath( "b.sqlite" ), "taro", "Taro" }, "\n", 1 },
    { { text.fileName(), "taro", "Taro" }, "pw\n", 1 },
  };
  for ( const Case &c : cases )
  {
    const CommandRun run = AddUserCommand( c.arguments, c.input );
    EXPECT_EQ( run.exitCode, c.exitCode ) << c.arguments.join( ' ' ).toStdString() << "\n" << run.errors.toStdString();
    EXPECT_FALSE( run.errors.isEmpty() ) << "the reason is told";
  }
  EXPECT_FALSE( QFile::exists( dir.filePath( "a.sqlite" ) ) );
  EXPECT_FALSE( QFile::exists( dir.filePath( "b.sqlite" ) ) );
  // The exit code alone would not show whether the file had been overwritten before the refusal.
  QFile kept( text.fileName() );
  ASSERT_TRUE( kept.open( QIODevice::ReadOnly ) );
  EXPECT_EQ( kept.readAll(), QByteArray( "not a database\n" ) );
}
