// Logins against real SQLite files: plain and hashed passwords, odd names, damaged files.

#include "app/user_database.h"
#include "util/error.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <sqlite3.h>

namespace
{
// A database file made of these statements.
QString MakeDatabase( const QTemporaryDir &dir, const QString &name, const char *sql )
{
  // The file lives inside the caller's QTemporaryDir and goes away with it.
  const QString path = dir.filePath( name );
  sqlite3 *database = nullptr;
  // EXPECT rather than ASSERT, because an ASSERT can't be used in a function that returns a value:
  // a failure is reported and the path is returned all the same.
  EXPECT_EQ( sqlite3_open( path.toUtf8().constData(), &database ), SQLITE_OK );
  char *error = nullptr;
  EXPECT_EQ( sqlite3_exec( database, sql, nullptr, nullptr, &error ), SQLITE_OK ) << ( error ? error : "" );
  // The message stays null when the statements succeed, and sqlite3_free accepts null. Closing
  // before the return leaves no connection of the test's own open while CheckLogin or FileDigest
  // reads the file.
  sqlite3_free( error );
  sqlite3_close( database );
  return path;
}

QByteArray FileDigest( const QString &path )
{
  // A file that can't be opened gives an empty array, not a test failure.
  QFile file( path );
  return file.open( QIODevice::ReadOnly ) ? QCryptographicHash::hash( file.readAll(), QCryptographicHash::Sha256 ) : QByteArray();
}
} // namespace

TEST( UserDatabase, LoginsCompareNamesExactlyAndPasswordsAsStored )
{
  QTemporaryDir dir;
  // Doubled quotes are SQL escapes: 'x'' OR ''1''=''1' is stored as the name x' OR '1'='1, so a
  // login with that text must find it as plain data.
  const QString path = MakeDatabase( dir, "auth_user.sqlite", R"sql(
    CREATE TABLE T_user (username TEXT, password TEXT, displayname TEXT, memo TEXT);
    INSERT INTO T_user (username, password, displayname) VALUES
      ('taro', 'secret', 'Taro'),
      ('hanako', '$6$saltstring$svn8UoSVapNtMuq1ukKS4tPQd8iKwSMHWjl/O817G3uBnIFNjnQJuesI68u4OTLiBFdcbYEdFCoEOfaS35inz1', '花子'),
      ('jiro', '$y$j9T$F5Jx5fExrKuPp53xLKQ..1$mPOKuIJ2MbssXRZyWqyinvAUdRxblIA5ys/eA4P4qSD', '次郎'),
      ('o''brien', 'pa ss"word', 'O''Brien'),
      ('x'' OR ''1''=''1', 'DROP TABLE T_user; --', 'Injector'),
      ('twin', 'same', 'First'),
      ('twin', 'same', 'Second'),
      ('pair', 'one', 'A'),
      ('pair', 'two', 'B'),
      ('spaced ', 'pw', 'Trailing'),
      ('Case', 'pw', 'Upper'),
      ('nopassword', NULL, 'None');
  )sql" );
  // Taken once the rows are in and before the first login, so any later difference comes from
  // CheckLogin.
  const QByteArray before = FileDigest( path );

  struct Case
  {
      QString name;
      QString password;
      int result;
      QString displayName;
  };
  // The two "pair" rows differ only in password, and "two" must give B, so a mismatch on the first
  // row can't end the check. Both "twin" rows match, and the first inserted supplies the display
  // name. A NULL password doesn't match an empty one.
  const Case cases[] = {
    { "taro", "secret", 1, "Taro" },
    { "taro", "wrong", -1, "" },
    { "nobody", "secret", -1, "" },
    { "", "", -1, "" },
    { "hanako", "Hello world!", 1, "花子" },
    { "hanako", "Hello world", -1, "" },
    { "jiro", "パス word'; DROP TABLE T_user; --", 1, "次郎" },
    { "jiro", "パス word", -1, "" },
    { "o'brien", "pa ss\"word", 1, "O'Brien" },
    { "o'brien", "pa ss", -1, "" },
    { "x' OR '1'='1", "' OR '1'='1", -1, "" },
    { "x' OR '1'='1", "DROP TABLE T_user; --", 1, "Injector" },
    { "' OR '1'='1' --", "anything", -1, "" },
    { "twin", "same", 1, "First" },
    { "pair", "two", 1, "B" },
    { "spaced", "pw", -1, "" },
    { "spaced ", "pw", 1, "Trailing" },
    { "case", "pw", -1, "" },
    { "nopassword", "", -1, "" },
  };
  for ( const Case &c : cases )
  {
    // Filled beforehand, so that a refused login has to clear it: the rows with -1 expect an empty
    // name.
    QString displayName = "left over";
    EXPECT_EQ( CheckLogin( path, c.name, c.password, displayName ), c.result ) << c.name.toStdString() << " / " << c.password.toStdString();
    EXPECT_EQ( displayName, c.displayName ) << c.name.toStdString();
  }
  EXPECT_EQ( FileDigest( path ), before ) << "a login never writes the database";
}

TEST( UserDatabase, DamagedDatabasesFailOrNameWhatIsMissing )
{
  QTemporaryDir dir;
  // Plain text under a database's name is expected to be an ordinary refusal, -1, not an AppError.
  QFile text( dir.filePath( "text.sqlite" ) );
  ASSERT_TRUE( text.open( QIODevice::WriteOnly ) );
  text.write( "username,password,displayname\ntaro,secret,Taro\n" );
  text.close();
  QFile empty( dir.filePath( "empty.sqlite" ) );
  ASSERT_TRUE( empty.open( QIODevice::WriteOnly ) );
  empty.close();

  struct Case
  {
      QString path;
      // Rows that expect an error carry 0 as a filler. If CheckLogin returns for one of them, the
      // isEmpty check in the loop reports the missing error.
      int result; // when no error is raised
      QString error;
  };
  // MakeDatabase runs while this array is being filled, so all the files exist before the first
  // login.
  const Case cases[] = {
    { dir.filePath( "missing.sqlite" ), -1, "" },
    { text.fileName(), -1, "" },
    // SQLite takes an empty file for an empty database
    { empty.fileName(), 0, "ユーザーデータベースに表 T_user がありません" },
    { MakeDatabase( dir, "other.sqlite", "CREATE TABLE users (username, password, displayname);" ), 0, "ユーザーデータベースに表 T_user がありません" },
    { MakeDatabase( dir, "nodisplay.sqlite", "CREATE TABLE T_user (username, password); INSERT INTO T_user VALUES ('taro', 'secret');" ), 0,
      "ユーザーデータベースの表 T_user に列 displayname がありません" },
    { MakeDatabase( dir, "bare.sqlite", "CREATE TABLE T_user (id INTEGER);" ), 0, "ユーザーデータベースの表 T_user に列 username, password, displayname がありません" },
  };
  for ( const Case &c : cases )
  {
    QString displayName;
    try
    {
      EXPECT_EQ( CheckLogin( c.path, "taro", "secret", displayName ), c.result ) << c.path.toStdString();
      EXPECT_TRUE( c.error.isEmpty() ) << c.path.toStdString() << ": no error raised";
    }
    catch ( const AppError &error )
    {
      EXPECT_EQ( error.message(), c.error ) << c.path.toStdString();
    }
  }
  // sqlite3_open would create a missing file, so a refused login alone doesn't prove that the
  // folder was left as it was.
  EXPECT_FALSE( QFile::exists( dir.filePath( "missing.sqlite" ) ) ) << "a login creates no file";
}
