/*
 * Replaces a placeholder text by its value and formats moments by a pattern. ExpandPrintText hands
 * a date placeholder on to FormatDateTime, which walks the pattern in runs of equal characters and
 * appends what each run prints. A run can depend on its neighbours: an m on the last letter before
 * it, an h on an am/pm further on, which TwelveHourClock looks for.
 */
#include "print_text.h"

#include "util/text_tokens.h"

#include <QLocale>

namespace
{
// the formats and names of a Japanese Windows, which the print texts were written for
const QString kShortDateFormat = QStringLiteral( "yyyy/mm/dd" );
const QString kLongTimeFormat = QStringLiteral( "h:nn:ss" );
const QChar kDateSeparator = QLatin1Char( '/' );

// digits is a minimum width: 5 with 2 digits gives "05", while 123 with 1 digit stays "123".
QString Number( int value, int digits )
{
  return QStringLiteral( "%1" ).arg( value, digits, 10, QLatin1Char( '0' ) );
}

const QLocale &Japanese()
{
  static const QLocale locale( QLocale::Japanese, QLocale::Japan );
  return locale;
}

// The hour is on a 12-hour clock when an am/pm follows before the next hour element.
bool TwelveHourClock( const QString &pattern, int from )
{
  // Null means outside quotes. Inside them letters are passed over up to the same quote character,
  // so an h in a literal does not end the search.
  QChar quote;
  for ( int i = from; i < pattern.size(); ++i )
  {
    const QChar c = pattern.at( i );
    if ( !quote.isNull() )
    {
      if ( c == quote )
        quote = QChar();
      continue;
    }
    if ( c == QLatin1Char( '\'' ) || c == QLatin1Char( '"' ) )
      quote = c;
    else if ( c.toLower() == QLatin1Char( 'h' ) )
      return false;
    else if ( c.toLower() == QLatin1Char( 'a' ) )
      return pattern.mid( i, 5 ).compare( QLatin1String( "am/pm" ), Qt::CaseInsensitive ) == 0;
  }
  return false;
}
} // namespace

QString FormatDateTime( const QString &pattern, const QDateTime &moment )
{
  if ( pattern.isEmpty() )
    return FormatDateTime( kShortDateFormat, moment ) + QLatin1Char( ' ' ) + FormatDateTime( kLongTimeFormat, moment );

  const QDate date = moment.date();
  const QTime time = moment.time();
  QString result;
  QChar lastLetter;
  int i = 0;
  while ( i < pattern.size() )
  {
    const QChar c = pattern.at( i );
    int count = 1;
    while ( i + count < pattern.size() && pattern.at( i + count ) == c )
      ++count;
    QChar token = c.toUpper();
    // In "h:mm" the colon leaves lastLetter at H, so the m run prints minutes. lastLetter then
    // becomes N, and a further m run is a month again.
    if ( token == QLatin1Char( 'M' ) && lastLetter == QLatin1Char( 'H' ) )
      token = QLatin1Char( 'N' );
    if ( c.isLetter() && c.unicode() < 128 )
      lastLetter = token;

    switch ( token.unicode() )
    {
      case 'Y':
        result += count <= 2 ? Number( date.year() % 100, 2 ) : Number( date.year(), 4 );
        break;
      case 'M':
        if ( count <= 2 )
          result += Number( date.month(), count );
        else
          result += Japanese().monthName( date.month(), count == 3 ? QLocale::ShortFormat : QLocale::LongFormat );
        break;
      case 'D':
        // Five d's are a run of four and a new run of one: the day's name, then its number.
        count = std::min( count, 4 );
        if ( count <= 2 )
          result += Number( date.day(), count );
        else
          result += Japanese().dayName( date.dayOfWeek(), count == 3 ? QLocale::ShortFormat : QLocale::LongFormat );
        break;
      case 'H':
      {
        int hour = time.hour();
        if ( TwelveHourClock( pattern, i + count ) )
          hour = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
        result += Number( hour, std::min( count, 2 ) );
        break;
      }
      case 'N':
        result += Number( time.minute(), std::min( count, 2 ) );
        break;
      case 'S':
        result += Number( time.second(), std::min( count, 2 ) );
        break;
      case 'Z':
        result += Number( time.msec(), std::min( count, 3 ) );
        break;
      case 'A':
        // Going on by one letter lets the second a of "aam/pm" still be tested as the start of
        // am/pm.
        count = 1;
        if ( pattern.mid( i, 5 ).compare( QLatin1String( "am/pm" ), Qt::CaseInsensitive ) == 0 )
        {
          // the letters keep the pattern's case: "AM/PM" prints "PM", "am/pm" "pm"
          result += pattern.mid( time.hour() >= 12 ? i + 3 : i, 2 );
          count = 5;
        }
        else
          result += c;
        break;
      case '/':
        count = 1;
        result += kDateSeparator;
        break;
      case '\'':
      case '"':
      {
        // The literal runs to the next quote of the same kind, or to the pattern's end when none
        // follows.
        const int end = pattern.indexOf( c, i + 1 );
        result += pattern.mid( i + 1, end < 0 ? -1 : end - i - 1 );
        count = end < 0 ? pattern.size() - i : end - i + 1;
        break;
      }
      default:
        count = 1;
        result += c;
        break;
    }
    i += count;
  }
  return result;
}

QString ExpandPrintText( const QString &text, const PrintTextValues &values )
{
  // The copy is for the tests alone: the pattern is cut from text itself, so its literals and
  // am/pm keep their case.
  const QString upper = text.toUpper();
  if ( upper.contains( QLatin1String( "@DATETIME@" ) ) )
  {
    // the pattern is everything after the first colon, so that it may hold a time
    const int colon = text.indexOf( QLatin1Char( ':' ) );
    return FormatDateTime( colon < 0 ? QString() : text.mid( colon + 1 ), values.now );
  }
  if ( upper == QLatin1String( "@PRINTSCALE@" ) )
    return values.printScale;
  if ( upper == QLatin1String( "@VIEWSCALE@" ) )
    return values.viewScale;
  if ( upper == QLatin1String( "@PROJECTNAME@" ) )
    return values.projectName;
  return text;
}
