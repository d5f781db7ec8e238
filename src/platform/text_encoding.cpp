#include "text_encoding.h"

#include <QTextCodec>

namespace
{
QTextCodec *ShiftJisCodec()
{
  static QTextCodec *codec = QTextCodec::codecForName( "Shift-JIS" );
  return codec;
}

QTextCodec *Utf16LECodec()
{
  static QTextCodec *codec = QTextCodec::codecForName( "UTF-16LE" );
  return codec;
}

bool IsValidUtf8( const QByteArray &bytes )
{
  QTextCodec::ConverterState state;
  QTextCodec::codecForName( "UTF-8" )->toUnicode( bytes.constData(), bytes.size(), &state );
  return state.invalidChars == 0 && state.remainingChars == 0;
}

// Qt's Shift-JIS codec neither counts invalid bytes nor keeps a cut-off lead byte, so
// the byte structure is checked here; pairs the code page leaves unassigned decode to
// the replacement character.
bool IsValidShiftJis( const QByteArray &bytes )
{
  for ( int i = 0; i < bytes.size(); ++i )
  {
    const uchar c = static_cast<uchar>( bytes.at( i ) );
    if ( c <= 0x7F || ( c >= 0xA1 && c <= 0xDF ) )
      continue;
    const bool lead = ( c >= 0x81 && c <= 0x9F ) || ( c >= 0xE0 && c <= 0xFC );
    if ( !lead || i + 1 >= bytes.size() )
      return false;
    const uchar trail = static_cast<uchar>( bytes.at( ++i ) );
    if ( trail < 0x40 || trail > 0xFC || trail == 0x7F )
      return false;
  }
  return !ShiftJisCodec()->toUnicode( bytes ).contains( QChar::ReplacementCharacter );
}
} // namespace

TextEncoding DetectEncoding( const QByteArray &bytes )
{
  if ( bytes.startsWith( "\xFF\xFE" ) )
    return TextEncoding::Utf16LE;
  if ( bytes.startsWith( "\xEF\xBB\xBF" ) )
    return TextEncoding::Utf8Bom;
  if ( !IsValidUtf8( bytes ) && IsValidShiftJis( bytes ) )
    return TextEncoding::ShiftJis;
  return TextEncoding::Utf8;
}

QByteArray ByteOrderMark( TextEncoding encoding )
{
  switch ( encoding )
  {
    case TextEncoding::Utf16LE:
      return QByteArray( "\xFF\xFE" );
    case TextEncoding::Utf8Bom:
      return QByteArray( "\xEF\xBB\xBF" );
    case TextEncoding::ShiftJis:
    case TextEncoding::Utf8:
      break;
  }
  return QByteArray();
}

QString DecodeText( const QByteArray &bytes, TextEncoding *detected )
{
  const TextEncoding encoding = DetectEncoding( bytes );
  if ( detected )
    *detected = encoding;
  return DecodeBytes( bytes.mid( ByteOrderMark( encoding ).size() ), encoding );
}

QByteArray EncodeText( const QString &text, TextEncoding encoding )
{
  return ByteOrderMark( encoding ) + EncodeBytes( text, encoding );
}

QString DecodeBytes( const QByteArray &bytes, TextEncoding encoding )
{
  switch ( encoding )
  {
    case TextEncoding::Utf16LE:
    {
      // a U+FEFF in the text is text, not a second byte-order mark
      QTextDecoder decoder( Utf16LECodec(), QTextCodec::IgnoreHeader );
      return decoder.toUnicode( bytes );
    }
    case TextEncoding::ShiftJis:
      return ShiftJisCodec()->toUnicode( bytes );
    case TextEncoding::Utf8Bom:
    case TextEncoding::Utf8:
      break;
  }
  // Qt drops a byte-order mark at the start of the bytes: here it is text, as above
  const QString text = QString::fromUtf8( bytes );
  return bytes.startsWith( "\xEF\xBB\xBF" ) ? QChar( 0xFEFF ) + text : text;
}

QByteArray EncodeBytes( const QString &text, TextEncoding encoding )
{
  switch ( encoding )
  {
    case TextEncoding::Utf16LE:
    {
      // Qt's codec writes the byte-order mark itself unless told not to
      QTextEncoder encoder( Utf16LECodec(), QTextCodec::IgnoreHeader );
      return encoder.fromUnicode( text );
    }
    case TextEncoding::ShiftJis:
      return ShiftJisCodec()->fromUnicode( text );
    case TextEncoding::Utf8Bom:
    case TextEncoding::Utf8:
      break;
  }
  return text.toUtf8();
}

bool CanEncode( const QString &text, TextEncoding encoding )
{
  // the Unicode encodings hold every text
  if ( encoding != TextEncoding::ShiftJis )
    return true;
  // a round trip, as the codec maps some characters one way only
  return ShiftJisCodec()->toUnicode( ShiftJisCodec()->fromUnicode( text ) ) == text;
}
