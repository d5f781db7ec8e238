#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <utility>

//! The version information block that the build places in the executable's
//! ".orvanta_version" ELF section. It is UTF-8 text: a first line
//! "ORVANTA-VERSIONINFO 1", then one "<sub-block path>=<value>" line per entry,
//! for example "\VarFileInfo\Translation=04B00411" and
//! "\StringFileInfo\041104B0\FileVersion=1.2.3.4". See docs/formats/version-block.md.
class VersionBlock
{
  public:
    static constexpr const char *kSectionName = ".orvanta_version";
    static constexpr const char *kMagic = "ORVANTA-VERSIONINFO 1";

    //! Reads a block; bytes after a NUL are ignored. Without the first line the block is empty.
    static VersionBlock parse( const QByteArray &bytes );

    //! The value of a sub-block path, or empty text when it is absent.
    QString query( const QString &subBlock ) const;

    //! The translation table entries (language in the low 16 bits, code page in the high 16 bits).
    QVector<quint32> translations() const;

    //! Text of a block with the given entries, in the order given.
    static QByteArray compose( const QVector<std::pair<QString, QString>> &entries );

  private:
    QVector<std::pair<QString, QString>> mEntries;
};

//! The twelve version field names, by index 0 to 11.
const QStringList &VersionFieldNames();

//! The bytes of the named ELF section of a file; empty when the file is not ELF or
//! lacks the section.
QByteArray ReadElfSection( const QString &path, const char *sectionName );
