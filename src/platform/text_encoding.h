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

//! The encoding of a text file: a UTF-16 LE or UTF-8 byte-order mark decides; otherwise
//! the file is Shift-JIS only when it is valid Shift-JIS and not valid UTF-8, and UTF-8
//! in every other case, so a UTF-8 file with a few bad bytes stays UTF-8.
TextEncoding DetectEncoding( const QByteArray &bytes );

//! The byte-order mark a file in the encoding starts with; empty for none.
QByteArray ByteOrderMark( TextEncoding encoding );

//! Decodes a text file in the encoding DetectEncoding finds.
QString DecodeText( const QByteArray &bytes, TextEncoding *detected = nullptr );

//! Encodes text in the given encoding, with its byte-order mark where it has one.
QByteArray EncodeText( const QString &text, TextEncoding encoding );

//! Decodes bytes that hold no byte-order mark; bytes invalid in the encoding become U+FFFD.
QString DecodeBytes( const QByteArray &bytes, TextEncoding encoding );

//! Encodes text without byte-order mark.
QByteArray EncodeBytes( const QString &text, TextEncoding encoding );

//! Whether the encoding holds the text, so that it decodes back unchanged.
bool CanEncode( const QString &text, TextEncoding encoding );
