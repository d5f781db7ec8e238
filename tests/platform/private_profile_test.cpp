#include "platform/private_profile.h"
#include "support/qt_printers.h"
#include "util/error.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
QByteArray ReadAll( const QString &path )
{
  QFile file( path );
  return file.open( QIODevice::ReadOnly ) ? file.readAll() : QByteArray();
}

void WriteAll( const QString &path, const QByteArray &bytes )
{
  QFile file( path );
  ASSERT_TRUE( file.open( QIODevice::WriteOnly | QIODevice::Truncate ) );
  file.write( bytes );
}
} // namespace

TEST( PrivateProfile, ReadsByTheProfileConventions )
{
  QTemporaryDir dir;
  const QString path = dir.filePath( "orvanta_sync.ini" );
  const QByteArray longValue( 3000, 'x' );
  WriteAll( path, "; comment\r\n"
                  "[Section]\r\n"
                  "Plain=value\r\n"
                  "  Spaced  =   padded value  \r\n"
                  "Quoted=\"in quotes\"\r\n"
                  "Single='single'\r\n"
                  "Half=\"open\r\n"
                  "Long=" +
                    longValue +
                    "\r\n"
                    "Hex1=0x1F\r\n"
                    "Hex2=$1F\r\n"
                    "Neg=-12\r\n"
                    "Short0x=0x\r\n"
                    "Letters=abc\r\n"
                    "Empty=\r\n"
                    "Two=2\r\n"
                    "Zero=0\r\n"
                    "[作業環境]\r\n"
                    "スコープの色=255:0:0\r\n" );
  const PrivateProfile file( path );
  struct TextCase
  {
      QString section;
      QString key;
      QString expected;
  };
  const TextCase texts[] = {
    { "Section", "Plain", "value" },          { "SECTION", "plain", "value" },      { "section", "SPACED", "padded value" },
    { "Section", "Quoted", "in quotes" },     { "Section", "Single", "single" },    { "Section", "Half", "\"open" },
    { "Section", "Missing", "default" },      { "Missing", "Plain", "default" },    { "作業環境", "スコープの色", "255:0:0" },
    { "Section", "Empty", "" },
  };
  for ( const TextCase &c : texts )
    EXPECT_EQ( file.ReadString( c.section, c.key, "default" ), c.expected ) << c.key.toStdString();
  EXPECT_EQ( file.ReadString( "Section", "Long", "" ).size(), 2047 );

  struct IntCase
  {
      QString key;
      int expected;
  };
  const IntCase integers[] = { { "Hex1", 31 }, { "Hex2", 31 }, { "Neg", -12 }, { "Short0x", 7 }, { "Letters", 7 }, { "Empty", 7 }, { "Missing", 7 } };
  for ( const IntCase &c : integers )
    EXPECT_EQ( file.ReadInteger( "Section", c.key, 7 ), c.expected ) << c.key.toStdString();
  EXPECT_TRUE( file.ReadBool( "Section", "Two", false ) );
  EXPECT_FALSE( file.ReadBool( "Section", "Zero", true ) );
  EXPECT_TRUE( file.ReadBool( "Section", "Letters", true ) );
  EXPECT_FALSE( file.ReadBool( "Section", "Letters", false ) );

  // a missing file gives the defaults
  const PrivateProfile none( dir.filePath( "none.ini" ) );
  EXPECT_EQ( none.ReadString( "a", "b", "d" ), "d" );
  EXPECT_EQ( none.ReadInteger( "a", "b", 5 ), 5 );
}

