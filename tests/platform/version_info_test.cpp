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
