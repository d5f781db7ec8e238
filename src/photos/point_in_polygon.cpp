#include "point_in_polygon.h"

#include <algorithm>
#include <cmath>

namespace
{
// Fifteen digits, slightly less than the double nearest pi: an edge running through the
// point (an angle difference of exactly pi) is always folded, which settles on which
// side the boundary falls.
constexpr double kHalfTurn = 3.14159265358979;

double Sign( double value )
{
  return value > 0 ? 1.0 : ( value < 0 ? -1.0 : 0.0 );
}

double AngleSeen( const QgsPointXY &vertex, const QgsPointXY &point )
{
  return std::atan2( vertex.y() - point.y(), vertex.x() - point.x() );
}
} // namespace

bool IsPointInPolygon( const QgsPointXY *vertices, int count, const QgsPointXY &point )
{
  double sum = 0;
  for ( int i = 0; i < count; ++i )
  {
    const int j = i == count - 1 ? 0 : i + 1;
    double turn = AngleSeen( vertices[j], point ) - AngleSeen( vertices[i], point );
    if ( std::fabs( turn ) > kHalfTurn )
      turn = turn - Sign( turn ) * kHalfTurn * 2;
    sum += turn;
  }
  return std::fabs( std::fabs( sum ) - kHalfTurn * 2 ) < 0.001;
}

bool IsClearlyOutsideRingBox( const QgsRectangle &ringBox, const QgsPointXY &point )
{
  // With every vertex at least a gap away on one side of the point, no angle difference
  // comes near half a turn, nothing is folded and the sum telescopes to about 0. The gap
  // must not vanish against the spread across that side, or the angles of two vertices
  // could round to plus and minus a quarter turn.
  const double acrossY = std::max( std::fabs( ringBox.yMaximum() - point.y() ), std::fabs( ringBox.yMinimum() - point.y() ) );
  const double acrossX = std::max( std::fabs( ringBox.xMaximum() - point.x() ), std::fabs( ringBox.xMinimum() - point.x() ) );
  constexpr double kRelativeGap = 1e-9;
  const double gapLeft = ringBox.xMinimum() - point.x();
  const double gapRight = point.x() - ringBox.xMaximum();
  const double gapBelow = ringBox.yMinimum() - point.y();
  const double gapAbove = point.y() - ringBox.yMaximum();
  return std::max( gapLeft, gapRight ) > kRelativeGap * acrossY || std::max( gapBelow, gapAbove ) > kRelativeGap * acrossX;
}
