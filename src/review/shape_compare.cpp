#include "review/shape_compare.h"

#include <qgsgeometry.h>
#include <qgsgeometrycollection.h>
#include <qgslinestring.h>
#include <qgspoint.h>
#include <qgspolygon.h>

#include <cmath>
#include <optional>

namespace
{
// Vertex by vertex straight from the coordinate arrays of simple shapes; nothing for
// other kinds of geometry (curves, points with other dimensions), which take the
// general path.
std::optional<bool> SameVertices( const QgsAbstractGeometry *a, const QgsAbstractGeometry *b, double limit )
{
  if ( const auto *lineA = qgsgeometry_cast<const QgsLineString *>( a ) )
  {
    const auto *lineB = qgsgeometry_cast<const QgsLineString *>( b );
    if ( !lineB )
      return std::nullopt;
    const int n = lineA->numPoints();
    if ( n != lineB->numPoints() )
      return false;
    const double *xa = lineA->xData();
    const double *ya = lineA->yData();
    const double *xb = lineB->xData();
    const double *yb = lineB->yData();
    for ( int i = 0; i < n; ++i )
    {
      if ( ( xa[i] - xb[i] ) * ( xa[i] - xb[i] ) + ( ya[i] - yb[i] ) * ( ya[i] - yb[i] ) > limit )
        return false;
    }
    return true;
  }
  if ( const auto *polygonA = qgsgeometry_cast<const QgsPolygon *>( a ) )
  {
    const auto *polygonB = qgsgeometry_cast<const QgsPolygon *>( b );
    if ( !polygonB || polygonA->numInteriorRings() != polygonB->numInteriorRings() || !polygonA->exteriorRing() || !polygonB->exteriorRing() )
      return std::nullopt;
    std::optional<bool> same = SameVertices( polygonA->exteriorRing(), polygonB->exteriorRing(), limit );
    for ( int i = 0; same && *same && i < polygonA->numInteriorRings(); ++i )
      same = SameVertices( polygonA->interiorRing( i ), polygonB->interiorRing( i ), limit );
    return same;
  }
  if ( const auto *collectionA = qgsgeometry_cast<const QgsGeometryCollection *>( a ) )
  {
    const auto *collectionB = qgsgeometry_cast<const QgsGeometryCollection *>( b );
    if ( !collectionB || collectionA->numGeometries() != collectionB->numGeometries() )
      return std::nullopt;
    std::optional<bool> same = true;
    for ( int i = 0; same && *same && i < collectionA->numGeometries(); ++i )
      same = SameVertices( collectionA->geometryN( i ), collectionB->geometryN( i ), limit );
    return same;
  }
  if ( const auto *pointA = qgsgeometry_cast<const QgsPoint *>( a ) )
  {
    const auto *pointB = qgsgeometry_cast<const QgsPoint *>( b );
    if ( !pointB )
      return std::nullopt;
    return ( pointA->x() - pointB->x() ) * ( pointA->x() - pointB->x() ) + ( pointA->y() - pointB->y() ) * ( pointA->y() - pointB->y() ) <= limit;
  }
  return std::nullopt;
}

// Heights beside a flat shape: on the ground when each lies within the tolerance of 0.
bool OnTheGround( const QgsAbstractGeometry *shape, double tolerance )
{
  for ( auto vertex = shape->vertices_begin(); vertex != shape->vertices_end(); ++vertex )
  {
    if ( std::abs( ( *vertex ).z() ) > tolerance )
      return false;
  }
  return true;
}

// Two shapes of different types in one form (one format reads every polygon as a
// multi-part, another keeps heights of 0): a multi-part of one part as that part, flat
// beside a flat shape, no measures. False when they cannot be the same: another kind
// of shape, or heights off the ground.
bool MakeComparable( QgsGeometry &a, QgsGeometry &b, double tolerance )
{
  if ( QgsWkbTypes::geometryType( a.wkbType() ) != QgsWkbTypes::geometryType( b.wkbType() ) )
    return false;
  for ( QgsGeometry *shape : { &a, &b } )
  {
    const auto *parts = qgsgeometry_cast<const QgsGeometryCollection *>( shape->constGet() );
    if ( parts && parts->numGeometries() == 1 )
      *shape = QgsGeometry( parts->geometryN( 0 )->clone() );
  }
  const bool heightA = QgsWkbTypes::hasZ( a.wkbType() );
  const bool heightB = QgsWkbTypes::hasZ( b.wkbType() );
  if ( heightA != heightB )
  {
    if ( !OnTheGround( heightA ? a.constGet() : b.constGet(), tolerance ) )
      return false;
    ( heightA ? a : b ).get()->dropZValue();
  }
  for ( QgsGeometry *shape : { &a, &b } )
  {
    if ( QgsWkbTypes::hasM( shape->wkbType() ) )
      shape->get()->dropMValue();
  }
  // a single part beside several: both as multi-parts, to be told apart by place
  if ( QgsWkbTypes::isMultiType( a.wkbType() ) != QgsWkbTypes::isMultiType( b.wkbType() ) )
  {
    a.convertToMultiType();
    b.convertToMultiType();
  }
  return true;
}

bool SameComparableShape( const QgsGeometry &a, const QgsGeometry &b, double tolerance )
{
  // the common case first: the same vertices, each within the tolerance
  const QgsAbstractGeometry *first = a.constGet();
  const QgsAbstractGeometry *second = b.constGet();
  if ( const std::optional<bool> same = SameVertices( first, second, tolerance * tolerance ) )
  {
    if ( *same )
      return true;
  }
  else if ( first->nCoordinates() == second->nCoordinates() )
  {
    const double limit = tolerance * tolerance;
    bool near = true;
    auto i = first->vertices_begin();
    auto j = second->vertices_begin();
    for ( ; near && i != first->vertices_end() && j != second->vertices_end(); ++i, ++j )
    {
      const QgsPoint &p = *i;
      const QgsPoint &q = *j;
      near = ( p.x() - q.x() ) * ( p.x() - q.x() ) + ( p.y() - q.y() ) * ( p.y() - q.y() ) <= limit;
    }
    if ( near )
      return true;
  }
  // other vertices (one more on a straight edge, another start point) on the same line
  const QgsRectangle boxA = a.boundingBox();
  const QgsRectangle boxB = b.boundingBox();
  if ( std::abs( boxA.xMinimum() - boxB.xMinimum() ) > tolerance || std::abs( boxA.yMinimum() - boxB.yMinimum() ) > tolerance ||
       std::abs( boxA.xMaximum() - boxB.xMaximum() ) > tolerance || std::abs( boxA.yMaximum() - boxB.yMaximum() ) > tolerance )
    return false;
  const double distance = a.hausdorffDistance( b );
  return distance >= 0 && distance <= tolerance;
}
} // namespace

bool SameShape( const QgsGeometry &a, const QgsGeometry &b, double tolerance )
{
  if ( a.isNull() || b.isNull() )
    return a.isNull() == b.isNull();
  if ( a.wkbType() != b.wkbType() )
  {
    QgsGeometry first = a;
    QgsGeometry second = b;
    return MakeComparable( first, second, tolerance ) && SameComparableShape( first, second, tolerance );
  }
  return SameComparableShape( a, b, tolerance );
}
