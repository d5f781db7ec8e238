#pragma once

#include "platform/program_places.h"

#include <QString>
#include <QStringList>

//! The program's forms for one run: created in the fixed order (main window, options,
//! map window 1, map window 2, about, search, print) and destroyed in the reverse
//! order, each saving its settings first. A test can build and end a whole program
//! in-process with it.
class ProgramForms
{
  public:
    //! arguments: the command-line project paths; programFolder: where the settings
    //! file, the user database and the updater lie.
    ProgramForms( const QStringList &arguments, const QString &programFolder );
    //! places: the folders chosen at start, shown in the about dialog.
    ProgramForms( const QStringList &arguments, const ProgramPlaces &places );
    ~ProgramForms();

    ProgramForms( const ProgramForms & ) = delete;
    ProgramForms &operator=( const ProgramForms & ) = delete;

    QString SettingsPath() const { return mSettingsPath; }

    //! False when the user closed the main window before the forms were all built:
    //! the program then ends without entering its event loop.
    bool MainWindowOpen() const;

  private:
    //! Each form saves its settings, once: as the main window closes, so that a file
    //! that cannot be written is reported over the window, else as the forms end.
    void SaveSettings();

    QString mSettingsPath;
    bool mBuilt = false;
    bool mSaved = false;
};
