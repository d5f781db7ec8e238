// The scale texts: any UTF-8 text as a scale ("1:5000", "1/500", "0.0002"), and the
// first eight bytes as a scale ratio to write. What FormatScaleText writes,
// ParseScaleText must read, and writing what was read gives the same text again.

#include "fuzz_support.h"

#include "kit/scale_text.h"
#include "util/error.h"

#include <cmath>
#include <cstring>

namespace
{
// The written text must read back, and read back it writes the same text; exact only
// while the denominator is a whole number a double holds (below 2^53).
void CheckWritten( double scale )
{
  const QString text = FormatScaleText( scale );
  if ( text.isEmpty() )
    return;
  double reread = 0;
  try
  {
    reread = ParseScaleText( text );
  }
  catch ( const AppError & )
  {
    std::fprintf( stderr, "scale %.17g wrote \"%s\"\n", scale, qPrintable( text ) );
    FUZZ_CHECK( false, "a written scale text does not read back" );
  }
  if ( text.size() <= 17 )
    FUZZ_CHECK( FormatScaleText( reread ) == text, "a scale text read back writes another text" );
}
} // namespace

extern "C" int LLVMFuzzerInitialize( int *, char *** )
{
  QuietQtMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t *data, size_t size )
{
  const QString text = QString::fromUtf8( reinterpret_cast<const char *>( data ), static_cast<int>( size ) );
  try
  {
    const double scale = ParseScaleText( text );
    FUZZ_CHECK( std::isfinite( scale ) && scale > 0, "a scale read that is no positive ratio" );
    CheckWritten( scale );
  }
  catch ( const AppError & )
  {
  }
  if ( size >= sizeof( double ) )
  {
    double scale = 0;
    std::memcpy( &scale, data, sizeof scale );
    CheckWritten( scale );
  }
  return 0;
}
