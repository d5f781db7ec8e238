/*
 * Converts between a scale ratio and its text, in both directions. Formatting answers an unusable
 * ratio with an empty string, while parsing throws.
 */
#include "scale_text.h"

#include "util/error.h"

#include <QRegularExpression>
#include <cmath>

QString FormatScaleText( double scale )
{
  // Written as a negation so that NaN also gives an empty text.
  if ( !( scale > 0 ) || scale > 1e30 )
    return QString();
  if ( scale < 1 )
  {
    // below the smallest normal double the denominator overflows to infinity
    const double denominator = 1 / scale;
    return std::isfinite( denominator ) ? QString::asprintf( "1:%.0f", denominator ) : QString();
  }
  return QString::asprintf( "%.0f:1", scale );
}

double ParseScaleText( const QString &text )
{
  const auto fail = [&text]() { return AppError( QStringLiteral( "縮尺として読み取れない値です: \"%1\"" ).arg( text ) ); };
  // Spaces around each part are accepted, so "1 : 5000" parses as 1 / 5000 = 0.0002.
  const auto number = [&]( const QString &part ) {
    bool ok = false;
    const double value = part.trimmed().toDouble( &ok );
    if ( !ok || !std::isfinite( value ) )
      throw fail();
    return value;
  };

  static const QRegularExpression separator( QStringLiteral( "[:/]" ) );
  const QStringList parts = text.split( separator );
  double ratio = 0;
  if ( parts.size() == 1 )
    ratio = number( parts.at( 0 ) );
  else if ( parts.size() == 2 )
    ratio = number( parts.at( 0 ) ) / number( parts.at( 1 ) );
  else
    throw fail();
  // Catches a zero denominator too, since the division then gives infinity or NaN, and a ratio
  // that underflowed to 0.
  if ( !( ratio > 0 ) || !std::isfinite( ratio ) )
    throw fail();
  return ratio;
}
