/*
 * Reads and writes a text block of name=value lines headed by a magic line, and separately cuts a
 * named section out of an ELF file. parse keeps the entries in their order, query and translations
 * look them up, and compose writes the form parse reads. ReadElfSection loads the whole file,
 * finds the table of section names through the header and returns the raw bytes of the first
 * section whose name matches.
 */
#include "version_block.h"

#include <QFile>
#include <QtEndian>
#include <cstring>

VersionBlock VersionBlock::parse( const QByteArray &bytes )
{
  VersionBlock block;
  // The text ends at the first NUL, so padding after it is ignored; without one all bytes count.
  const int nul = bytes.indexOf( '\0' );
  const QString text = QString::fromUtf8( nul < 0 ? bytes : bytes.left( nul ) );
  QStringList lines = text.split( QLatin1Char( '\n' ) );
  if ( lines.isEmpty() || lines.first().trimmed() != QLatin1String( kMagic ) )
    return block;
  lines.removeFirst();
  for ( const QString &line : qAsConst( lines ) )
  {
    // The first '=' splits the line, so A=b=c gives A and b=c. Lines without '=' or with nothing
    // before it are skipped, among them the empty one after the last newline.
    const int eq = line.indexOf( QLatin1Char( '=' ) );
    if ( eq <= 0 )
      continue;
    block.mEntries.append( { line.left( eq ), line.mid( eq + 1 ) } );
  }
  return block;
}

QString VersionBlock::query( const QString &subBlock ) const
{
  for ( const auto &entry : mEntries )
  {
    if ( entry.first == subBlock )
      return entry.second;
  }
  return QString();
}

QVector<quint32> VersionBlock::translations() const
{
  QVector<quint32> result;
  const QStringList words = query( QStringLiteral( "\\VarFileInfo\\Translation" ) ).split( QLatin1Char( ' ' ), Qt::SkipEmptyParts );
  for ( const QString &word : words )
  {
    bool ok = false;
    // Words that are not hex or exceed 32 bits are dropped: 1F 2x 30 gives 0x1F and 0x30.
    const uint value = word.toUInt( &ok, 16 );
    if ( ok )
      result.append( value );
  }
  return result;
}

QByteArray VersionBlock::compose( const QVector<std::pair<QString, QString>> &entries )
{
  QByteArray out( kMagic );
  out.append( '\n' );
  for ( const auto &entry : entries )
  {
    QString value = entry.second;
    // A newline would end the entry, so it turns into a space. Names go out as given and must be
    // non-empty and free of '=' and newlines to survive parse.
    value.replace( QLatin1Char( '\n' ), QLatin1Char( ' ' ) );
    out.append( ( entry.first + QLatin1Char( '=' ) + value ).toUtf8() );
    out.append( '\n' );
  }
  return out;
}

const QStringList &VersionFieldNames()
{
  static const QStringList names = {
    QStringLiteral( "Comments" ), QStringLiteral( "CompanyName" ), QStringLiteral( "FileDescription" ),
    QStringLiteral( "FileVersion" ), QStringLiteral( "InternalName" ), QStringLiteral( "LegalCopyright" ),
    QStringLiteral( "LegalTrademarks" ), QStringLiteral( "OriginalFilename" ), QStringLiteral( "PrivateBuild" ),
    QStringLiteral( "ProductName" ), QStringLiteral( "ProductVersion" ), QStringLiteral( "SpecialBuild" ),
  };
  return names;
}

namespace
{
// ELF header and section header fields, read by offset so that 32- and 64-bit and
// both byte orders share one reader.
struct ElfReader
{
    QByteArray data;
    bool is64 = false;
    bool bigEndian = false;

    // offsets and sizes come from the file: compared so that no sum can overflow
    bool has( qint64 offset, qint64 size ) const { return offset >= 0 && size >= 0 && offset <= data.size() && size <= data.size() - offset; }

