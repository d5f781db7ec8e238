#pragma once

#include "text_encoding.h"

#include <QString>
#include <QStringList>
#include <functional>

//! Writes bytes to path through a temporary file in the same folder that is renamed
//! over the old file, so a failed write leaves the old file whole. midWrite, when
//! given, runs after the first half is written (tests raise from it). Raises AppError
//! naming the file when it cannot be written.
void WriteFileAtomically( const QString &path, const QByteArray &bytes, const std::function<void()> &midWrite = {} );

//! An INI settings file with the conventions of the Windows private-profile functions:
//! section and key names match without the case of Latin letters; blanks around a
//! value and one pair of enclosing quotes are dropped; at most 2047 characters are
//! read; a missing file, section or key gives the default. Writes change only their
//! own key lines, append new keys to their section and missing sections to the end,
//! and keep every other line byte for byte. A new file is UTF-8; a UTF-16 LE file
//! (byte-order mark) and a Shift-JIS file are written back in their encoding.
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
    int FindSection( const QString &section ) const;
    int FindKey( int sectionLine, const QString &key ) const;

    QString mPath;
    TextEncoding mEncoding = TextEncoding::Utf8;
    QString mNewline = QStringLiteral( "\r\n" );
    bool mEndsWithNewline = true;
    QStringList mLines;
};
