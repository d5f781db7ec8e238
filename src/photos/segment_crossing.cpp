#include "segment_crossing.h"

bool GisGetLinesCrossing( const LineSegment &first, const LineSegment &second, QgsPointXY *crossing )
{
  const double rx = first.end.x() - first.start.x();
  const double ry = first.end.y() - first.start.y();
  const double sx = second.end.x() - second.start.x();
  const double sy = second.end.y() - second.start.y();
  double denominator = rx * sy - ry * sx;
  if ( denominator == 0 )
    return false;
  const double qx = second.start.x() - first.start.x();
  const double qy = second.start.y() - first.start.y();
  // the parameters along each segment, t and u, stay fractions numerator / denominator
  // and are compared undivided, so that an end point lying exactly on the other
  // segment gives exactly 0 or 1
  double tNumerator = qx * sy - qy * sx;
  double uNumerator = qx * ry - qy * rx;
  if ( denominator < 0 )
  {
    denominator = -denominator;
    tNumerator = -tNumerator;
    uNumerator = -uNumerator;
  }
  if ( !( tNumerator >= 0 && tNumerator <= denominator && uNumerator >= 0 && uNumerator <= denominator ) )
    return false;
  if ( crossing )
  {
    const double t = tNumerator / denominator;
    *crossing = QgsPointXY( first.start.x() + t * rx, first.start.y() + t * ry );
  }
  return true;
}
