/*
 * Picks tokens out of separated text by position and counts characters; space-separated text is
 * squeezed first, so padding between columns yields no empty tokens.
 */
#include "text_tokens.h"

QString CollapseSpaces( const QString &text )
{
  int begin = 0;
  int end = text.size();
  while ( begin < end && text.at( begin ).unicode() <= 32 )
    ++begin;
  while ( end > begin && text.at( end - 1 ).unicode() <= 32 )
    --end;

  QString result;
  result.reserve( end - begin );
  for ( int i = begin; i < end; ++i )
  {
    const QChar c = text.at( i );
    if ( c == QLatin1Char( ' ' ) && !result.isEmpty() && result.back() == QLatin1Char( ' ' ) )
      continue;
    result.append( c );
  }
  return result;
}

QString GetToken( QChar separator, const QString &text, int n )
{
  if ( n <= 0 )
    return QString();

  QString remaining = separator == QLatin1Char( ' ' ) ? CollapseSpaces( text ) : text;
  QString token;
  for ( int i = 0; i < n; ++i )
  {
    const int pos = remaining.indexOf( separator );
    if ( pos < 0 )
    {
      // The last token takes the rest. A later pass searches the emptied string and yields an
      // empty token: "a,b" with n = 3 goes "a", "b", then empty.
      token = remaining;
      remaining.clear();
    }
    else
    {
      token = remaining.left( pos );
      remaining = remaining.mid( pos + 1 );
    }
  }
  return token;
}

int CountChar( const QString &text, const QString &character )
{
  if ( character.isEmpty() )
    return 0;
  return text.count( character.at( 0 ) );
}
