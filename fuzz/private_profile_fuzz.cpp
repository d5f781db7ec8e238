// The settings store: any bytes as a settings file. Reading, saving without a change,
// writing the values just read, and writing new values must all keep what the file
// says: a save that changes a value another reading gives is a finding.

#include "fuzz_support.h"

#include "platform/private_profile.h"
#include "platform/text_encoding.h"

#include <QFile>
#include <QVector>
#include <utility>

namespace
{
const QString kMissing = QStringLiteral( "\x01(missing)" );
constexpr int kMaxPairs = 200;

QByteArray ReadBack( const QString &path )
{
  QFile file( path );
  return file.open( QIODevice::ReadOnly ) ? file.readAll() : QByteArray();
}

// Section and key names as a reader of INI files sees them, each key with the section
// it stands in, plus names that are absent.
QVector<std::pair<QString, QString>> NamesIn( const QByteArray &bytes )
{
  QVector<std::pair<QString, QString>> pairs;
  QString section;
  bool inSection = false;
  for ( QString line : DecodeText( bytes ).split( QLatin1Char( '\n' ) ) )
  {
    if ( pairs.size() >= kMaxPairs )
      break;
    line = line.trimmed();
    if ( line.startsWith( QLatin1Char( '[' ) ) )
    {
      const int close = line.indexOf( QLatin1Char( ']' ) );
      section = close > 0 ? line.mid( 1, close - 1 ).trimmed() : QString();
      inSection = true;
      pairs.append( { section, QStringLiteral( "absent key" ) } );
      continue;
    }
    const int eq = line.indexOf( QLatin1Char( '=' ) );
    if ( inSection && eq > 0 && !line.startsWith( QLatin1Char( ';' ) ) )
      pairs.append( { section, line.left( eq ).trimmed() } );
  }
  if ( !pairs.isEmpty() )
    pairs.append( { QStringLiteral( "absent section" ), pairs.first().second } );
  return pairs;
}

// A value that reads back as written: no blanks around it, no enclosing quotes, no
// line break, not cut at the length limit.
bool ReadsBackAsWritten( const QString &value )
{
  if ( value == kMissing || value.size() >= 2047 || value.contains( QLatin1Char( '\n' ) ) || value.contains( QLatin1Char( '\r' ) ) )
    return false;
  if ( !value.isEmpty() && ( value.front() == QLatin1Char( ' ' ) || value.front() == QLatin1Char( '\t' ) || value.back() == QLatin1Char( ' ' ) ||
                             value.back() == QLatin1Char( '\t' ) ) )
    return false;
  const bool quoted = value.size() >= 2 && ( value.front() == QLatin1Char( '"' ) || value.front() == QLatin1Char( '\'' ) ) && value.back() == value.front();
  return !quoted;
}

// Names match without the case of Latin letters only, as in the store.
bool SameName( const QString &a, const QString &b )
{
  const auto fold = []( QString text ) {
    for ( QChar &c : text )
    {
      if ( c.unicode() < 128 )
        c = c.toLower();
    }
    return text;
  };
  return fold( a ) == fold( b );
}

QVector<QString> ValuesOf( const PrivateProfile &file, const QVector<std::pair<QString, QString>> &pairs )
{
  QVector<QString> values;
  for ( const auto &[section, key] : pairs )
    values.append( file.ReadString( section, key, kMissing ) );
  return values;
}
} // namespace

