/*
 * Takes the kit's query text through its whole life: translated to a QGIS expression, refused when
 * it cannot be read, and run over the shapes of memory layers. Selection and hiding are not fields
 * of a layer, so they reach the expression as a state of shape ids beside the query. The last test
 * covers the helpers that find a shape by its uid or by a query and read its points and fields.
 */
#include "kit/kit_query.h"
#include "kit/vector_shapes.h"
#include "support/fixtures.h"
#include "support/qt_printers.h"
#include "util/error.h"

#include <gtest/gtest.h>

#include <qgsvectorlayer.h>

TEST( KitQuery, Translation )
{
  struct Case
  {
      QString query;
      QString expression;
  };
  // Field names gain quotes and keywords become upper case, while text in single quotes stays
  // untouched. The GIS_ names turn into expressions, where coalesce makes a missing measure 0.
  // With no state given nothing counts as selected, so GIS_SELECTED becomes (0).
  const Case cases[] = {
    { "", "" },
    { "NAME='abc'", "\"NAME\"='abc'" },
    { "AREA=100", "\"AREA\"=100" },
    { "AREA>100", "\"AREA\">100" },
    { "AREA>=1.5e3", "\"AREA\">=1.5e3" },
    { "AREA<100", "\"AREA\"<100" },
    { "AREA<=100", "\"AREA\"<=100" },
    { "AREA<>100", "\"AREA\"<>100" },
    { "NAME Like '%abc%'", "\"NAME\" LIKE '%abc%'" },
    { "NAME not Like '%abc%'", "\"NAME\" NOT LIKE '%abc%'" },
    { "NAME Like 'abc%' and AREA>1", "\"NAME\" LIKE 'abc%' AND \"AREA\">1" },
    { "名称='道路 1号'", "\"名称\"='道路 1号'" },
    { "NAME='it''s'", "\"NAME\"='it''s'" },
    { "GIS_UID=12", "$id=12" },
    { "GIS_LENGTH>10", "coalesce(if(geometry_type($geometry)='Polygon',perimeter($geometry),length($geometry)),0)>10" },
    { "GIS_AREA<=5", "coalesce(area($geometry),0)<=5" },
    { "\"GIS_UID\"=3", "$id=3" },
    { "GIS_SELECTED=1", "(0)=1" },
    { "upper(NAME)='A'", "upper(\"NAME\")='A'" },
  };
  for ( const Case &c : cases )
    EXPECT_EQ( KitQueryToExpression( c.query ), c.expression ) << c.query.toStdString();

  QueryShapeState state;
  state.selected = { 2, 5 };
  // Ids 2 and 5 give an IN list that yields 1 or 0. No hidden ids are set, so GIS_HIDDEN stays a
  // plain (0) and no empty list is written.
  EXPECT_EQ( KitQueryToExpression( "GIS_SELECTED=1", state ), "(if($id IN (2,5),1,0))=1" );
  EXPECT_EQ( KitQueryToExpression( "GIS_HIDDEN", state ), "(0)" );
}

TEST( KitQuery, UnreadableQueriesRaise )
{
  // Each breaks in its own way: an open quote, a doubled operator, a second statement, an open
  // bracket, and Like without a pattern.
  for ( const QString query : { "NAME='abc", "AREA>>1", "AREA=1;DROP", "(AREA=1", "NAME Like" } )
    EXPECT_THROW( KitQueryToExpression( query ), AppError ) << query.toStdString();
}

