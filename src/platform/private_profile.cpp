#include "private_profile.h"

#include "util/conversions.h"
#include "util/error.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace
{
constexpr int kMaxValueLength = 2047;

// Windows compares profile names without the case of Latin letters only.
bool SameName( const QString &a, const QString &b )
{
  if ( a.size() != b.size() )
    return false;
  for ( int i = 0; i < a.size(); ++i )
  {
    QChar x = a.at( i );
    QChar y = b.at( i );
    if ( x.unicode() < 128 )
      x = x.toLower();
    if ( y.unicode() < 128 )
      y = y.toLower();
    if ( x != y )
      return false;
  }
  return true;
}

bool IsBlank( QChar c )
{
  return c == QLatin1Char( ' ' ) || c == QLatin1Char( '\t' );
}

QString TrimBlanks( const QString &text )
{
  int begin = 0;
  int end = text.size();
  while ( begin < end && IsBlank( text.at( begin ) ) )
    ++begin;
  while ( end > begin && IsBlank( text.at( end - 1 ) ) )
    --end;
  return text.mid( begin, end - begin );
}

// "[name]" gives name; anything else an empty text.
QString SectionName( const QString &line )
{
  const QString trimmed = TrimBlanks( line );
  if ( !trimmed.startsWith( QLatin1Char( '[' ) ) )
    return QString();
  const int close = trimmed.indexOf( QLatin1Char( ']' ) );
  return close > 0 ? TrimBlanks( trimmed.mid( 1, close - 1 ) ) : QString();
}

bool IsSectionLine( const QString &line )
{
  return TrimBlanks( line ).startsWith( QLatin1Char( '[' ) );
}

// The key of a "key=value" line; empty for comments and other lines.
QString KeyName( const QString &line )
{
  const QString trimmed = TrimBlanks( line );
  if ( trimmed.startsWith( QLatin1Char( ';' ) ) || trimmed.startsWith( QLatin1Char( '[' ) ) )
    return QString();
  const int eq = trimmed.indexOf( QLatin1Char( '=' ) );
  return eq > 0 ? TrimBlanks( trimmed.left( eq ) ) : QString();
}
} // namespace

void WriteFileAtomically( const QString &path, const QByteArray &bytes, const std::function<void()> &midWrite )
{
  const auto failure = [&path]( const QString &reason ) {
    return AppError( QStringLiteral( "設定ファイルに書き込めません: %1\n%2" ).arg( QFileInfo( path ).absoluteFilePath(), reason ) );
  };
  QSaveFile file( path );
  file.setDirectWriteFallback( false );
  if ( !file.open( QIODevice::WriteOnly ) )
    throw failure( file.errorString() );
  const int half = bytes.size() / 2;
  if ( file.write( bytes.constData(), half ) != half )
  {
    file.cancelWriting();
    throw failure( file.errorString() );
  }
  if ( midWrite )
  {
    try
    {
      midWrite();
    }
    catch ( ... )
    {
      file.cancelWriting();
      throw;
    }
  }
  if ( file.write( bytes.constData() + half, bytes.size() - half ) != bytes.size() - half || !file.commit() )
  {
    file.cancelWriting();
    throw failure( file.errorString() );
  }
}

PrivateProfile::PrivateProfile( const QString &path )
  : mPath( path )
{
  QFile file( path );
  if ( !file.open( QIODevice::ReadOnly ) )
    return;
  const QString text = DecodeText( file.readAll(), &mEncoding );
  if ( text.isEmpty() )
    return;
  mNewline = text.contains( QLatin1String( "\r\n" ) ) || !text.contains( QLatin1Char( '\n' ) ) ? QStringLiteral( "\r\n" ) : QStringLiteral( "\n" );
  mEndsWithNewline = text.endsWith( QLatin1Char( '\n' ) );
  mLines = text.split( mNewline );
  if ( mEndsWithNewline )
    mLines.removeLast();
}

int PrivateProfile::FindSection( const QString &section ) const
{
  for ( int i = 0; i < mLines.size(); ++i )
  {
    if ( IsSectionLine( mLines.at( i ) ) && SameName( SectionName( mLines.at( i ) ), section ) )
      return i;
  }
  return -1;
}

int PrivateProfile::FindKey( int sectionLine, const QString &key ) const
{
  for ( int i = sectionLine + 1; i < mLines.size() && !IsSectionLine( mLines.at( i ) ); ++i )
  {
    if ( SameName( KeyName( mLines.at( i ) ), key ) )
      return i;
  }
  return -1;
}

bool PrivateProfile::HasKey( const QString &section, const QString &key ) const
{
  const int sectionLine = FindSection( section );
  return sectionLine >= 0 && FindKey( sectionLine, key ) >= 0;
}

QString PrivateProfile::ReadString( const QString &section, const QString &key, const QString &defaultValue ) const
{
  const int sectionLine = FindSection( section );
  const int keyLine = sectionLine < 0 ? -1 : FindKey( sectionLine, key );
  if ( keyLine < 0 )
    return defaultValue.left( kMaxValueLength );
  const QString &line = mLines.at( keyLine );
  QString value = TrimBlanks( line.mid( line.indexOf( QLatin1Char( '=' ) ) + 1 ) );
  if ( value.size() >= 2 && ( value.front() == QLatin1Char( '"' ) || value.front() == QLatin1Char( '\'' ) ) && value.back() == value.front() )
    value = value.mid( 1, value.size() - 2 );
  return value.left( kMaxValueLength );
}

int PrivateProfile::ReadInteger( const QString &section, const QString &key, int defaultValue ) const
{
  return ParseWholeNumber( ReadString( section, key, QString() ) ).value_or( defaultValue );
}

bool PrivateProfile::ReadBool( const QString &section, const QString &key, bool defaultValue ) const
{
  return ReadInteger( section, key, defaultValue ? 1 : 0 ) != 0;
}

void PrivateProfile::WriteString( const QString &section, const QString &key, const QString &value )
{
  const QString line = key + QLatin1Char( '=' ) + value;
  int sectionLine = FindSection( section );
  if ( sectionLine < 0 )
  {
    // a blank line before a new section, unless the file is empty or already ends blank
    if ( !mLines.isEmpty() && !TrimBlanks( mLines.last() ).isEmpty() )
      mLines.append( QString() );
    mLines.append( QLatin1Char( '[' ) + section + QLatin1Char( ']' ) );
    mLines.append( line );
    return;
  }
  const int keyLine = FindKey( sectionLine, key );
  if ( keyLine >= 0 )
  {
    mLines[keyLine] = line;
    return;
  }
  // after the last non-blank line of the section
  int insertAt = sectionLine + 1;
  for ( int i = sectionLine + 1; i < mLines.size() && !IsSectionLine( mLines.at( i ) ); ++i )
  {
    if ( !TrimBlanks( mLines.at( i ) ).isEmpty() )
      insertAt = i + 1;
  }
  mLines.insert( insertAt, line );
}

void PrivateProfile::WriteInteger( const QString &section, const QString &key, int value )
{
  WriteString( section, key, QString::number( value ) );
}

void PrivateProfile::WriteBool( const QString &section, const QString &key, bool value )
{
  WriteString( section, key, value ? QStringLiteral( "1" ) : QStringLiteral( "0" ) );
}

void PrivateProfile::Save( const std::function<void()> &midWrite ) const
{
  QString text = mLines.join( mNewline );
  if ( mEndsWithNewline && !mLines.isEmpty() )
    text += mNewline;
  WriteFileAtomically( mPath, EncodeText( text, mEncoding ), midWrite );
}