extern "C" int LLVMFuzzerInitialize( int *, char *** )
{
  QuietQtMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t *data, size_t size )
{
  const QString path = ScratchPath( QStringLiteral( "orvanta_sync.ini" ) );
  WriteScratch( path, data, size );
  const QByteArray original( reinterpret_cast<const char *>( data ), static_cast<int>( size ) );
  const QVector<std::pair<QString, QString>> pairs = NamesIn( original );

  PrivateProfile file( path );
  QVector<QString> expected = ValuesOf( file, pairs );
  for ( const auto &[section, key] : pairs )
    file.ReadInteger( section, key, 7 );

  // a save without a write, and writes of the values as read, change no byte
  file.Save();
  FUZZ_CHECK( ReadBack( path ) == original, "a save without a change rewrote the file" );
  for ( int i = 0; i < pairs.size(); ++i )
  {
    if ( ReadsBackAsWritten( expected.at( i ) ) )
      file.WriteString( pairs.at( i ).first, pairs.at( i ).second, expected.at( i ) );
  }
  file.Save();
  FUZZ_CHECK( ReadBack( path ) == original, "writing the values as read rewrote the file" );

  // new values: one key changed, one added with a text Shift-JIS lacks, one new section
  QVector<std::pair<QString, QString>> written;
  QVector<QString> writtenValues;
  for ( const auto &pair : pairs )
  {
    // the first key of the file, so a line is replaced
    if ( pair.second != QLatin1String( "absent key" ) && pair.first != QLatin1String( "absent section" ) )
    {
      written.append( pair );
      writtenValues.append( QStringLiteral( "変更 1" ) );
      break;
    }
  }
  if ( !pairs.isEmpty() )
  {
    written.append( { pairs.first().first, QStringLiteral( "新しいキー" ) } );
    // a Shift-JIS file takes the first as UTF-16, the second as it is
    writtenValues.append( size % 2 ? QStringLiteral( "値 𠮷" ) : QStringLiteral( "値 2" ) );
  }
  written.append( { QStringLiteral( "新しい節" ), QStringLiteral( "キー" ) } );
  writtenValues.append( QStringLiteral( "-20" ) );
  for ( int i = 0; i < written.size(); ++i )
  {
    file.WriteString( written.at( i ).first, written.at( i ).second, writtenValues.at( i ) );
    for ( int j = 0; j < pairs.size(); ++j )
    {
      if ( SameName( pairs.at( j ).first, written.at( i ).first ) && SameName( pairs.at( j ).second, written.at( i ).second ) )
        expected[j] = writtenValues.at( i );
    }
  }
  FUZZ_CHECK( ValuesOf( file, pairs ) == expected, "a write changed another value in memory" );
  file.Save();

  const PrivateProfile reread( path );
  const QVector<QString> after = ValuesOf( reread, pairs );
  for ( int j = 0; j < pairs.size(); ++j )
  {
    if ( after.at( j ) != expected.at( j ) )
    {
      std::fprintf( stderr, "[%s] %s: was \"%s\", read back \"%s\" (encoding %d, now %d)\n", qPrintable( pairs.at( j ).first ),
                    qPrintable( pairs.at( j ).second ), qPrintable( expected.at( j ).toUtf8().toHex() ), qPrintable( after.at( j ).toUtf8().toHex() ),
                    static_cast<int>( file.Encoding() ), static_cast<int>( reread.Encoding() ) );
      FUZZ_CHECK( false, "a value read back after the save differs" );
    }
  }
  for ( int i = 0; i < written.size(); ++i )
  {
    // a later write to the same key wins
    bool overwritten = false;
    for ( int k = i + 1; k < written.size(); ++k )
      overwritten = overwritten || ( SameName( written.at( k ).first, written.at( i ).first ) && SameName( written.at( k ).second, written.at( i ).second ) );
    if ( overwritten )
      continue;
    const QString value = reread.ReadString( written.at( i ).first, written.at( i ).second, kMissing );
    if ( value != writtenValues.at( i ) )
    {
      std::fprintf( stderr, "[%s] %s: wrote \"%s\", read back \"%s\"\n", qPrintable( written.at( i ).first ), qPrintable( written.at( i ).second ),
                    qPrintable( writtenValues.at( i ) ), qPrintable( value ) );
      FUZZ_CHECK( false, "a written value did not read back" );
    }
  }
  return 0;
}
