/*
 * Holds an INI file in memory as a list of lines, each with its raw bytes, decoded text and own
 * line end. The constructor does the reading, lookups scan the list from the top, and the write
 * methods change lines in memory until Save joins the bytes and hands them to WriteFileAtomically.
 * One encoding covers the whole list, so a text it cannot hold converts the lines together before
 * the new line goes in.
 */
#include "private_profile.h"
#include "file_errors.h"

#include "util/conversions.h"
#include "util/error.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstring>
#include <utility>

namespace
{
constexpr int kMaxValueLength = 2047;

// Windows compares profile names without the case of Latin letters only.
bool SameName( const QString &a, const QString &b )
{
  // Lower-casing a Latin letter keeps its length, so names of unequal length cannot match.
  if ( a.size() != b.size() )
    return false;
  for ( int i = 0; i < a.size(); ++i )
  {
    QChar x = a.at( i );
    QChar y = b.at( i );
    // Only code units below 128 are folded: "KEY" matches "key", while "Ä" and "ä" stay different.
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
  // end is exclusive. For " a " begin stops at 1 and end at 2, which leaves "a"; a text of blanks
  // alone ends with begin equal to end and gives an empty text.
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
  // The first closing bracket ends the name and what follows it is ignored; "[ab" without one
  // gives an empty name.
  const int close = trimmed.indexOf( QLatin1Char( ']' ) );
  return close > 0 ? TrimBlanks( trimmed.mid( 1, close - 1 ) ) : QString();
}

// A "[" alone is enough, so a header that is never closed still ends the section before it.
bool IsSectionLine( const QString &line )
{
  return TrimBlanks( line ).startsWith( QLatin1Char( '[' ) );
}

// The value of a "key=value" line, without blanks around it and one pair of quotes.
QString LineValue( const QString &line )
{
  // The first "=" divides the line, so "a=b=c" has the value "b=c". Blanks go before the quotes
  // do, which keeps blanks inside the quotes.
  QString value = TrimBlanks( line.mid( line.indexOf( QLatin1Char( '=' ) ) + 1 ) );
  // The length check keeps a single quote character from being taken as its own pair.
  if ( value.size() >= 2 && ( value.front() == QLatin1Char( '"' ) || value.front() == QLatin1Char( '\'' ) ) && value.back() == value.front() )
    value = value.mid( 1, value.size() - 2 );
  return value;
}

// The key of a "key=value" line; empty for comments and other lines.
QString KeyName( const QString &line )
{
  const QString trimmed = TrimBlanks( line );
  if ( trimmed.startsWith( QLatin1Char( ';' ) ) || trimmed.startsWith( QLatin1Char( '[' ) ) )
    return QString();
  const int eq = trimmed.indexOf( QLatin1Char( '=' ) );
  // A line that begins with "=" has no key, hence greater than 0.
  return eq > 0 ? TrimBlanks( trimmed.left( eq ) ) : QString();
}
} // namespace

void WriteFileAtomically( const QString &path, const QByteArray &bytes, const std::function<void()> &midWrite )
{
  QSaveFile file( path );
  const auto failure = [&path, &file]() {
    return AppError( QStringLiteral( "設定ファイルに書き込めません: %1\n%2" ).arg( QFileInfo( path ).absoluteFilePath(), FileFailureReason( file, path, true ) ) );
  };
  // Must be set before open, where QSaveFile chooses between the temporary file and the file
  // itself.
  file.setDirectWriteFallback( true );
  if ( !file.open( QIODevice::WriteOnly ) )
    throw failure();
  // Five bytes are written as 2 and 3; for an empty array both writes are of 0 bytes and the
  // commit leaves an empty file.
  const int half = bytes.size() / 2;
  if ( file.write( bytes.constData(), half ) != half )
  {
    // Built before cancelling, while file still carries the error of the failed write.
    const AppError error = failure();
    file.cancelWriting();
    throw error;
  }
  if ( midWrite )
  {
    try
    {
      midWrite();
    }
    catch ( ... )
    {
      // Without this the half-written content could not be told from a finished one; the exception
      // itself goes on to the caller unchanged.
      file.cancelWriting();
      throw;
    }
  }
  // The commit, which replaces the old file, is reached only when the second half was written in
  // full.
  if ( file.write( bytes.constData() + half, bytes.size() - half ) != bytes.size() - half || !file.commit() )
  {
    const AppError error = failure();
    file.cancelWriting();
    throw error;
  }
}

PrivateProfile::PrivateProfile( const QString &path )
  : mPath( path )
{
  QFile file( path );
  // A file that cannot be opened leaves no lines and the members' initial values: UTF-8 and CR LF.
  if ( !file.open( QIODevice::ReadOnly ) )
    return;
  const QByteArray bytes = file.readAll();
  mEncoding = DetectEncoding( bytes );
  // split on line feeds in whole code units, so no line end is found inside a character
  const QByteArray lineFeed = EncodeBytes( QStringLiteral( "\n" ), mEncoding );
  const QByteArray carriageReturn = EncodeBytes( QStringLiteral( "\r" ), mEncoding );
  const int unit = lineFeed.size();
  const auto unitAt = [&bytes, unit]( int at, const QByteArray &wanted ) { return memcmp( bytes.constData() + at, wanted.constData(), unit ) == 0; };
  bool anyLineFeed = false;
  bool anyCrLf = false;
  // The mark is kept out of the first line's text, or a section header there would not be
  // recognised; Save puts it back.
  int begin = ByteOrderMark( mEncoding ).size();
  while ( begin < bytes.size() )
  {
    int end = begin;
    while ( end + unit <= bytes.size() && !unitAt( end, lineFeed ) )
      end += unit;
    Line line;
    // No line feed is left, so the rest is the last line and its ending stays empty, which Save
    // reproduces.
    if ( end + unit > bytes.size() )
    {
      line.bytes = bytes.mid( begin );
      begin = bytes.size();
    }
    else
    {
      anyLineFeed = true;
      // The comparison with begin comes first: for an empty line at the start of the file end -
      // unit would lie before the buffer. For "a\r\nb" in UTF-8 end is 2, the line is "a" and the
      // next begins at 3.
      const bool crLf = end - unit >= begin && unitAt( end - unit, carriageReturn );
      anyCrLf = anyCrLf || crLf;
      line.ending = crLf ? QStringLiteral( "\r\n" ) : QStringLiteral( "\n" );
      line.bytes = bytes.mid( begin, ( crLf ? end - unit : end ) - begin );
      begin = end + unit;
    }
    line.text = DecodeBytes( line.bytes, mEncoding );
    mLines.append( line );
  }
  // One CR LF anywhere decides for CR LF, as does a file without line feeds; only a file with
  // nothing but bare line feeds gets "\n".
  mNewline = anyCrLf || !anyLineFeed ? QStringLiteral( "\r\n" ) : QStringLiteral( "\n" );
}

// Returns the first match, so a second section of the same name is not seen. IsSectionLine is
// asked first because SectionName is empty for ordinary lines too.
int PrivateProfile::FindSection( const QString &section ) const
{
  for ( int i = 0; i < mLines.size(); ++i )
  {
    if ( IsSectionLine( mLines.at( i ).text ) && SameName( SectionName( mLines.at( i ).text ), section ) )
      return i;
  }
  return -1;
}

// The search ends at the next header, and the first of duplicate keys wins.
int PrivateProfile::FindKey( int sectionLine, const QString &key ) const
{
  for ( int i = sectionLine + 1; i < mLines.size() && !IsSectionLine( mLines.at( i ).text ); ++i )
  {
    if ( SameName( KeyName( mLines.at( i ).text ), key ) )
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
  // A key that is present with nothing after "=" gives an empty text, not the default.
  if ( keyLine < 0 )
    return defaultValue.left( kMaxValueLength );
  return LineValue( mLines.at( keyLine ).text ).left( kMaxValueLength );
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
    const QString header = QLatin1Char( '[' ) + section + QLatin1Char( ']' );
    // Header and line are tested together before either is inserted, since InsertLine encodes with
    // whatever mEncoding is by then.
    AdoptEncodingFor( header + line );
    // a blank line before a new section, unless the file is empty or already ends blank
    if ( !mLines.isEmpty() && !TrimBlanks( mLines.last().text ).isEmpty() )
      InsertLine( mLines.size(), QString() );
    InsertLine( mLines.size(), header );
    InsertLine( mLines.size(), line );
    return;
  }
  const int keyLine = FindKey( sectionLine, key );
  // Both sides pass through LineValue, so a stored key = "5" is left alone when 5 is written.
  if ( keyLine >= 0 )
  {
    // a value longer than a read returns is kept whole when the program writes back
    // what it read
    if ( LineValue( mLines.at( keyLine ).text ).left( kMaxValueLength ) != LineValue( line ) )
    {
      AdoptEncodingFor( line );
      ReplaceLine( keyLine, line );
    }
    return;
  }
  // after the last non-blank line of the section
  int insertAt = sectionLine + 1;
  // With the header at 3, a key at 4, a blank at 5 and the next header at 6, insertAt becomes 5
  // and the blank still separates the sections. An empty section takes the key right after its
  // header.
  for ( int i = sectionLine + 1; i < mLines.size() && !IsSectionLine( mLines.at( i ).text ); ++i )
  {
    if ( !TrimBlanks( mLines.at( i ).text ).isEmpty() )
      insertAt = i + 1;
  }
  AdoptEncodingFor( line );
  InsertLine( insertAt, line );
}

void PrivateProfile::AdoptEncodingFor( const QString &text )
{
  if ( CanEncode( text, mEncoding ) )
    return;
  // never a "?" in place of a character; the Windows program reads UTF-16 LE as well
  mEncoding = TextEncoding::Utf16LE;
  // Save writes one mark and one encoding for the file, so lines already held must change with it.
  for ( Line &line : mLines )
    line.bytes = EncodeBytes( line.text, mEncoding );
}

// The line keeps its ending; spacing, quotes and the spelling of the key become those of text.
void PrivateProfile::ReplaceLine( int index, const QString &text )
{
  mLines[index].text = text;
  mLines[index].bytes = EncodeBytes( text, mEncoding );
}

void PrivateProfile::InsertLine( int index, const QString &text )
{
  Line line { EncodeBytes( text, mEncoding ), text, mNewline };
  // a file without end after its last line stays so
  if ( index == mLines.size() && !mLines.isEmpty() && mLines.last().ending.isEmpty() )
  {
    // The old last line receives the file's line end and the new one takes over the empty ending.
    std::swap( line.ending, mLines.last().ending );
    // half a code unit at the end of a cut UTF-16 file would shift every line after it
    Line &last = mLines.last();
    // Five bytes in UTF-16 leave a remainder of 1; encoding the decoded text again gives whole
    // units.
    if ( last.bytes.size() % EncodeBytes( QStringLiteral( "\n" ), mEncoding ).size() != 0 )
      last.bytes = EncodeBytes( last.text, mEncoding );
    // its own carriage return before a bare line feed would read as part of the line end
    if ( last.text.endsWith( QLatin1Char( '\r' ) ) )
      last.ending = QStringLiteral( "\r\n" );
  }
  mLines.insert( index, line );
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
  QByteArray bytes = ByteOrderMark( mEncoding );
  for ( const Line &line : mLines )
    bytes += line.bytes + EncodeBytes( line.ending, mEncoding );
  WriteFileAtomically( mPath, bytes, midWrite );
}
