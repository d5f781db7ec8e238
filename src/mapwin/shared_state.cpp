#include "shared_state.h"

namespace
{
SharedWindowState gState;
}

SharedWindowState &Shared()
{
  return gState;
}

void ResetSharedState()
{
  gState = SharedWindowState();
}

QString CheckPlaceMode( int n )
{
  return QStringLiteral( "CHECK_PLACE_%1" ).arg( n == 1 ? 1 : 2 );
}

QString SingleSelectMode( int n )
{
  return QStringLiteral( "SINGLE_SELECT_%1" ).arg( n == 1 ? 1 : 2 );
}

QString PrintRectangleMode( int n )
{
  return QStringLiteral( "PRINTAREA_SELECT_RECTANGLE_%1" ).arg( n == 1 ? 1 : 2 );
}