TEST( KitQuery, EvaluatesOnALayer )
{
  auto layer = MakeLayer( "roads", "Point", { "Point(0 0)", "Point(10 0)", "Point(20 0)", "Point(30 0)" } );
  // Different shapes are selected and hidden, so a mix-up of the two states would show.
  SelectShape( layer.get(), 2 );
  SetShapeHidden( layer.get(), 4, true );

  struct Case
  {
      QString query;
      QList<QgsFeatureId> ids;
  };
  // AREA is 100 times the uid here, so the value 200 sits exactly on shape 2 and separates > from
  // >=. The empty query returns shape 4 too: hiding does not take a shape out of the loop.
  const Case cases[] = {
    { "", { 1, 2, 3, 4 } },
    { "NAME='roads-2'", { 2 } },
    { "AREA>200", { 3, 4 } },
    { "AREA>=200", { 2, 3, 4 } },
    { "AREA<200", { 1 } },
    { "AREA<=200", { 1, 2 } },
    { "NAME Like '%ds-3%'", { 3 } },
    { "NAME not Like '%ds-3%'", { 1, 2, 4 } },
    { "NAME Like 'roads%'", { 1, 2, 3, 4 } },
    { "GIS_UID=3", { 3 } },
    { "GIS_SELECTED=1", { 2 } },
    { "GIS_HIDDEN=1", { 4 } },
    { "GIS_LENGTH=0 and GIS_AREA=0", { 1, 2, 3, 4 } },
  };
  for ( const Case &c : cases )
  {
    QList<QgsFeatureId> found;
    LoopShapes( layer.get(), QgsRectangle(), c.query, [&found]( const QgsFeature &f ) {
      found << f.id();
      return true;
    } );
    // Lists are compared, so the order and any repeated id count as well.
    EXPECT_EQ( found, c.ids ) << c.query.toStdString();
  }

  // the extent narrows the loop
  QList<QgsFeatureId> inBox;
  // Of the points at x 0, 10, 20 and 30, only 10 and 20 lie between 5 and 25. The default
  // rectangle used above sets no limit.
  LoopShapes( layer.get(), QgsRectangle( 5, -1, 25, 1 ), "", [&inBox]( const QgsFeature &f ) {
    inBox << f.id();
    return true;
  } );
  EXPECT_EQ( inBox, ( QList<QgsFeatureId> { 2, 3 } ) );

  // a field the layer lacks is an error, not an empty result
  EXPECT_THROW( LoopShapes( layer.get(), QgsRectangle(), "HEIGHT>1", []( const QgsFeature & ) { return true; } ), AppError );
}

TEST( KitQuery, ShapeHelpers )
{
  auto layer = MakeLayer( "parcels", "Polygon", { "Polygon((0 0, 4 0, 4 2, 0 2, 0 0), (1 1, 2 1, 2 1.5, 1 1))" } );
  EXPECT_EQ( LastUid( layer.get() ), 1 );
  const auto shape = ShapeByUid( layer.get(), 1 );
  ASSERT_TRUE( shape.has_value() );
  // Five points of the outer ring and four of the hole, closing points included; each ring is a
  // part of its own.
  EXPECT_EQ( ShapePointCount( shape->geometry() ), 9 );
  const auto parts = ShapeParts( shape->geometry() );
  ASSERT_EQ( parts.size(), 2 );
  EXPECT_EQ( parts.at( 0 ).size(), 5 );
  EXPECT_EQ( ShapeFieldText( *shape, "NAME" ), "parcels-1" );
  EXPECT_EQ( ShapeFieldText( *shape, "AREA" ), "100" );
  // Reading a missing field gives empty text, whereas a query that names one raises.
  EXPECT_EQ( ShapeFieldText( *shape, "MISSING" ), "" );
  const QList<FieldDef> defs = FieldDefs( layer.get() );
  ASSERT_EQ( defs.size(), 2 );
  EXPECT_TRUE( defs.at( 0 ).isText );
  EXPECT_FALSE( defs.at( 1 ).isText );
  EXPECT_FALSE( ShapeByUid( layer.get(), 99 ).has_value() );

  // measures of a polygon with a hole: area 8 - 0.25, perimeter 12 + 1.5 + sqrt(1.25)
  EXPECT_TRUE( FirstShape( layer.get(), QgsRectangle(), "GIS_AREA>7.7 and GIS_AREA<7.8" ).has_value() );
  // The perimeter is about 14.618 with the hole; the outer ring alone, 12, would fall outside the
  // range.
  EXPECT_TRUE( FirstShape( layer.get(), QgsRectangle(), "GIS_LENGTH>14.6 and GIS_LENGTH<14.7" ).has_value() );

  auto empty = MakeLayer( "empty", "Point", {} );
  // An empty layer has no last uid, and -1 says so.
  EXPECT_EQ( LastUid( empty.get() ), -1 );
}
