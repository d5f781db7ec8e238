/*
 * Checks logins against table T_user of an SQLite file and adds or changes its users. CheckLogin
 * opens the file read only through ConnectUserDatabase, checks the table's shape and then tries
 * the password against the rows of that name. AddUser opens a writable connection of its own and
 * works in one transaction. A failed open for reading is reported as -1, while an error inside a
 * Statement is raised as AppError.
 */
#include "user_database.h"

#include "password_check.h"
#include "util/error.h"

#include <QStringList>
#include <memory>
#include <sqlite3.h>

namespace
{
// How long a statement waits for another connection's lock before it fails.
constexpr int kBusyTimeoutMs = 2000;

// A prepared statement that finalises itself.
class Statement
{
  public:
    Statement( sqlite3 *database, const char *sql )
      : mDatabase( database )
    {
      // The destructor does not run when a constructor throws, but a failed prepare leaves
      // mStatement null, so nothing is left to finalise.
      if ( sqlite3_prepare_v2( database, sql, -1, &mStatement, nullptr ) != SQLITE_OK )
        Fail();
    }
    ~Statement() { sqlite3_finalize( mStatement ); }
    Statement( const Statement & ) = delete;
    Statement &operator=( const Statement & ) = delete;

    void Bind( int index, const QByteArray &text )
    {
      // SQLITE_TRANSIENT makes SQLite copy the bytes; callers pass temporaries that are gone
      // before Step. Parameters count from 1, the columns of Text from 0.
      if ( sqlite3_bind_text( mStatement, index, text.constData(), text.size(), SQLITE_TRANSIENT ) != SQLITE_OK )
        Fail();
    }
    //! True while there is a row; raises on an error.
    bool Step()
    {
      const int result = sqlite3_step( mStatement );
      if ( result != SQLITE_ROW && result != SQLITE_DONE )
        Fail();
      return result == SQLITE_ROW;
    }
    QByteArray Text( int column ) const
    {
      const auto *text = reinterpret_cast<const char *>( sqlite3_column_text( mStatement, column ) );
      // SQLite's buffer lasts only until the next step or the finalising, so the text is copied
      // out. NULL becomes an empty array; IsNull tells the two apart.
      return text ? QByteArray( text, sqlite3_column_bytes( mStatement, column ) ) : QByteArray();
    }
    bool IsNull( int column ) const { return sqlite3_column_type( mStatement, column ) == SQLITE_NULL; }

  private:
    [[noreturn]] void Fail() const
    {
      throw AppError( QStringLiteral( "ユーザーデータベースでエラーが発生しました: %1" ).arg( QString::fromUtf8( sqlite3_errmsg( mDatabase ) ) ) );
    }

    sqlite3 *mDatabase;
    sqlite3_stmt *mStatement = nullptr;
};

void Execute( sqlite3 *database, const char *sql )
{
  // Only the first statement in sql is compiled, so pass one at a time.
  Statement statement( database, sql );
  while ( statement.Step() )
  {
  }
}

// A missing table or column gets a message that names it, not the engine's words.
void RequireUserTable( sqlite3 *database )
{
  QStringList columns;
  Statement info( database, "SELECT name FROM pragma_table_info('T_user')" );
  // SQLite ignores case in column names, so they are compared in lower case.
  while ( info.Step() )
    columns << QString::fromUtf8( info.Text( 0 ) ).toLower();
  if ( columns.isEmpty() )
    throw AppError( QStringLiteral( "ユーザーデータベースに表 T_user がありません" ) );
  QStringList missing;
  for ( const char *name : { "username", "password", "displayname" } )
  {
    if ( !columns.contains( QString::fromLatin1( name ) ) )
      missing << QString::fromLatin1( name );
  }
  if ( !missing.isEmpty() )
    throw AppError( QStringLiteral( "ユーザーデータベースの表 T_user に列 %1 がありません" ).arg( missing.join( QStringLiteral( ", " ) ) ) );
}

// Makes a failed login by an unknown name cost as long as one by a known name.
void SpendOneVerification( const QByteArray &typed )
{
  // Hashed at the first unknown name and then kept. The result of the comparison is dropped
  // because only the time it takes matters.
  static const QByteArray decoy = HashPassword( QByteArrayLiteral( "decoy" ) );
  PasswordMatches( decoy, typed );
}
} // namespace

void UserDatabaseConnection::Close()
{
  // SQLite accepts a null handle here, so closing twice or before any open does nothing.
  sqlite3_close_v2( mDatabase );
  mDatabase = nullptr;
}

