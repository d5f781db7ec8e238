/*
 * Shares one printer object across the program and carries its paper settings out to plain values
 * and back. Reading and applying both work on that shared object, which is created on first use
 * and again after a release; when the system lists no printers, both return before touching it.
 */
#include "printers.h"

#include "util/error.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>

#include <memory>

namespace
{
std::unique_ptr<QPrinter> &Printer()
{
  static std::unique_ptr<QPrinter> printer;
  return printer;
}
} // namespace

// The reference is valid only until ReleaseCurrentPrinter; the next call then builds a fresh
// printer without the settings applied before.
QPrinter &CurrentPrinter()
{
  if ( !Printer() )
    Printer() = std::make_unique<QPrinter>( QPrinter::HighResolution );
  return *Printer();
}

void ReleaseCurrentPrinter()
{
  Printer().reset();
}

// Index -1 asks for the default printer, or the first name when there is no default. With two
// names, 1 gives the second and 2 throws; an empty list returns before the index is checked.
QString ChoosePrinterName( const QStringList &names, const QString &defaultName, int index )
{
  if ( names.isEmpty() )
    return QString();
  if ( index < -1 || index >= names.size() )
    throw AppError( QStringLiteral( "プリンタの番号 %1 はプリンタ一覧にありません" ).arg( index ) );
  if ( index >= 0 )
    return names.at( index );
  return defaultName.isEmpty() ? names.first() : defaultName;
}

std::optional<PrinterPaper> ReadPrinterPaper()
{
  const QList<QPrinterInfo> printers = QPrinterInfo::availablePrinters();
  if ( printers.isEmpty() )
    return std::nullopt;
  const QPrinter &printer = CurrentPrinter();
  PrinterPaper paper;
  const QPageLayout layout = printer.pageLayout();
  // the form-name field holds at most 31 characters
  paper.formName = layout.pageSize().name().left( 31 );
  paper.paperSize = layout.pageSize().windowsId();
  paper.orientation = layout.orientation() == QPageLayout::Landscape ? 2 : 1;
  // Without a match the index keeps its initial value.
  for ( int i = 0; i < printers.size(); ++i )
  {
    if ( printers.at( i ).printerName() == printer.printerName() )
      paper.printerIndex = i;
  }
  return paper;
}

void ApplyPrinterPaper( const QString &formName, int paperSize, int orientation, int printerIndex )
{
  const QList<QPrinterInfo> printers = QPrinterInfo::availablePrinters();
  if ( printers.isEmpty() )
    return;
  QStringList names;
  for ( const QPrinterInfo &info : printers )
    names << info.printerName();
  // This can throw, so it runs before the shared printer is changed.
  const QString name = ChoosePrinterName( names, QPrinterInfo::defaultPrinter().printerName(), printerIndex );
  QPrinter &printer = CurrentPrinter();
  printer.setPrinterName( name );

  // the device settings keep these codes in 16-bit fields
  const qint16 size = static_cast<qint16>( paperSize & 0xFFFF );
  const qint16 turn = static_cast<qint16>( orientation & 0xFFFF );
  // A positive code wins over the name, even one Qt does not know, which leaves the size as it
  // was. 40000 wraps to -25536 and so falls to the name.
  if ( size > 0 )
  {
    const QPageSize::PageSizeId id = QPageSize::id( size );
    if ( id != QPageSize::Custom )
      printer.setPageSize( QPageSize( id ) );
  }
  else if ( !formName.isEmpty() )
  {
    // no code: find the form by its name
    for ( int id = 0; id < QPageSize::LastPageSize; ++id )
    {
      const QPageSize page( static_cast<QPageSize::PageSizeId>( id ) );
      if ( page.name().compare( formName.left( 31 ), Qt::CaseInsensitive ) == 0 )
      {
        printer.setPageSize( page );
        break;
      }
    }
  }
  if ( turn == 1 || turn == 2 )
    printer.setPageOrientation( turn == 2 ? QPageLayout::Landscape : QPageLayout::Portrait );
}
