/*
 * Registers one user in a database from the command line, with the password read from standard
 * input and not from the arguments. Prompts and messages go to stderr. The exit code is 2 for a
 * wrong argument count, 1 for a refused password or an AppError from AddUser, and 0 on success.
 */
#include "add_user_command.h"

#include "user_database.h"
#include "util/error.h"

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace
{
void Say( const QString &text )
{
  std::fprintf( stderr, "%s\n", text.toLocal8Bit().constData() );
}

// One line of standard input without its line end; echo is off while a terminal types.
QByteArray ReadSecretLine( const char *prompt )
{
  const bool terminal = isatty( STDIN_FILENO );
  termios saved {};
  if ( terminal )
  {
    std::fprintf( stderr, "%s", prompt );
    std::fflush( stderr );
    tcgetattr( STDIN_FILENO, &saved );
    // The untouched copy in saved is what restores the terminal after the line is read.
    termios silent = saved;
    silent.c_lflag &= ~static_cast<tcflag_t>( ECHO );
    tcsetattr( STDIN_FILENO, TCSAFLUSH, &silent );
  }
  std::string line;
  std::getline( std::cin, line );
  if ( terminal )
  {
    tcsetattr( STDIN_FILENO, TCSAFLUSH, &saved );
    // With echo off the typed Enter does not show, so the line is ended here.
    std::fprintf( stderr, "\n" );
  }
  // getline removes only the line feed; piped text with CRLF ends still carries the carriage
  // return.
  if ( !line.empty() && line.back() == '\r' )
    line.pop_back();
  // The byte array copies the characters, so clearing line afterwards leaves secret intact.
  QByteArray secret( line.data(), static_cast<int>( line.size() ) );
  std::fill( line.begin(), line.end(), '\0' );
  return secret;
}
} // namespace

int RunAddUserCommand( int argc, char **argv )
{
  // argv starts at the database here, not at a program name.
  if ( argc != 3 )
  {
    Say( QStringLiteral( "使い方: orvanta-sync --add-user DB NAME DISPLAYNAME" ) );
    return 2;
  }
  const QString database = QString::fromLocal8Bit( argv[0] );
  const QString name = QString::fromLocal8Bit( argv[1] );
  const QString displayName = QString::fromLocal8Bit( argv[2] );
  QByteArray password = ReadSecretLine( "パスワード: " );
  // Only a terminal is asked twice; piped input supplies the password once.
  if ( isatty( STDIN_FILENO ) && ReadSecretLine( "パスワード（確認）: " ) != password )
  {
    Say( QStringLiteral( "パスワードが一致しません" ) );
    return 1;
  }
  // End of input also arrives here as an empty password.
  if ( password.isEmpty() )
  {
    Say( QStringLiteral( "空のパスワードは登録できません" ) );
    return 1;
  }
  try
  {
    AddUser( database, name, displayName, password );
  }
  catch ( const AppError &error )
  {
    password.fill( '\0' );
    Say( error.message() );
    return 1;
  }
  password.fill( '\0' );
  Say( QStringLiteral( "ユーザー %1 を登録しました" ).arg( name ) );
  return 0;
}
