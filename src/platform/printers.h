#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QPrinter;

//! Paper and printer of the print system, in the numbering the settings file keeps:
//! paper-size codes as Windows numbers them (9 is A4), orientation 1 portrait and 2
//! landscape, the printer as an index into the system's printer list.
struct PrinterPaper
{
    QString formName;
    int paperSize = 0;
    int orientation = 0;
    int printerIndex = -1;
};

//! The print system's current printer, used by the setup dialog and the preview.
//! Made on first use.
QPrinter &CurrentPrinter();

//! Deletes the current printer; called before the application object goes, which the
//! printer's print-system plug-in needs.
void ReleaseCurrentPrinter();

//! The printer that index selects in the list of printer names: -1 the default one,
//! or the first when the system names no default (an empty name would mean PDF
//! output). Empty when the list is empty; raises AppError for an index outside it.
QString ChoosePrinterName( const QStringList &names, const QString &defaultName, int index );

//! The current printer's paper; nothing when the system has no printer.
std::optional<PrinterPaper> ReadPrinterPaper();

//! Selects printer index (-1: the default printer) and sets its paper from the codes;
//! only their low 16 bits count; 0 leaves that setting as it is. Does nothing when the
//! system has no printer. Raises AppError for an index outside the printer list.
void ApplyPrinterPaper( const QString &formName, int paperSize, int orientation, int printerIndex );
