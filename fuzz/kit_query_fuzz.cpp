// The query text translation: any UTF-8 text as a query of this program, with and
// without a layer whose fields are checked. A query that does not parse must give
// AppError; a translated query must be an expression QGIS parses.

#include "fuzz_qgis.h"

#include "kit/kit_query.h"
#include "util/error.h"

#include <qgsexpression.h>
#include <qgsvectorlayer.h>

namespace
{
QgsVectorLayer *Layer()
{
  static QgsVectorLayer *layer = new QgsVectorLayer( QStringLiteral( "Polygon?crs=EPSG:6677&field=NAME:string&field=AREA:double&field=名称:string" ),
                                                     QStringLiteral( "parcels" ), QStringLiteral( "memory" ) );
  return layer;
}
} // namespace

extern "C" int LLVMFuzzerInitialize( int *, char ***argv )
{
  StartQgis( ( *argv )[0] );
  FUZZ_CHECK( Layer()->isValid(), "the memory layer did not open" );
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput( const uint8_t *data, size_t size )
{
  const QString query = QString::fromUtf8( reinterpret_cast<const char *>( data ), static_cast<int>( size ) );
  QueryShapeState state;
  state.selected = { 1, 5, -3 };
  state.hidden = { 2 };
  try
  {
    const QString expression = KitQueryToExpression( query, state );
    FUZZ_CHECK( expression.isEmpty() || !QgsExpression( expression ).hasParserError(), "the translation does not parse" );
  }
  catch ( const AppError & )
  {
  }
  try
  {
    KitQueryToExpression( query, Layer(), state );
  }
  catch ( const AppError & )
  {
  }
  return 0;
}
