#include "text_encoding.h"

#include <QTextCodec>

namespace
{
QTextCodec *ShiftJisCodec()
{
  static QTextCodec *codec = QTextCodec::codecForName( "Shift-JIS" );
  return codec;
}
} // namespace

QString DecodeText( const QByteArray &bytes, TextEncoding *detected )
{
  TextEncoding encoding = TextEncoding::Utf8;
  QString text;
  if ( bytes.startsWith( "\xFF\xFE" ) )
  {
    encoding = TextEncoding::Utf16LE;
    text = QTextCodec::codecForName( "UTF-16LE" )->toUnicode( bytes.mid( 2 ) );
  }
  else if ( bytes.startsWith( "\xEF\xBB\xBF" ) )
  {
    encoding = TextEncoding::Utf8Bom;
    text = QString::fromUtf8( bytes.mid( 3 ) );
  }
  else
  {
    QTextCodec::ConverterState state;
    text = QTextCodec::codecForName( "UTF-8" )->toUnicode( bytes.constData(), bytes.size(), &state );
    if ( state.invalidChars > 0 || state.remainingChars > 0 )
    {
      encoding = TextEncoding::ShiftJis;
      text = ShiftJisCodec()->toUnicode( bytes );
    }
  }
  if ( detected )
    *detected = encoding;
  return text;
}

QByteArray EncodeText( const QString &text, TextEncoding encoding )
{
  switch ( encoding )
  {
    case TextEncoding::Utf16LE:
    {
      // Qt's codec writes the byte-order mark itself unless told not to
      QTextEncoder encoder( QTextCodec::codecForName( "UTF-16LE" ), QTextCodec::IgnoreHeader );
      return QByteArray( "\xFF\xFE" ) + encoder.fromUnicode( text );
    }
    case TextEncoding::Utf8Bom:
      return QByteArray( "\xEF\xBB\xBF" ) + text.toUtf8();
    case TextEncoding::ShiftJis:
      return ShiftJisCodec()->fromUnicode( text );
    case TextEncoding::Utf8:
      break;
  }
  return text.toUtf8();
}
