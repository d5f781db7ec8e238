#include "platform/version_block.h"
#include "platform/version_info.h"
#include "util/error.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

TEST( VersionInfo, ProgramCarriesItsVersion )
{
  EXPECT_EQ( GetFileVersionField( ORVANTA_PROGRAM, 3 ), ORVANTA_VERSION );
  EXPECT_EQ( GetFileVersionField( ORVANTA_PROGRAM, 9 ), "GIS Orvanta Synchronize" );
  EXPECT_EQ( GetFileVersionField( ORVANTA_PROGRAM, 4 ), "" ); // no update address set
  // only the low 8 bits of the index count
  EXPECT_EQ( GetFileVersionField( ORVANTA_PROGRAM, 0x100 + 3 ), ORVANTA_VERSION );
  EXPECT_EQ( GetFileVersionField( ORVANTA_PROGRAM, 12 ), "" );
  // this test binary links the same block
  EXPECT_EQ( GetOwnVersionField( 3 ), ORVANTA_VERSION );
  // four dot-separated numbers
  EXPECT_TRUE( QString( ORVANTA_VERSION ).contains( QRegularExpression( "^\\d+\\.\\d+\\.\\d+\\.\\d+$" ) ) );
}

TEST( VersionInfo, FileWithoutBlockGivesEmptyText )
{
  EXPECT_EQ( GetFileVersionField( START_HELPER, 3 ), "" );
  QTemporaryDir dir;
  QFile text( dir.filePath( "plain.txt" ) );
  ASSERT_TRUE( text.open( QIODevice::WriteOnly ) );
  text.write( "not a program" );
  text.close();
  EXPECT_EQ( GetFileVersionField( text.fileName(), 3 ), "" );
  EXPECT_EQ( GetFileVersionField( dir.filePath( "missing.exe" ), 3 ), "" );
}

TEST( VersionInfo, BlockWithoutTranslationRaises )
{
  try
  {
    GetFileVersionField( VERSION_NO_TRANSLATION, 3 );
    FAIL() << "no error raised";
  }
  catch ( const AppError &error )
  {
    EXPECT_EQ( error.message(), "情報の取得に失敗しました" );
  }
}

TEST( VersionInfo, BlockRoundTrip )
{
  const QByteArray bytes = VersionBlock::compose( { { "\\VarFileInfo\\Translation", "04B00411 04E40409" },
                                                    { "\\StringFileInfo\\041104B0\\Comments", "a=b; c" } } );
  const VersionBlock block = VersionBlock::parse( bytes + QByteArray( "\0garbage", 8 ) );
  EXPECT_EQ( block.translations(), ( QVector<quint32> { 0x04B00411, 0x04E40409 } ) );
  EXPECT_EQ( block.query( "\\StringFileInfo\\041104B0\\Comments" ), "a=b; c" );
  EXPECT_EQ( block.query( "\\StringFileInfo\\041104B0\\Missing" ), "" );
  EXPECT_TRUE( VersionBlock::parse( "no magic\n\\VarFileInfo\\Translation=04B00411" ).translations().isEmpty() );
}

namespace
{
// A 64-bit little-endian ELF file: the block at offset 64, the section names after it,
// then three section headers (none, names, ".orvanta_version" at blockOffset/blockSize);
// headersAt, when given, is where the file header says the section headers are.
QByteArray ElfWithBlock( const QByteArray &block, quint64 blockOffset, quint64 blockSize, quint64 headersAt = 0 )
{
  const QByteArray names( "\0.shstrtab\0.orvanta_version\0", 28 );
  const quint64 namesOffset = 64 + block.size();
  const quint64 headersOffset = ( namesOffset + names.size() + 7 ) / 8 * 8;
  QByteArray out( 64, '\0' );
  const auto put = [&out]( int at, quint64 value, int size ) {
    for ( int i = 0; i < size; ++i )
      out[at + i] = static_cast<char>( ( value >> ( 8 * i ) ) & 0xFF );
  };
  out.replace( 0, 7, QByteArray( "\x7f" "ELF\x02\x01\x01", 7 ) );
  put( 0x28, headersAt ? headersAt : headersOffset, 8 ); // section headers
  put( 0x3A, 64, 2 );            // their size
  put( 0x3C, 3, 2 );             // their count
  put( 0x3E, 1, 2 );             // the names' section
  out += block + names;
  out.append( static_cast<int>( headersOffset - out.size() ), '\0' );
  const auto header = [&out, &put]( quint32 name, quint64 offset, quint64 size ) {
    const int at = out.size();
    out.append( 64, '\0' );
    put( at, name, 4 );
    put( at + 24, offset, 8 );
    put( at + 32, size, 8 );
  };
  header( 0, 0, 0 );
  header( 1, namesOffset, names.size() );
  header( 11, blockOffset, blockSize );
  return out;
}
} // namespace

TEST( VersionInfo, SectionBoundsBeyondTheFileGiveEmptyText )
{
  const QByteArray block = VersionBlock::compose( { { "\\VarFileInfo\\Translation", "04B00411" }, { "\\StringFileInfo\\041104B0\\FileVersion", "1.2.3.4" } } );
  struct Case
  {
      const char *name;
      quint64 offset;
      quint64 size;
      QByteArray expected;
      quint64 headersAt = 0;
  };
  const Case cases[] = {
    { "the block itself", 64, static_cast<quint64>( block.size() ), block },
    { "size past the end", 64, 1 << 20, QByteArray() },
    { "offset past the end", 1 << 20, 4, QByteArray() },
    // offset and size each beyond 2^62: their sum wraps below zero, and as 32-bit
    // numbers they would point at the first 16 bytes of the block
    { "sum past the 64-bit range", 0x4000000000000040ULL, 0x4000000000000010ULL, QByteArray() },
    { "negative as signed", 0xFFFFFFFFFFFFFFF0ULL, 0x20, QByteArray() },
    // the section headers' own place at the end of the 64-bit range (the sanitizer
    // build saw the header field offsets overflow)
    { "section headers past the 64-bit range", 64, static_cast<quint64>( block.size() ), QByteArray(), 0x7FFFFFFFFFFFFFFFULL - 64 },
    { "section headers past the end", 64, static_cast<quint64>( block.size() ), QByteArray(), 0xFFFFFFFFFFFFFFC0ULL },
  };
  QTemporaryDir dir;
  const QString path = dir.filePath( "program" );
  for ( const Case &c : cases )
  {
    SCOPED_TRACE( c.name );
    QFile file( path );
    ASSERT_TRUE( file.open( QIODevice::WriteOnly | QIODevice::Truncate ) );
    file.write( ElfWithBlock( block, c.offset, c.size, c.headersAt ) );
    file.close();
    EXPECT_EQ( ReadElfSection( path, VersionBlock::kSectionName ), c.expected );
    EXPECT_EQ( GetFileVersionField( path, 3 ), c.expected.isEmpty() ? "" : "1.2.3.4" );
  }
}
