// Stand-in for a started program: appends each argument it received, one per line,
// to the file named by ORVANTA_START_HELPER_OUT, so a test sees how often it ran and
// what arrived.
#include <cstdio>
#include <cstdlib>

int main( int argc, char **argv )
{
  const char *out = std::getenv( "ORVANTA_START_HELPER_OUT" );
  if ( !out )
    return 1;
  FILE *file = std::fopen( out, "a" );
  if ( !file )
    return 1;
  std::fprintf( file, "argc=%d\n", argc );
  for ( int i = 1; i < argc; ++i )
    std::fprintf( file, "%s\n", argv[i] );
  std::fclose( file );
  return 0;
}
