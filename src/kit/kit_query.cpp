/*
 * Translates query text into a QGIS expression in one pass from left to right, copying or
 * rewriting one token at a time. Words go through PseudoField, the keyword list and a look ahead
 * for a bracket before they are taken as column names. The scanner checks characters and quotes,
 * and the QGIS parser then judges the grammar of the result. The overload with a layer runs the
 * same translation first and then looks up the referenced columns in the layer's fields.
 */
#include "kit_query.h"

#include "util/error.h"

#include <qgsexpression.h>
#include <qgsvectorlayer.h>

#include <QStringList>
#include <algorithm>

namespace
{
// The ids {3, 1} give "if($id IN (1,3),1,0)". No ids give "0", since an empty IN list would not
// parse. A set has no fixed order, so sorting makes equal selections give equal text.
QString IdListTest( const QgsFeatureIds &ids )
{
  if ( ids.isEmpty() )
    return QStringLiteral( "0" );
  QList<QgsFeatureId> sorted( ids.cbegin(), ids.cend() );
  std::sort( sorted.begin(), sorted.end() );
  QStringList items;
  items.reserve( sorted.size() );
  for ( QgsFeatureId id : qAsConst( sorted ) )
    items << QString::number( id );
  // numeric, so that both "GIS_SELECTED=1" and a bare "GIS_SELECTED" work
  return QStringLiteral( "if($id IN (%1),1,0)" ).arg( items.join( QLatin1Char( ',' ) ) );
}

// Returns an empty string for a name that is not a pseudo-field, which callers use as the test.
// The comparison is exact, in upper case.
QString PseudoField( const QString &name, const QueryShapeState &state )
{
  if ( name == QLatin1String( "GIS_UID" ) )
    return QStringLiteral( "$id" );
  // planimetric, in the layer's units; 0 where a measure does not apply
  if ( name == QLatin1String( "GIS_LENGTH" ) )
    return QStringLiteral( "coalesce(if(geometry_type($geometry)='Polygon',perimeter($geometry),length($geometry)),0)" );
  if ( name == QLatin1String( "GIS_AREA" ) )
    return QStringLiteral( "coalesce(area($geometry),0)" );
  if ( name == QLatin1String( "GIS_SELECTED" ) )
    return QStringLiteral( "(%1)" ).arg( IdListTest( state.selected ) );
  if ( name == QLatin1String( "GIS_HIDDEN" ) )
    return QStringLiteral( "(%1)" ).arg( IdListTest( state.hidden ) );
  return QString();
}

bool IsIdentifierStart( QChar c )
{
  // Code units from 0x80 up count as letters, so Japanese field names can be written without
  // quotes.
  return c.isLetter() || c == QLatin1Char( '_' ) || c.unicode() >= 0x80;
}

bool IsIdentifierPart( QChar c )
{
  // The dot keeps a name such as "a.b" together as one column reference.
  return IsIdentifierStart( c ) || c.isDigit() || c == QLatin1Char( '.' );
}

AppError ParseError( const QString &query, const QString &detail )
{
  return AppError( QStringLiteral( "クエリ式を解釈できません: %1\n%2" ).arg( query, detail ) );
}
} // namespace