TEST( PrivateProfile, SaveKeepsOtherLinesAndAppends )
{
  QTemporaryDir dir;
  const QString path = dir.filePath( "orvanta_sync.ini" );
  const QByteArray original = "; kept comment\r\n"
                              "[作業環境]\r\n"
                              "unknown key = kept  \r\n"
                              "スコープの色=1:2:3\r\n"
                              "\r\n"
                              "[Other]\r\n"
                              "x=1\r\n";
  WriteAll( path, original );
  PrivateProfile file( path );
  file.WriteString( "作業環境", "スコープの色", "255:0:0" );
  file.WriteString( "作業環境", "スコープサイズ", "-20" );
  file.WriteInteger( "印刷設定", "印刷の中心基準", 2 );
  file.Save();
  EXPECT_EQ( ReadAll( path ), QByteArray( "; kept comment\r\n"
                                          "[作業環境]\r\n"
                                          "unknown key = kept  \r\n"
                                          "スコープの色=255:0:0\r\n"
                                          "スコープサイズ=-20\r\n"
                                          "\r\n"
                                          "[Other]\r\n"
                                          "x=1\r\n"
                                          "\r\n"
                                          "[印刷設定]\r\n"
                                          "印刷の中心基準=2\r\n" ) );

  // the first save creates the file, in UTF-8
  const QString fresh = dir.filePath( "new.ini" );
  PrivateProfile created( fresh );
  created.WriteBool( "作業環境", "ウィンドウ１のタイトル", true );
  created.Save();
  EXPECT_EQ( ReadAll( fresh ), QByteArray( "[作業環境]\r\nウィンドウ１のタイトル=1\r\n" ) );
}

TEST( PrivateProfile, KeepsTheEncodingOfTheFile )
{
  QTemporaryDir dir;
  struct Case
  {
      TextEncoding encoding;
      const char *name;
  };
  const Case cases[] = { { TextEncoding::Utf16LE, "utf16.ini" }, { TextEncoding::ShiftJis, "sjis.ini" }, { TextEncoding::Utf8, "utf8.ini" } };
  for ( const Case &c : cases )
  {
    SCOPED_TRACE( c.name );
    const QString path = dir.filePath( c.name );
    WriteAll( path, EncodeText( "[作業環境]\r\nスコープの色=1:2:3\r\n", c.encoding ) );
    PrivateProfile file( path );
    EXPECT_EQ( file.Encoding(), c.encoding );
    EXPECT_EQ( file.ReadString( "作業環境", "スコープの色", "" ), "1:2:3" );
    file.WriteString( "作業環境", "スコープサイズ", "-20" );
    file.Save();
    EXPECT_EQ( ReadAll( path ), EncodeText( "[作業環境]\r\nスコープの色=1:2:3\r\nスコープサイズ=-20\r\n", c.encoding ) );
  }
  EXPECT_EQ( EncodeText( "a", TextEncoding::Utf16LE ), QByteArray( "\xFF\xFE" "a", 4 ) );
}

TEST( PrivateProfile, FailedWritesLeaveTheOldFile )
{
  QTemporaryDir dir;
  const QString path = dir.filePath( "orvanta_sync.ini" );
  WriteAll( path, "[作業環境]\r\nスコープの色=1:2:3\r\n" );
  PrivateProfile file( path );
  file.WriteString( "作業環境", "スコープの色", "9:9:9" );
  EXPECT_THROW( file.Save( [] { throw AppError( "disk full" ); } ), AppError );
  EXPECT_EQ( ReadAll( path ), QByteArray( "[作業環境]\r\nスコープの色=1:2:3\r\n" ) );
  EXPECT_EQ( QDir( dir.path() ).entryList( QDir::Files ), QStringList { "orvanta_sync.ini" } ) << "a temporary file was left behind";

  // a folder that cannot take the file: read-only (not for root, who writes anyway),
  // and a "folder" that is a plain file (for everybody)
  const QString locked = dir.filePath( "locked" );
  ASSERT_TRUE( QDir().mkdir( locked ) );
  ASSERT_EQ( chmod( locked.toLocal8Bit().constData(), 0555 ), 0 );
  WriteAll( dir.filePath( "plain" ), "a file, not a folder" );
  QStringList unwritablePaths = { dir.filePath( "plain" ) + "/orvanta_sync.ini" };
  if ( geteuid() != 0 )
    unwritablePaths << locked + "/orvanta_sync.ini";
  for ( const QString &target : unwritablePaths )
  {
    PrivateProfile unwritable( target );
    unwritable.WriteString( "a", "b", "c" );
    try
    {
      unwritable.Save();
      ADD_FAILURE() << "no error for " << target.toStdString();
    }
    catch ( const AppError &error )
    {
      EXPECT_TRUE( error.message().contains( target ) ) << error.message().toStdString();
    }
  }
  chmod( locked.toLocal8Bit().constData(), 0755 );
}
