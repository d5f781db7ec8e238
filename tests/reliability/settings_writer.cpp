// A child process that writes the settings file over and over until it is killed,
// alternating two complete sets of values ("write-set FILE N" writes set N once). It
// prints each save it has finished; "ready" comes before the first.

#include "platform/private_profile.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Two sets large enough that a save takes a while: a kill lands inside it often.
void FillSettings( PrivateProfile &profile, int set )
{
  for ( int key = 0; key < 400; ++key )
    profile.WriteString( QStringLiteral( "作業環境%1" ).arg( key / 40 ), QStringLiteral( "キー%1" ).arg( key ),
                         QStringLiteral( "%1-%2-" ).arg( set ).arg( key ).repeated( 20 ) );
}
} // namespace

int main( int argc, char *argv[] )
{
  QCoreApplication app( argc, argv );
  if ( argc < 3 )
    return 2;
  const QString path = QString::fromLocal8Bit( argv[2] );
  if ( std::strcmp( argv[1], "write-set" ) == 0 && argc == 4 )
  {
    PrivateProfile profile( path );
    FillSettings( profile, std::atoi( argv[3] ) );
    profile.Save();
    return 0;
  }
  if ( std::strcmp( argv[1], "settings" ) != 0 )
    return 2;
  std::printf( "ready\n" );
  std::fflush( stdout );
  for ( int round = 0;; ++round )
  {
    PrivateProfile profile( path );
    FillSettings( profile, round % 2 );
    profile.Save();
    std::printf( "saved %d\n", round % 2 );
    std::fflush( stdout );
  }
}