    // Takes sizes 2, 4 and 8. *ok is cleared on failure but never set to true, so several reads
    // can share one flag that is tested once after them.
    quint64 read( qint64 offset, int size, bool *ok ) const
    {
      if ( !has( offset, size ) )
      {
        *ok = false;
        return 0;
      }
      const uchar *p = reinterpret_cast<const uchar *>( data.constData() + offset );
      switch ( size )
      {
        case 2:
          return bigEndian ? qFromBigEndian<quint16>( p ) : qFromLittleEndian<quint16>( p );
        case 4:
          return bigEndian ? qFromBigEndian<quint32>( p ) : qFromLittleEndian<quint32>( p );
        default:
          return bigEndian ? qFromBigEndian<quint64>( p ) : qFromLittleEndian<quint64>( p );
      }
    }
};
} // namespace

QByteArray ReadElfSection( const QString &path, const char *sectionName )
{
  QFile file( path );
  if ( !file.open( QIODevice::ReadOnly ) )
    return QByteArray();

  ElfReader elf;
  const QByteArray ident = file.read( 16 );
  // The literal is split because E is a hex digit and would otherwise become part of the \x7f
  // escape.
  if ( ident.size() < 16 || !ident.startsWith( "\x7f"
                                               "ELF" ) )
    return QByteArray();
  elf.is64 = ident.at( 4 ) == 2;
  elf.bigEndian = ident.at( 5 ) == 2;
  file.seek( 0 );
  elf.data = file.readAll();

  bool ok = true;
  const int word = elf.is64 ? 8 : 4;
  const quint64 shoff = elf.read( elf.is64 ? 0x28 : 0x20, word, &ok );
  const quint64 shentsize = elf.read( elf.is64 ? 0x3A : 0x2E, 2, &ok );
  const quint64 shnum = elf.read( elf.is64 ? 0x3C : 0x30, 2, &ok );
  const quint64 shstrndx = elf.read( elf.is64 ? 0x3E : 0x32, 2, &ok );
  // all section headers inside the file, so that no offset below can overflow
  const quint64 fileSize = static_cast<quint64>( elf.data.size() );
  if ( !ok || shoff == 0 || shnum == 0 || shstrndx >= shnum || shoff > fileSize || shnum * shentsize > fileSize - shoff )
    return QByteArray();

  // section header: name(4) type(4) flags(word) addr(word) offset(word) size(word) ...
  const auto sectionOffset = [&]( quint64 index ) { return static_cast<qint64>( shoff + index * shentsize ); };
  // Skips name and type (8 bytes), flags and addr: 8 + 2 * 8 = 24 in a 64-bit header, 8 + 2 * 4 =
  // 16 in a 32-bit one; the size follows one word later.
  const auto fieldOffset = [&]( quint64 index ) { return sectionOffset( index ) + 8 + 2 * word; };
  const quint64 strOffset = elf.read( fieldOffset( shstrndx ), word, &ok );
  const quint64 strSize = elf.read( fieldOffset( shstrndx ) + word, word, &ok );
  if ( !ok || !elf.has( static_cast<qint64>( strOffset ), static_cast<qint64>( strSize ) ) )
    return QByteArray();

  const size_t wantedLength = std::strlen( sectionName );
  for ( quint64 i = 0; i < shnum; ++i )
  {
    const quint64 nameIndex = elf.read( sectionOffset( i ), 4, &ok );
    if ( !ok || nameIndex >= strSize )
      return QByteArray();
    const char *name = elf.data.constData() + strOffset + nameIndex;
    const size_t maxLength = strSize - nameIndex;
    // strnlen stops at the end of the table if the name has no NUL. Lengths are compared first, so
    // .text does not match .text.x and memcmp stays inside the table.
    if ( strnlen( name, maxLength ) != wantedLength || std::memcmp( name, sectionName, wantedLength ) != 0 )
      continue;
    const quint64 offset = elf.read( fieldOffset( i ), word, &ok );
    const quint64 size = elf.read( fieldOffset( i ) + word, word, &ok );
    if ( !ok || !elf.has( static_cast<qint64>( offset ), static_cast<qint64>( size ) ) )
      return QByteArray();
    return elf.data.mid( static_cast<int>( offset ), static_cast<int>( size ) );
  }
  return QByteArray();
}
