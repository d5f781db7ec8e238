/*
 * Turns typed coordinates into a pair of doubles by regular expression. Both parsers first run the
 * text through Normalized, so their patterns can count on ASCII digits, signs and commas. The map
 * parser matches the whole text at once; the latitude and longitude parser reads angle after angle
 * from the front and settles which is which once it has two. On failure they write a message to
 * *why, which must not be null, and return nothing; on success *why is left untouched.
 */
#include "coordinate_text.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace
{
// Full-width digits, signs and separators as their ASCII forms; the minus signs people
// paste from documents as '-'.
QString Normalized( const QString &text )
{
  // NFKC leaves 、 and U+2212 as they are, hence the replacements below. It turns ″ into two ′,
  // which is why the seconds mark in the angle pattern also accepts ′′.
  QString plain = text.normalized( QString::NormalizationForm_KC ).trimmed();
  plain.replace( QChar( 0x2212 ), QLatin1Char( '-' ) ); // minus sign
  plain.replace( QChar( 0x2010 ), QLatin1Char( '-' ) );
  plain.replace( QChar( 0x3001 ), QLatin1Char( ',' ) ); // 、
  return plain;
}

// The groups inside do not capture, so the capture numbers of the patterns built from this stay
// fixed. "5." and ".5" match; an exponent does not.
const QString kNumber = QStringLiteral( "[-+]?(?:\\d+(?:\\.\\d*)?|\\.\\d+)" );

struct Angle
{
    double degrees = 0;
    //! 'N' 'S' 'E' 'W', or 0 when the text names no hemisphere.
    QChar hemisphere;
};

QChar Hemisphere( const QString &mark )
{
  if ( mark.isEmpty() )
    return QChar();
  if ( mark.startsWith( QStringLiteral( "北" ) ) )
    return QLatin1Char( 'N' );
  if ( mark.startsWith( QStringLiteral( "南" ) ) )
    return QLatin1Char( 'S' );
  if ( mark.startsWith( QStringLiteral( "東" ) ) )
    return QLatin1Char( 'E' );
  if ( mark.startsWith( QStringLiteral( "西" ) ) )
    return QLatin1Char( 'W' );
  return mark.at( 0 ).toUpper();
}
} // namespace

std::optional<std::pair<double, double>> ParseMapCoordinates( const QString &text, QString *why )
{
  static const QRegularExpression pattern( QStringLiteral( "^(%1)\\s*(?:,\\s*|\\s+)(%1)$" ).arg( kNumber ) );
  const QRegularExpressionMatch match = pattern.match( Normalized( text ) );
  if ( !match.hasMatch() )
  {
    *why = QStringLiteral( "X と Y の 2 つの数をカンマか空白で区切って入力してください（例: -5400.5, -35850）" );
    return std::nullopt;
  }
  return std::make_pair( match.captured( 1 ).toDouble(), match.captured( 2 ).toDouble() );
}