// Each branch either moves i forward or throws, so the loop ends. Quotes are handled before words
// and operators, so nothing inside a quoted text is rewritten piece by piece.
QString KitQueryToExpression( const QString &query, const QueryShapeState &state )
{
  static const QStringList keywords = { "AND", "OR", "NOT", "LIKE", "ILIKE", "IN", "IS", "NULL", "TRUE", "FALSE" };
  // Two-character operators come before their one-character beginnings; with ">" first, ">=" would
  // be split in two.
  static const QStringList operators = { "<>", "!=", ">=", "<=", "||", "=", ">", "<", "(", ")", ",", "+", "-", "*", "/", "%" };

  QString out;
  const int n = query.size();
  int i = 0;
  while ( i < n )
  {
    const QChar c = query.at( i );
    if ( c.isSpace() )
    {
      out += QLatin1Char( ' ' );
      while ( i < n && query.at( i ).isSpace() )
        ++i;
      continue;
    }
    if ( c == QLatin1Char( '\'' ) || c == QLatin1Char( '"' ) )
    {
      // strings and quoted names pass as they are; a doubled quote stays inside
      int j = i + 1;
      while ( true )
      {
        if ( j >= n )
          throw ParseError( query, QStringLiteral( "引用符が閉じていません" ) );
        if ( query.at( j ) == c )
        {
          // In 'it''s' the second quote is followed by another, so both are skipped and the string
          // ends at the last one.
          if ( j + 1 < n && query.at( j + 1 ) == c )
          {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      const QString token = query.mid( i, j - i + 1 );
      // Double quotes mark a name and can hold a pseudo-field; 'GIS_UID' in single quotes stays
      // plain text.
      const QString pseudo = c == QLatin1Char( '"' ) ? PseudoField( token.mid( 1, token.size() - 2 ), state ) : QString();
      out += pseudo.isEmpty() ? token : pseudo;
      i = j + 1;
      continue;
    }
    if ( c.isDigit() )
    {
      int j = i;
      while ( j < n && ( query.at( j ).isDigit() || query.at( j ) == QLatin1Char( '.' ) ) )
        ++j;
      if ( j < n && ( query.at( j ) == QLatin1Char( 'e' ) || query.at( j ) == QLatin1Char( 'E' ) ) )
      {
        int k = j + 1;
        if ( k < n && ( query.at( k ) == QLatin1Char( '+' ) || query.at( k ) == QLatin1Char( '-' ) ) )
          ++k;
        // The exponent is taken if digits follow it: "1e-5" is one number, while in "2em" the
        // number ends at 2 and "em" is read as a word.
        if ( k < n && query.at( k ).isDigit() )
        {
          j = k;
          while ( j < n && query.at( j ).isDigit() )
            ++j;
        }
      }
      out += query.mid( i, j - i );
      i = j;
      continue;
    }
    if ( IsIdentifierStart( c ) )
    {
      int j = i;
      while ( j < n && IsIdentifierPart( query.at( j ) ) )
        ++j;
      const QString word = query.mid( i, j - i );
      // Looks past spaces, so "abs (x)" is recognised as a function call like "abs(x)".
      int next = j;
      while ( next < n && query.at( next ).isSpace() )
        ++next;
      // The order of these tests matters: keywords come before the bracket test, so "code in
      // (1,2)" becomes "code" IN (1,2) and "in" is not taken for a function.
      const QString pseudo = PseudoField( word, state );
      if ( !pseudo.isEmpty() )
        out += pseudo;
      else if ( keywords.contains( word.toUpper() ) )
        out += word.toUpper();
      else if ( next < n && query.at( next ) == QLatin1Char( '(' ) )
        out += word; // a function call
      else
        out += QgsExpression::quotedColumnRef( word );
      i = j;
      continue;
    }
    bool matched = false;
    for ( const QString &op : operators )
    {
      if ( query.midRef( i, op.size() ) == op )
      {
        out += op;
        i += op.size();
        matched = true;
        break;
      }
    }
    if ( !matched )
      throw ParseError( query, QStringLiteral( "使えない文字があります: %1" ).arg( c ) );
  }

  const QString expression = out.trimmed();
  if ( !expression.isEmpty() )
  {
    // Mistakes of grammar, such as a missing operand in "a = ", surface here and are reported with
    // the user's own query text.
    QgsExpression parsed( expression );
    if ( parsed.hasParserError() )
      throw ParseError( query, parsed.parserErrorString() );
  }
  return expression;
}

QString KitQueryToExpression( const QString &query, const QgsVectorLayer *layer, const QueryShapeState &state )
{
  const QString expression = KitQueryToExpression( query, state );
  if ( expression.isEmpty() || !layer )
    return expression;
  const QgsExpression parsed( expression );
  const QgsFields fields = layer->fields();
  for ( const QString &column : parsed.referencedColumns() )
  {
    // This marker means that the expression may read any attribute, so there is no single name to
    // look up.
    if ( column == QgsFeatureRequest::ALL_ATTRIBUTES || column.isEmpty() )
      continue;
    // lookupField also accepts a name that differs in case, or a field alias.
    if ( fields.lookupField( column ) < 0 )
      throw AppError( QStringLiteral( "フィールド「%1」はレイヤー「%2」にありません" ).arg( column, layer->name() ) );
  }
  return expression;
}
