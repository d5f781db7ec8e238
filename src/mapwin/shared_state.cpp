/*
 * Holds the one state record both map windows share, and counts per window the runs that are
 * reading its layers.
 */
#include "shared_state.h"

#include <algorithm>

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

WindowReadGuard::WindowReadGuard( std::initializer_list<int> windows )
  : mWindows( windows )
{
  for ( int n : mWindows )
    ++gState.readers[n == 1 ? 0 : 1];
}

WindowReadGuard::~WindowReadGuard()
{
  for ( int n : mWindows )
  {
    int &count = gState.readers[n == 1 ? 0 : 1];
    // A reset while a guard is alive has already put the count to 0; the floor keeps it from
    // reaching -1 and hiding the next reader.
    count = std::max( 0, count - 1 );
  }
}

bool WindowBeingRead( int n )
{
  return gState.readers[n == 1 ? 0 : 1] > 0;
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
