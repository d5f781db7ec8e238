#pragma once

#include <QStringList>

class QCoreApplication;

//! Installs the Japanese translations of Qt (file, colour, printer and page dialogs,
//! the print preview) and of the map engine, so that their own texts match the
//! program's. Returns the catalogues that could not be loaded (their dialogs stay in
//! English); empty when all were found.
QStringList InstallJapaneseTranslations( QCoreApplication *application );
