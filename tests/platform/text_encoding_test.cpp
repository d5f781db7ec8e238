/*
 * Checks which encoding DecodeText settles on and what CanEncode accepts. The cases fix an order:
 * a byte-order mark decides first, then valid UTF-8, then Shift-JIS if the whole input is valid in
 * it, and otherwise UTF-8 with U+FFFD for bad bytes.
 */
#include "platform/text_encoding.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

TEST( TextEncoding, DecidesTheEncodingOfAFile )
{
  const QByteArray sjis = EncodeText( "作業環境", TextEncoding::ShiftJis );
  ASSERT_EQ( sjis, QByteArray( "\x8D\xEC\x8B\xC6\x8A\xC2\x8B\xAB" ) );
  struct Case
  {
      const char *name;
      QByteArray bytes;
      TextEncoding encoding;
      QString text;
  };
  // The bytes C3 A9 are two half-width kana in Shift-JIS but also valid UTF-8, so they read as
  // "é". B1 cannot start a UTF-8 character, so B1 B2 falls to Shift-JIS. The UTF-16 case passes
  // its length, 6, because the data contains a zero byte.
  const Case cases[] = {
    { "ASCII", "a=1", TextEncoding::Utf8, "a=1" },
    { "UTF-8", "作業環境", TextEncoding::Utf8, "作業環境" },
    { "UTF-8 with a stray byte", "作業環境\xFF", TextEncoding::Utf8, "作業環境\uFFFD" },
    { "UTF-8 that is Shift-JIS too", "caf\xC3\xA9", TextEncoding::Utf8, "café" },
    { "Shift-JIS", sjis, TextEncoding::ShiftJis, "作業環境" },
    { "Shift-JIS half-width kana", "\xB1\xB2", TextEncoding::ShiftJis, "ｱｲ" },
    { "Shift-JIS with a stray byte", sjis + "\xFF", TextEncoding::Utf8, QString::fromUtf8( sjis + "\xFF" ) },
    { "Shift-JIS cut in a character", sjis + "\x8D", TextEncoding::Utf8, QString::fromUtf8( sjis + "\x8D" ) },
    { "Shift-JIS pair without character", "\x85\x40", TextEncoding::Utf8, "\uFFFD\x40" },
    { "UTF-8 byte-order mark", "\xEF\xBB\xBF" "a\xFF", TextEncoding::Utf8Bom, "a\uFFFD" },
    // only the first mark is one; a second is text, as in UTF-16
    { "UTF-8 byte-order mark twice", "\xEF\xBB\xBF\xEF\xBB\xBF" "a", TextEncoding::Utf8Bom, QChar( 0xFEFF ) + QString( "a" ) },
    { "UTF-16 LE byte-order mark", QByteArray( "\xFF\xFE" "a\0\xFF\xFE", 6 ), TextEncoding::Utf16LE, "a\uFEFF" },
  };
  for ( const Case &c : cases )
  {
    SCOPED_TRACE( c.name );
    TextEncoding detected = TextEncoding::Utf8;
    EXPECT_EQ( DecodeText( c.bytes, &detected ), c.text );
    EXPECT_EQ( detected, c.encoding );
  }
  // a settings line that starts with U+FEFF keeps it, so a key written so reads back
  // (not from a literal: QString's own UTF-8 conversion would drop the mark)
  const QString markFirst = QChar( 0xFEFF ) + QString( "i=1" );
  EXPECT_EQ( DecodeBytes( EncodeBytes( markFirst, TextEncoding::Utf8 ), TextEncoding::Utf8 ), markFirst );
}

TEST( TextEncoding, KnowsWhatShiftJisHolds )
{
  // The Windows variant of Shift-JIS is meant: it has ① and 髙, and holds the full-width tilde
  // U+FF5E but not the similar wave dash U+301C listed below.
  const QString held[] = { "作業環境", "①", "～", "ｱ", "\\~", "髙" };
  for ( const QString &text : held )
    EXPECT_TRUE( CanEncode( text, TextEncoding::ShiftJis ) ) << text.toStdString();
  const QString notHeld[] = { "𠮷", "é", QString( QChar( 0x2212 ) ), "〜" };
  for ( const QString &text : notHeld )
  {
    EXPECT_FALSE( CanEncode( text, TextEncoding::ShiftJis ) ) << text.toStdString();
    // 𠮷 needs a surrogate pair, which UTF-16 must accept too.
    EXPECT_TRUE( CanEncode( text, TextEncoding::Utf16LE ) ) << text.toStdString();
  }
}
