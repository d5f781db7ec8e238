#pragma once

#include <QByteArray>
#include <QString>

struct sqlite3;

//! One connection to a user database; closes itself when it goes.
class UserDatabaseConnection
{
  public:
    UserDatabaseConnection() = default;
    ~UserDatabaseConnection() { Close(); }
    UserDatabaseConnection( const UserDatabaseConnection & ) = delete;
    UserDatabaseConnection &operator=( const UserDatabaseConnection & ) = delete;

    bool IsOpen() const { return mDatabase != nullptr; }
    sqlite3 *Handle() const { return mDatabase; }
    void Close();

  private:
    friend int ConnectUserDatabase( UserDatabaseConnection &connection, const QString &databasePath );
    sqlite3 *mDatabase = nullptr;
};

//! Opens the database file read only, closing what the connection held before. 0 on
//! success; -1 when the file is missing, unreadable or no SQLite database.
int ConnectUserDatabase( UserDatabaseConnection &connection, const QString &databasePath );

//! The file at databasePath opens as a database and can be read.
bool UserDatabaseReadable( const QString &databasePath );

//! Looks the user up in table T_user (username, password, displayname). 1 when a row
//! holds exactly this user name and its password matches (PasswordMatches), with the
//! display name of the first such row; -1 otherwise, also when the database cannot be
//! opened. Never writes the file. Raises AppError naming the table or column that a
//! readable database lacks, or when the database fails while it is read.
int CheckLogin( const QString &databasePath, const QString &userName, const QString &password, QString &displayName );

//! Gives the user a yescrypt hash of password and the display name: replaces the rows
//! of that user name, or adds one; a new file gets the table T_user. Raises AppError
//! when the file cannot be written or its table lacks a column.
void AddUser( const QString &databasePath, const QString &userName, const QString &displayName, const QByteArray &password );
