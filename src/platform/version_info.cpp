/*
 * Reads one text field from the version block in an ELF file's section, picking the string table
 * by the block's first translation entry; the running program is found through /proc/self/exe.
 */
#include "version_info.h"

#include "util/error.h"
#include "version_block.h"

#include <QFileInfo>

QString GetFileVersionField( const QString &filePath, int index )
{
  const QByteArray bytes = ReadElfSection( filePath, VersionBlock::kSectionName );
  if ( bytes.isEmpty() )
    return QString();

  const VersionBlock block = VersionBlock::parse( bytes );
  const QVector<quint32> translations = block.translations();
  if ( translations.isEmpty() )
    throw AppError( QStringLiteral( "情報の取得に失敗しました" ) );

  // Index 256 counts as 0; -1 becomes 255, which lies past the names and gives empty text.
  const int field = index & 0xFF;
  if ( field >= VersionFieldNames().size() )
    return QString();

  // Translation 04B00411 splits into language 0411 and code page 04B0, so the path holds
  // "041104B0".
  const quint32 first = translations.first();
  const QString language = QStringLiteral( "%1" ).arg( first & 0xFFFF, 4, 16, QLatin1Char( '0' ) ).toUpper();
  const QString codePage = QStringLiteral( "%1" ).arg( first >> 16, 4, 16, QLatin1Char( '0' ) ).toUpper();
  const QString subBlock = QStringLiteral( "\\StringFileInfo\\%1%2\\%3" ).arg( language, codePage, VersionFieldNames().at( field ) );
  return block.query( subBlock );
}

QString GetOwnVersionField( int index )
{
  return GetFileVersionField( QFileInfo( QStringLiteral( "/proc/self/exe" ) ).canonicalFilePath(), index );
}
