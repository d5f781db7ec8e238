// The version block: any bytes as the block's text, and as a program file whose ELF
// section holds it. A field read from the block must read the same from the block
// composed anew from the fields.

#include "fuzz_support.h"

#include "platform/version_block.h"
#include "platform/version_info.h"
#include "util/error.h"

#include <QVector>
#include <utility>

namespace
{
const QString kTranslation = QStringLiteral( "\\VarFileInfo\\Translation" );

// Collects fields through query(), composes a block from them, parses that and repeats the same
// queries. Both sides go through the same parser, so a difference means that compose and parse
// disagree.
void CheckBlock( const QByteArray &bytes )
{
  const VersionBlock block = VersionBlock::parse( bytes );
  const QVector<quint32> translations = block.translations();
  QVector<std::pair<QString, QString>> entries = { { kTranslation, block.query( kTranslation ) } };
  // Four translations at most keep the work per input bounded; the full list is still compared
  // below.
  for ( const quint32 translation : translations.mid( 0, 4 ) )
  {
    for ( const QString &field : VersionFieldNames() )
    {
      // The low word comes first: 0x04B00411 gives 041104B0. Each half is padded to four digits
      // and upper-cased on its own, which leaves the field name as it is.
      const QString path = QStringLiteral( "\\StringFileInfo\\%1%2\\%3" )
                               .arg( QStringLiteral( "%1" ).arg( translation & 0xFFFF, 4, 16, QLatin1Char( '0' ) ).toUpper(),
                                     QStringLiteral( "%1" ).arg( translation >> 16, 4, 16, QLatin1Char( '0' ) ).toUpper(), field );
      entries.append( { path, block.query( path ) } );
    }
  }
  const VersionBlock composed = VersionBlock::parse( VersionBlock::compose( entries ) );
  FUZZ_CHECK( composed.translations() == translations, "the translations differ after compose" );
  for ( const auto &[path, value] : entries )
    FUZZ_CHECK( composed.query( path ) == value, "a field differs after compose" );
}
} // namespace

extern "C" int LLVMFuzzerInitialize( int *, char *** )
{
  QuietQtMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t *data, size_t size )
{
  const QByteArray bytes( reinterpret_cast<const char *>( data ), static_cast<int>( size ) );
  CheckBlock( bytes );

  const QString path = ScratchPath( QStringLiteral( "program" ) );
  WriteScratch( path, data, size );
  // This call stands outside the try block, so even an AppError from it ends the run as a finding.
  CheckBlock( ReadElfSection( path, VersionBlock::kSectionName ) );
  // The range includes both 0 and the field count, so it reaches past one end whether fields count
  // from 0 or 1. AppError is an accepted answer.
  for ( int index = 0; index <= VersionFieldNames().size(); ++index )
  {
    try
    {
      GetFileVersionField( path, index );
    }
    catch ( const AppError & )
    {
    }
  }
  return 0;
}
