#pragma once

// Helpers shared by the fuzz targets: a scratch folder for parsers that read files,
// a check that stays on in release builds, and quiet Qt messages.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// QGIS, fontconfig and OpenSSL keep allocations until exit: no leak report, also when
// a finding is replayed by hand (each target is one source file, so one definition)
extern "C" const char *__asan_default_options()
{
  return "detect_leaks=0";
}

//! Stops the run with a message when cond is false, so libFuzzer records the input.
#define FUZZ_CHECK( cond, what ) \
  do \
  { \
    if ( !( cond ) ) \
    { \
      std::fprintf( stderr, "FUZZ_CHECK failed: %s (%s)\n", #cond, what ); \
      std::abort(); \
    } \
  } while ( false )

//! A path in a scratch folder that lives as long as the process, in memory when /dev/shm
//! is there (each input is written to a file).
inline QString ScratchPath( const QString &name )
{
  static QTemporaryDir dir( QFile::exists( QStringLiteral( "/dev/shm" ) ) ? QStringLiteral( "/dev/shm/orvanta-fuzz-XXXXXX" ) : QString() );
  return dir.filePath( name );
}

inline void WriteScratch( const QString &path, const uint8_t *data, size_t size )
{
  QFile file( path );
  if ( !file.open( QIODevice::WriteOnly | QIODevice::Truncate ) ||
       file.write( reinterpret_cast<const char *>( data ), static_cast<qint64>( size ) ) != static_cast<qint64>( size ) )
  {
    std::fprintf( stderr, "cannot write %s\n", qPrintable( path ) );
    std::abort();
  }
}

//! Qt and QGIS messages would drown libFuzzer's own lines.
inline void QuietQtMessages()
{
  qInstallMessageHandler( []( QtMsgType type, const QMessageLogContext &, const QString &message ) {
    if ( type == QtFatalMsg )
    {
      std::fprintf( stderr, "Qt fatal: %s\n", qPrintable( message ) );
      std::abort();
    }
  } );
}
