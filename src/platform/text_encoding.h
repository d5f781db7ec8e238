#pragma once

#include <QByteArray>
#include <QString>

//! Encodings of the text files the program reads and writes back unchanged in kind.
enum class TextEncoding
{
  Utf8,    //!< UTF-8 without byte-order mark (what new files get)
  Utf8Bom, //!< UTF-8 with byte-order mark
  Utf16LE, //!< UTF-16 little endian with byte-order mark
  ShiftJis //!< code page 932, what files from Japanese Windows often are
};

//! Decodes a text file: a UTF-16 LE or UTF-8 byte-order mark decides; otherwise valid
//! UTF-8 is UTF-8 and anything else is read as Shift-JIS.
QString DecodeText( const QByteArray &bytes, TextEncoding *detected = nullptr );

//! Encodes text in the given encoding, with its byte-order mark where it has one.
QByteArray EncodeText( const QString &text, TextEncoding encoding );
