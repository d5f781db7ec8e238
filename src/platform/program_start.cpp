#include "program_start.h"

#include "top_level_windows.h"
#include "util/error.h"

#include <QProcess>

void StartProgram( const QString &programPath, const QString &argument, const QString &windowCaption )
{
  if ( ActivateWindowByCaption( windowCaption ) )
    return;

  // the argument goes to the program as one argv entry: no shell, no quoting rules
  if ( !QProcess::startDetached( programPath, { argument } ) )
    throw AppError( QStringLiteral( "プロセスの生成に失敗しました" ) );
}
