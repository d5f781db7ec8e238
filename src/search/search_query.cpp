#include "search_query.h"

#include <QRegularExpression>

namespace
{
QString Quoted( const QString &text )
{
  QString doubled = text;
  doubled.replace( QLatin1Char( '\'' ), QStringLiteral( "''" ) );
  return QLatin1Char( '\'' ) + doubled + QLatin1Char( '\'' );
}
// A field name that is not one word (a blank, a sign) goes in double quotes, as a name.
QString FieldReference( const QString &field )
{
  static const QRegularExpression word( QStringLiteral( "^[\\p{L}_][\\p{L}\\p{N}_]*$" ) );
  if ( word.match( field ).hasMatch() )
    return field;
  QString doubled = field;
  doubled.replace( QLatin1Char( '"' ), QStringLiteral( "\"\"" ) );
  return QLatin1Char( '"' ) + doubled + QLatin1Char( '"' );
}
} // namespace

bool IsPlainNumber( const QString &text )
{
  static const QRegularExpression number( QStringLiteral( "^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$" ) );
  return number.match( text ).hasMatch();
}

QString BuildSearchQuery( bool isTextField, const QString &fieldName, int condition, const QString &keyword )
{
  const QString field = FieldReference( fieldName );
  if ( isTextField )
  {
    switch ( condition )
    {
      case 0:
        return field + QLatin1Char( '=' ) + Quoted( keyword );
      case 5:
        return field + QStringLiteral( " Like " ) + Quoted( QLatin1Char( '%' ) + keyword + QLatin1Char( '%' ) );
      case 6:
        return field + QStringLiteral( " not Like " ) + Quoted( QLatin1Char( '%' ) + keyword + QLatin1Char( '%' ) );
      case 7:
        return field + QStringLiteral( " Like " ) + Quoted( keyword + QLatin1Char( '%' ) );
      default:
        return QString();
    }
  }
  static const char *const operators[] = { "=", ">", ">=", "<", "<=" };
  if ( condition < 0 || condition > 4 )
    return QString();
  // a date or a word against a number field is compared as a literal, never run as query text
  const QString value = IsPlainNumber( keyword ) ? keyword : Quoted( keyword );
  return field + QLatin1String( operators[condition] ) + value;
}
