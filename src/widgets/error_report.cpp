/*
 * Shows an exception to the user as an error box over the active window.
 */
#include "error_report.h"

#include "dialogs.h"
#include "util/error.h"

#include <QApplication>
#include <stdexcept>

void ReportError( const std::exception &error )
{
  const auto *appError = dynamic_cast<const AppError *>( &error );
  // AppError keeps its QString, so its message needs no decoding from what().
  const QString message = appError ? appError->message() : QString::fromLocal8Bit( error.what() );
  ShowError( QApplication::activeWindow(), message );
}
