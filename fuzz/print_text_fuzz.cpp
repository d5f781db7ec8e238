// The print texts: any UTF-8 text through GetToken (against a plain split), the
// placeholders of ExpandPrintText and FormatDateTime's pattern, and ParsePrintScale.

#include "fuzz_support.h"

#include "print/print_scale.h"
#include "print/print_text.h"
#include "util/error.h"
#include "util/text_tokens.h"

#include <cmath>

namespace
{
// GetToken by its description: tokens of a split, a space separator collapsing runs first.
QString TokenBySplit( QChar separator, const QString &text, int n )
{
  if ( n <= 0 )
    return QString();
  const QString source = separator == QLatin1Char( ' ' ) ? CollapseSpaces( text ) : text;
  return source.split( separator ).value( n - 1 );
}

void CheckTokens( QChar separator, const QString &text )
{
  const int count = text.count( separator ) + 1;
  for ( const int n : { -1, 0, 1, 2, 3, count / 2, count, count + 1 } )
    FUZZ_CHECK( GetToken( separator, text, n ) == TokenBySplit( separator, text, n ), "GetToken differs from a split" );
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

  for ( const QChar separator : { QLatin1Char( ':' ), QLatin1Char( '/' ), QLatin1Char( ' ' ) } )
    CheckTokens( separator, text );

  PrintTextValues values;
  values.printScale = QStringLiteral( "1/500" );
  values.viewScale = QStringLiteral( "1:2500" );
  values.projectName = QStringLiteral( "旧測量" );
  // a morning, an afternoon past noon, midnight, and a date without a time
  for ( const QDateTime &moment : { QDateTime( QDate( 2022, 6, 29 ), QTime( 9, 5, 3, 7 ) ), QDateTime( QDate( 2024, 2, 29 ), QTime( 15, 4, 0, 123 ) ),
                                    QDateTime( QDate( 2022, 1, 2 ), QTime( 0, 30 ) ), QDateTime( QDate( 2022, 1, 2 ), QTime() ) } )
  {
    values.now = moment;
    ExpandPrintText( text, values );
    FormatDateTime( text, moment );
  }

  try
  {
    FUZZ_CHECK( std::isfinite( ParsePrintScale( text ) ), "a print scale that is no number" );
  }
  catch ( const AppError & )
  {
  }
  return 0;
}
