#pragma once

#include <QString>
#include <QStringList>

//! Where the program keeps its files, chosen once at start. A program folder the user
//! may write to (an unpacked or self-built program) keeps everything beside the
//! executable; an installed program, whose folder is read only, keeps its settings per
//! user and looks for the user database and the updater in the system-wide folder.
struct ProgramPlaces
{
    QString executableFolder;
    //! True when everything lies beside the executable.
    bool besideExecutable = true;
    //! Folder of the settings file orvanta_sync.ini.
    QString settingsFolder;
    //! The installed program's folder of auth_user.sqlite and the updater.
    QString systemFolder;

    //! Where auth_user.sqlite and the updater are looked for, in order: beside the
    //! executable first, then the system-wide folder. A file beside the program counts
    //! whether or not the user may write there.
    QStringList SystemFileFolders() const;

    //! Everything in one folder (a writable program folder, or a test's folder).
    static ProgramPlaces Beside( const QString &folder );
};

//! The system-wide folder of an installed program.
QString SystemWideFolder();

//! The choice itself. xdgConfigHome and home are the environment's XDG_CONFIG_HOME and
//! HOME; a relative or empty XDG_CONFIG_HOME counts as unset, as the XDG base
//! directory rules say.
ProgramPlaces ChooseProgramPlaces( const QString &executableFolder, bool executableFolderWritable, const QString &xdgConfigHome, const QString &home );

//! The choice for this process: asks whether the folder is writable and reads the
//! environment. Creates the per-user settings folder when it is chosen and missing.
ProgramPlaces ProgramPlacesAtStart( const QString &executableFolder );

//! The first of names found in folders, each folder tried with every name before the
//! next; empty when none is there. A path that cannot be examined (a folder the user
//! may not search) counts as present, so that a guard file is never passed over.
QString FindSystemFile( const QStringList &folders, const QStringList &names );