int ConnectUserDatabase( UserDatabaseConnection &connection, const QString &databasePath )
{
  connection.Close();
  sqlite3 *database = nullptr;
  if ( sqlite3_open_v2( databasePath.toUtf8().constData(), &database, SQLITE_OPEN_READONLY, nullptr ) != SQLITE_OK )
  {
    // A failed open can still hand back a handle, which has to be closed.
    sqlite3_close_v2( database );
    return -1;
  }
  sqlite3_busy_timeout( database, kBusyTimeoutMs );
  // SQLite reads the file only at the first statement: a file that is no database
  // shows here, as a failed open
  if ( sqlite3_exec( database, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr ) != SQLITE_OK )
  {
    sqlite3_close_v2( database );
    return -1;
  }
  // Handed over only after the test read, so a failed call leaves the connection closed.
  connection.mDatabase = database;
  return 0;
}

bool UserDatabaseReadable( const QString &databasePath )
{
  UserDatabaseConnection connection;
  return ConnectUserDatabase( connection, databasePath ) == 0;
}

int CheckLogin( const QString &databasePath, const QString &userName, const QString &password, QString &displayName )
{
  // Cleared first, so a failed login never leaves an earlier name behind.
  displayName.clear();
  UserDatabaseConnection connection;
  if ( ConnectUserDatabase( connection, databasePath ) != 0 )
    return -1;
  RequireUserTable( connection.Handle() );

  const QByteArray typed = password.toUtf8();
  // Declared after connection and so destroyed before it: the statement is finalised before the
  // database closes.
  Statement query( connection.Handle(), "SELECT displayname, password FROM T_user WHERE username = ?1" );
  query.Bind( 1, userName.toUtf8() );
  bool knownName = false;
  // The table that AddUser creates does not make user names unique, so the rows are tried in turn
  // until one matches.
  while ( query.Step() )
  {
    knownName = true;
    // a NULL password matches nothing, not even an empty one
    if ( !query.IsNull( 1 ) && PasswordMatches( query.Text( 1 ), typed ) )
    {
      displayName = QString::fromUtf8( query.Text( 0 ) );
      return 1;
    }
  }
  if ( !knownName )
    SpendOneVerification( typed );
  return -1;
}

void AddUser( const QString &databasePath, const QString &userName, const QString &displayName, const QByteArray &password )
{
  // Hashed before the transaction, so the write lock is not held meanwhile.
  const QByteArray hash = HashPassword( password );
  sqlite3 *database = nullptr;
  const int opened = sqlite3_open_v2( databasePath.toUtf8().constData(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr );
  // Set up before the check, so the handle is closed on failure too, after its message has been
  // read.
  const std::unique_ptr<sqlite3, int ( * )( sqlite3 * )> closer( database, &sqlite3_close_v2 );
  if ( opened != SQLITE_OK )
    throw AppError( QStringLiteral( "ユーザーデータベースを開けません: %1" ).arg( QString::fromUtf8( sqlite3_errmsg( database ) ) ) );
  sqlite3_busy_timeout( database, kBusyTimeoutMs );

  // Takes the write lock at once, so no other writer can add the same name between the UPDATE and
  // the INSERT.
  Execute( database, "BEGIN IMMEDIATE" );
  try
  {
    Execute( database, "CREATE TABLE IF NOT EXISTS T_user (username TEXT NOT NULL, password TEXT NOT NULL, displayname TEXT NOT NULL DEFAULT '')" );
    // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so its columns still need
    // checking.
    RequireUserTable( database );
    Statement update( database, "UPDATE T_user SET password = ?2, displayname = ?3 WHERE username = ?1" );
    update.Bind( 1, userName.toUtf8() );
    update.Bind( 2, hash );
    update.Bind( 3, displayName.toUtf8() );
    update.Step();
    // Counts the rows the UPDATE matched, even if their values stay the same: two rows of the name
    // give 2 and no insert, an unknown name gives 0.
    if ( sqlite3_changes( database ) == 0 )
    {
      Statement insert( database, "INSERT INTO T_user (username, password, displayname) VALUES (?1, ?2, ?3)" );
      insert.Bind( 1, userName.toUtf8() );
      insert.Bind( 2, hash );
      insert.Bind( 3, displayName.toUtf8() );
      insert.Step();
    }
    Execute( database, "COMMIT" );
  }
  catch ( ... )
  {
    // Called directly because Execute could throw here and replace the error being passed on.
    sqlite3_exec( database, "ROLLBACK", nullptr, nullptr, nullptr );
    throw;
  }
}
