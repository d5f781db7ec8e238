/*
 * Turns typed scale text into a number, looking for a slash first, then for a colon, and reading
 * text with neither as a plain number.
 */
#include "print_scale.h"

#include "util/conversions.h"
#include "util/error.h"
#include "util/text_tokens.h"

#include <optional>

namespace
{
double Ratio( const QString &text, QChar separator )
{
  std::optional<int> paper = ParseWholeNumber( GetToken( separator, text, 1 ) );
  std::optional<int> ground = ParseWholeNumber( GetToken( separator, text, 2 ) );
  if ( !paper || !ground )
  {
    paper = 1;
    ground = 1000;
  }
  // the fallback is only for text that is no number: a typed 0 is an error
  if ( *ground == 0 )
    throw AppError( QStringLiteral( "縮尺「%1」の分母が 0 です" ).arg( text ) );
  // The cast comes before the division, which would otherwise be one of integers: 1 and 500 give
  // 0.002 instead of 0.
  return static_cast<double>( *paper ) / *ground;
}
} // namespace

double ParsePrintScale( const QString &text )
{
  if ( CountChar( text, QStringLiteral( "/" ) ) > 0 )
    return Ratio( text, QLatin1Char( '/' ) );
  if ( CountChar( text, QStringLiteral( ":" ) ) > 0 )
    return Ratio( text, QLatin1Char( ':' ) );
  try
  {
    return StrToFloat( text );
  }
  catch ( const AppError & )
  {
    return 0.001;
  }
}
