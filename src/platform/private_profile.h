#pragma once

#include "text_encoding.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

//! Writes bytes to path through a temporary file in the same folder that is renamed
//! over the old file, so a failed write leaves the old file whole. When the folder
//! refuses the temporary file (a writable file in a read-only folder), the file itself
//! is overwritten instead, without that guarantee. midWrite, when given, runs after the
//! first half is written (tests raise from it). Raises AppError naming the file when it
//! cannot be written.
void WriteFileAtomically( const QString &path, const QByteArray &bytes, const std::function<void()> &midWrite = {} );

//! An INI settings file with the conventions of the Windows private-profile functions:
//! section and key names match without the case of Latin letters; blanks around a
//! value and one pair of enclosing quotes are dropped; at most 2047 characters are
//! read; a missing file, section or key gives the default. Writes change only their
//! own key lines (none when the line already reads as the value), append new keys to
//! their section and missing sections to the end, and keep every other line byte for
//! byte with its own line end, bytes invalid in the encoding included; new lines take
//! the file's line end. A new file is UTF-8; a file is written back in its encoding
//! (see DetectEncoding), except that a Shift-JIS file that must take text Shift-JIS
//! cannot hold becomes UTF-16 LE with byte-order mark as a whole.
class PrivateProfile
{
  public:
    //! Reads the file when it exists.
    explicit PrivateProfile( const QString &path );

    QString Path() const { return mPath; }
    TextEncoding Encoding() const { return mEncoding; }

    QString ReadString( const QString &section, const QString &key, const QString &defaultValue ) const;
    //! Decimal, or hexadecimal after "$" or "0x"; the default for anything else.
    int ReadInteger( const QString &section, const QString &key, int defaultValue ) const;
    //! An integer, true when not 0; the default when unreadable.
    bool ReadBool( const QString &section, const QString &key, bool defaultValue ) const;

    void WriteString( const QString &section, const QString &key, const QString &value );
    void WriteInteger( const QString &section, const QString &key, int value );
    void WriteBool( const QString &section, const QString &key, bool value );

    //! Writes the file (atomically). Raises AppError naming the file on failure.
    void Save( const std::function<void()> &midWrite = {} ) const;

    //! Whether the key is present.
    bool HasKey( const QString &section, const QString &key ) const;

  private:
    struct Line
    {
        QByteArray bytes; //!< as in the file, without line end
        QString text;     //!< bytes decoded
        QString ending;   //!< "\r\n", "\n", or empty for a last line without end
    };

    int FindSection( const QString &section ) const;
    int FindKey( int sectionLine, const QString &key ) const;
    //! Switches the file to UTF-16 LE when its encoding cannot hold text.
    void AdoptEncodingFor( const QString &text );
    void ReplaceLine( int index, const QString &text );
    void InsertLine( int index, const QString &text );

    QString mPath;
    TextEncoding mEncoding = TextEncoding::Utf8;
    QString mNewline = QStringLiteral( "\r\n" );
    QVector<Line> mLines;
};