std::optional<std::pair<double, double>> ParseLatitudeLongitude( const QString &text, QString *why )
{
  const QString example = QStringLiteral( "（例: 35.6769, 139.7737 または 35°40'36.8\"N 139°46'25.3\"E）" );
  // one angle: an optional hemisphere before or after, degrees, then minutes and
  // seconds marked by symbols, 分秒 or colons
  static const QRegularExpression angle(
      QStringLiteral( "\\s*(北緯|南緯|東経|西経|[NSEWnsew])?\\s*(%1)\\s*(?:(?:°|度|:)\\s*(?:(%1)\\s*(?:['′’]|分|:)\\s*(?:(%1)\\s*(?:\"|″|”|''|′′|秒)?)?)?)?"
                      "\\s*([NSEWnsew](?![a-zA-Z0-9.]))?\\s*(?:,\\s*)?" )
          .arg( kNumber ) );
  const QString plain = Normalized( text );
  QList<Angle> angles;
  int at = 0;
  while ( at < plain.size() && angles.size() < 3 )
  {
    const QRegularExpressionMatch match = angle.match( plain, at, QRegularExpression::NormalMatch, QRegularExpression::AnchoredMatchOption );
    if ( !match.hasMatch() || match.capturedLength() == 0 )
      break;
    const double degrees = match.captured( 2 ).toDouble();
    const double minutes = match.captured( 3 ).isEmpty() ? 0 : match.captured( 3 ).toDouble();
    const double seconds = match.captured( 4 ).isEmpty() ? 0 : match.captured( 4 ).toDouble();
    // Fractional degrees are refused once minutes follow: 35.5°40' fails while 35.5° passes.
    if ( minutes < 0 || minutes >= 60 || seconds < 0 || seconds >= 60 || ( !match.captured( 3 ).isEmpty() && degrees != std::trunc( degrees ) ) )
    {
      *why = QStringLiteral( "分と秒は 0 以上 60 未満、分秒のある度は整数で入力してください" ) + example;
      return std::nullopt;
    }
    const QString before = match.captured( 1 );
    // A trailing letter counts only when no letter, digit or dot follows it, so in "N35 E139" the
    // E is left for the second angle.
    const QString after = match.captured( 5 );
    // at has not moved past this angle, so the check after the loop rejects the text.
    if ( !before.isEmpty() && !after.isEmpty() )
      break;
    Angle parsed;
    parsed.hemisphere = Hemisphere( before.isEmpty() ? after : before );
    const double magnitude = std::abs( degrees ) + minutes / 60 + seconds / 3600;
    // -0 is not less than 0, so the sign is also taken from the text: -0°30' gives -0.5, not 0.5.
    parsed.degrees = degrees < 0 || match.captured( 2 ).startsWith( QLatin1Char( '-' ) ) ? -magnitude : magnitude;
    // S and W force a negative value whatever sign was typed, so -35S is -35 too.
    if ( parsed.hemisphere == QLatin1Char( 'S' ) || parsed.hemisphere == QLatin1Char( 'W' ) )
      parsed.degrees = -std::abs( parsed.degrees );
    angles << parsed;
    at = match.capturedEnd();
  }
  if ( angles.size() != 2 || at != plain.size() )
  {
    *why = QStringLiteral( "緯度と経度を入力してください" ) + example;
    return std::nullopt;
  }
  const auto isLongitude = []( QChar h ) { return h == QLatin1Char( 'E' ) || h == QLatin1Char( 'W' ); };
  const auto isLatitude = []( QChar h ) { return h == QLatin1Char( 'N' ) || h == QLatin1Char( 'S' ); };
  // One letter is enough to settle the order. Without letters, "139.77, 35.68" is swapped because
  // the first value cannot be a latitude and the second can; "139, 100" stays as typed and fails
  // the range check.
  bool swapped = false;
  if ( isLongitude( angles[0].hemisphere ) || isLatitude( angles[1].hemisphere ) )
    swapped = true;
  else if ( angles[0].hemisphere.isNull() && angles[1].hemisphere.isNull() && std::abs( angles[0].degrees ) > 90 && std::abs( angles[1].degrees ) <= 90 )
    swapped = true;
  if ( ( isLatitude( angles[0].hemisphere ) && isLatitude( angles[1].hemisphere ) ) ||
       ( isLongitude( angles[0].hemisphere ) && isLongitude( angles[1].hemisphere ) ) )
  {
    *why = QStringLiteral( "緯度と経度を 1 つずつ入力してください" ) + example;
    return std::nullopt;
  }
  const double latitude = swapped ? angles[1].degrees : angles[0].degrees;
  const double longitude = swapped ? angles[0].degrees : angles[1].degrees;
  if ( std::abs( latitude ) > 90 || std::abs( longitude ) > 180 )
  {
    *why = QStringLiteral( "緯度は -90〜90 度、経度は -180〜180 度の範囲で入力してください" ) + example;
    return std::nullopt;
  }
  return std::make_pair( latitude, longitude );
}
