/*
 * Typed text becomes numbers here, with the whole-number parsers stricter than Qt's own. The Parse
 * functions return nothing for text they refuse, and their StrTo counterparts turn that into an
 * AppError quoting the text. StrToFloat does both steps itself.
 */
#include "conversions.h"

#include "error.h"

#include <climits>
#include <cmath>

std::optional<int> ParseWholeNumber( const QString &text )
{
  QString digits = text;
  bool negative = false;
  if ( digits.startsWith( QLatin1Char( '-' ) ) || digits.startsWith( QLatin1Char( '+' ) ) )
  {
    negative = digits.startsWith( QLatin1Char( '-' ) );
    digits = digits.mid( 1 );
  }
  // The sign is already gone, so "-$10" is -16. A bare "0x" stays decimal and is refused at its x.
  int base = 10;
  if ( digits.startsWith( QLatin1Char( '$' ) ) )
  {
    base = 16;
    digits = digits.mid( 1 );
  }
  else if ( digits.size() > 2 && ( digits.startsWith( QLatin1String( "0x" ) ) || digits.startsWith( QLatin1String( "0X" ) ) ) )
  {
    base = 16;
    digits = digits.mid( 2 );
  }
  if ( digits.isEmpty() )
    return std::nullopt;
  for ( const QChar c : digits )
  {
    // toLongLong would accept blanks and other scripts' digits
    const bool ok = base == 10 ? ( c >= QLatin1Char( '0' ) && c <= QLatin1Char( '9' ) ) : QStringLiteral( "0123456789abcdefABCDEF" ).contains( c );
    if ( !ok )
      return std::nullopt;
  }
  bool ok = false;
  const qulonglong magnitude = digits.toULongLong( &ok, base );
  if ( !ok )
    return std::nullopt;
  if ( base == 16 && !negative && magnitude <= 0xFFFFFFFFULL )
    return static_cast<int>( static_cast<quint32>( magnitude ) ); // "$FFFFFFFF" is -1, as a 32-bit pattern
  const long long value = negative ? -static_cast<long long>( magnitude ) : static_cast<long long>( magnitude );
  if ( value < INT_MIN || value > INT_MAX )
    return std::nullopt;
  return static_cast<int>( value );
}

int StrToInt( const QString &text )
{
  const std::optional<int> value = ParseWholeNumber( text );
  if ( !value )
    throw AppError( QStringLiteral( "'%1' は整数として読み取れません" ).arg( text ) );
  return *value;
}

std::optional<qint64> ParseFeatureId( const QString &text )
{
  QString digits = text;
  if ( digits.startsWith( QLatin1Char( '-' ) ) || digits.startsWith( QLatin1Char( '+' ) ) )
    digits = digits.mid( 1 );
  // A lone sign leaves no digits and fails here. The conversion then reads text with its sign,
  // because the lowest 64-bit value has no positive counterpart.
  bool ok = !digits.isEmpty();
  for ( const QChar c : digits )
    ok = ok && c >= QLatin1Char( '0' ) && c <= QLatin1Char( '9' );
  // toLongLong refuses what does not fit in 64 bits
  const qint64 value = ok ? text.toLongLong( &ok ) : 0;
  return ok ? std::optional<qint64>( value ) : std::nullopt;
}

qint64 StrToFeatureId( const QString &text )
{
  const std::optional<qint64> value = ParseFeatureId( text );
  if ( !value )
    throw AppError( QStringLiteral( "'%1' は整数として読み取れません" ).arg( text ) );
  return *value;
}

double StrToFloat( const QString &text )
{
  bool ok = false;
  const double value = text.toDouble( &ok );
  if ( !ok || !std::isfinite( value ) )
    throw AppError( QStringLiteral( "'%1' は数値として読み取れません" ).arg( text ) );
  return value;
}
