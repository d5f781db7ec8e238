/*
 * Checks shapefiles by comparing the lengths their headers state with the real file sizes, and
 * routes GDAL's error reports. ShapefileProblem finds the companion files, reads the headers and
 * returns the first problem as text. For errors there are two handlers: a process-wide one that
 * prints each kind of message once, and a per-thread one that GdalErrorCollector puts on top for
 * its lifetime.
 */
#include "data_source_check.h"

#include <cpl_conv.h>
#include <cpl_error.h>

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>

#include <cstdio>

namespace
{
// A file beside the shapefile with another extension, in either case.
QString Companion( const QFileInfo &shp, const char *lower )
{
  // completeBaseName cuts at the last dot, so "roads.v2.shp" looks for "roads.v2.shx" and not
  // "roads.shx".
  const QString base = shp.absolutePath() + QLatin1Char( '/' ) + shp.completeBaseName() + QLatin1Char( '.' );
  const QString name = QString::fromLatin1( lower );
  for ( const QString &candidate : { base + name, base + name.toUpper() } )
  {
    if ( QFileInfo::exists( candidate ) )
      return candidate;
  }
  return QString();
}

// The file length that a .shp or .shx header states: 16-bit words, big endian, at 24.
std::optional<qint64> HeaderLength( const QString &path )
{
  QFile file( path );
  if ( !file.open( QIODevice::ReadOnly ) )
    return std::nullopt;
  const QByteArray header = file.read( 28 );
  if ( header.size() < 28 )
    return 0;
  // The step through uchar matters where char is signed: a byte 0x80 would otherwise widen to
  // 0xFFFFFF80 and spoil the bytes above it.
  const auto byte = [&header]( int i ) { return static_cast<quint32>( static_cast<uchar>( header.at( i ) ) ); };
  const quint32 words = byte( 24 ) << 24 | byte( 25 ) << 16 | byte( 26 ) << 8 | byte( 27 );
  // Widened before doubling, so a large word count cannot overflow 32 bits. Bytes 00 00 00 32 give
  // 50 words, thus 100 bytes.
  return static_cast<qint64>( words ) * 2;
}

// The length a .dbf header promises: header length plus records times record length.
std::optional<qint64> DbfLength( const QString &path )
{
  QFile file( path );
  if ( !file.open( QIODevice::ReadOnly ) )
    return std::nullopt;
  const QByteArray header = file.read( 12 );
  if ( header.size() < 12 )
    return 0;
  const auto byte = [&header]( int i ) { return static_cast<quint32>( static_cast<uchar>( header.at( i ) ) ); };
  const quint32 records = byte( 4 ) | byte( 5 ) << 8 | byte( 6 ) << 16 | byte( 7 ) << 24;
  const quint32 headerLength = byte( 8 ) | byte( 9 ) << 8;
  const quint32 recordLength = byte( 10 ) | byte( 11 ) << 8;
  // Little endian, unlike the .shp header. A header of 65 bytes with 10 records of 20 bytes gives
  // 65 + 200 = 265.
  return static_cast<qint64>( headerLength ) + static_cast<qint64>( records ) * recordLength;
}

bool IsShapefile( const QString &path )
{
  return QFileInfo( path ).suffix().compare( QLatin1String( "shp" ), Qt::CaseInsensitive ) == 0;
}

// GDAL hands back the pointer given at the push, here the collector's message list. Debug messages
// are dropped.
void CPL_STDCALL CollectError( CPLErr level, CPLErrorNum, const char *message )
{
  if ( level != CE_Failure && level != CE_Warning && level != CE_Fatal )
    return;
  auto *messages = static_cast<QStringList *>( CPLGetErrorHandlerUserData() );
  if ( messages )
    messages->append( QString::fromUtf8( message ) );
}

void CPL_STDCALL QuietError( CPLErr level, CPLErrorNum, const char *message )
{
  if ( level != CE_Failure && level != CE_Warning && level != CE_Fatal )
    return;
  // Drawing threads can report at the same time, so the mutex guards the shared set.
  static QMutex mutex;
  static QSet<QString> seen;
  const QMutexLocker lock( &mutex );
  // a damaged file repeats the same message, with other numbers, for every shape on
  // every redraw: one line per kind of message
  static const QRegularExpression digits( QStringLiteral( "\\d+" ) );
  // "Shape 17 at 4100" and "Shape 18 at 4228" both become "Shape # at #", so the second is not
  // printed.
  const QString kind = QString::fromUtf8( message ).replace( digits, QStringLiteral( "#" ) );
  // The limit of 100 kinds bounds both the memory and the output; later kinds are dropped.
  if ( seen.size() >= 100 || seen.contains( kind ) )
    return;
  seen.insert( kind );
  std::fprintf( stderr, "GDAL: %s\n", message );
}
} // namespace

std::optional<QString> ShapefileProblem( const QString &shpPath )
{
  if ( !IsShapefile( shpPath ) || !QFileInfo( shpPath ).isFile() )
    return std::nullopt;
  const QFileInfo shp( shpPath );
  const QString shx = Companion( shp, "shx" );
  if ( shx.isEmpty() )
    return QStringLiteral( "索引ファイル %1.shx がないため開けません" ).arg( shp.completeBaseName() );
  // The .dbf row carries no length, which sends it to DbfLength in the loop. A missing .dbf has an
  // empty path and is skipped, since it does not count as a problem here.
  const struct
  {
      QString path;
      std::optional<qint64> promised;
  } parts[] = {
    { shpPath, HeaderLength( shpPath ) },
    { shx, HeaderLength( shx ) },
    { Companion( shp, "dbf" ), std::nullopt },
  };
  for ( const auto &part : parts )
  {
    if ( part.path.isEmpty() )
      continue;
    const std::optional<qint64> promised = part.promised ? part.promised : DbfLength( part.path );
    // A file longer than its header states passes; with 1000 bytes promised, 999 is reported and
    // 1000 is not.
    if ( promised && QFileInfo( part.path ).size() < *promised )
      return QStringLiteral( "%1 が途中で切れています (%2 / %3 バイト): 読める部分だけを表示します" )
        .arg( QFileInfo( part.path ).fileName() )
        .arg( QFileInfo( part.path ).size() )
        .arg( *promised );
  }
  return std::nullopt;
}

bool ShapefileUnopenable( const QString &shpPath )
{
  return IsShapefile( shpPath ) && QFileInfo( shpPath ).isFile() && Companion( QFileInfo( shpPath ), "shx" ).isEmpty();
}

GdalErrorCollector::GdalErrorCollector()
{
  // GDAL keeps the address of mMessages, so the object must stay in place. The handler stack
  // belongs to the thread: destroy the collector on the thread that made it, and nested ones in
  // reverse order.
  CPLPushErrorHandlerEx( CollectError, &mMessages );
}

GdalErrorCollector::~GdalErrorCollector()
{
  CPLPopErrorHandler();
}

void InstallQuietGdalErrorHandler()
{
  // Sets the process-wide handler; on a thread with a live GdalErrorCollector the pushed handler
  // takes precedence.
  CPLSetErrorHandler( QuietError );
}

void DisableGdalSideFiles()
{
  CPLSetConfigOption( "GDAL_PAM_ENABLED", "NO" );
}
