/*
 * Checks the plane geometry behind the photo code: whether a point lies in a ring, a quick test
 * against the ring's box, and whether two segments cross. The tables fix the answers on edges,
 * corners and shared ends, where a rewritten formula would most easily differ. The quick test is
 * compared with the full one on a grid of points, since it may only skip points that the full test
 * rejects too.
 */
#include "photos/point_in_polygon.h"
#include "photos/segment_crossing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using Ring = std::vector<QgsPointXY>;

const Ring kSquareCounterClockwise { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 }, { 0, 0 } };
const Ring kSquareClockwise { { 0, 0 }, { 0, 1 }, { 1, 1 }, { 1, 0 }, { 0, 0 } };
const Ring kSquareOpen { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
const Ring kSquareOpenClockwise { { 0, 0 }, { 0, 1 }, { 1, 1 }, { 1, 0 } };

// The vertex count is passed as it is, so a closed ring includes its repeated first vertex and an
// open one does not. Both forms must give the same answers.
bool Inside( const Ring &ring, const QgsPointXY &point )
{
  return IsPointInPolygon( ring.data(), static_cast<int>( ring.size() ), point );
}
} // namespace

TEST( PointInPolygon, UnitSquareInEveryWindingAndClosure )
{
  struct Case
  {
      QgsPointXY point;
      bool inside;
      const char *what;
  };
  // Points on the border are not treated alike: the bottom and left edges belong to the square,
  // the right and top edges do not, and of the corners only the bottom right one does. These
  // answers must not depend on direction or closure.
  const Case cases[] = {
    { { 0.5, 0.5 }, true, "centre" },
    { { 0.5, 0 }, true, "bottom edge" },
    { { 0, 0.5 }, true, "left edge" },
    { { 1, 0.5 }, false, "right edge" },
    { { 0.5, 1 }, false, "top edge" },
    { { 1, 0 }, true, "bottom-right corner" },
    { { 0, 0 }, false, "bottom-left corner" },
    { { 1, 1 }, false, "top-right corner" },
    { { 0, 1 }, false, "top-left corner" },
    { { 1.5, 0.5 }, false, "right of the square" },
    { { 0.5, -1e-9 }, false, "just below" },
    { { 1 - 1e-9, 0.5 }, true, "just inside the right edge" },
  };
  for ( const Ring *ring : { &kSquareCounterClockwise, &kSquareClockwise, &kSquareOpen, &kSquareOpenClockwise } )
  {
    for ( const Case &c : cases )
      EXPECT_EQ( Inside( *ring, c.point ), c.inside ) << c.what << " of a ring of " << ring->size() << " starting to " << ring->at( 1 ).x();
  }
}

TEST( PointInPolygon, RingWoundTwiceAndEmptyRings )
{
  Ring twice = kSquareOpen;
  twice.insert( twice.end(), kSquareOpen.begin(), kSquareOpen.end() );
  EXPECT_FALSE( Inside( twice, { 0.5, 0.5 } ) ) << "two turns around the point";
  EXPECT_TRUE( Inside( kSquareOpen, { 0.5, 0.5 } ) );

  EXPECT_FALSE( IsPointInPolygon( kSquareOpen.data(), 0, { 0.5, 0.5 } ) );
  EXPECT_FALSE( IsPointInPolygon( kSquareOpen.data(), -3, { 0.5, 0.5 } ) );
  EXPECT_FALSE( IsPointInPolygon( kSquareOpen.data(), 1, { 0, 0 } ) ) << "a lone vertex holds nothing, not even itself";
}

TEST( PointInPolygon, ClearlyOutsideNeverContradictsTheAngleSum )
{
  // a concave ring, a sliver and a ring far from the origin, probed on a grid that
  // runs through their boxes' edges and a little beyond
  const Ring rings[] = {
    { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 5, 2 }, { 0, 10 }, { 0, 0 } },
    { { 0, 0 }, { 1000, 1e-7 }, { 0, 2e-7 } },
    { { -5990.5, -36299.5 }, { -5600, -36299.5 }, { -5600, -36000.25 }, { -5990.5, -36000.25 } },
  };
  for ( const Ring &ring : rings )
  {
    // A minimal box is turned inside out, so the first vertex included sets all four sides.
    QgsRectangle box;
    box.setMinimal();
    for ( const QgsPointXY &vertex : ring )
      box.include( vertex );
    int skipped = 0;
    // Steps of a sixteenth run from half a box before the ring to half a box beyond it, and 0 and
    // 16 fall on the edges. Of the 1089 probes 800 lie outside the box. The sliver is only 2e-7
    // high, but the 528 probes beside it are enough to pass 400.
    for ( int i = -8; i <= 24; ++i )
    {
      for ( int j = -8; j <= 24; ++j )
      {
        const QgsPointXY point( box.xMinimum() + box.width() * i / 16.0, box.yMinimum() + box.height() * j / 16.0 );
        if ( IsClearlyOutsideRingBox( box, point ) )
        {
          ++skipped;
          // The check goes one way only: a skipped point must be outside, while a point that is
          // not skipped may be either.
          EXPECT_FALSE( Inside( ring, point ) ) << point.toString( 12 ).toStdString();
        }
      }
    }
    EXPECT_GT( skipped, 400 ) << "the probes beyond the box should be skipped";
    EXPECT_FALSE( IsClearlyOutsideRingBox( box, QgsPointXY( box.xMaximum(), box.yMinimum() ) ) ) << "a box corner is not clearly outside";
  }
}

TEST( SegmentCrossing, EndsCountParallelsDoNot )
{
  struct Case
  {
      LineSegment first;
      LineSegment second;
      bool crossing;
      const char *what;
  };
  // Touching at an end counts as crossing, but segments on parallel lines never do, even where
  // they overlap or share an end. A gap of 0.000001 is already a miss.
  const Case cases[] = {
    { { { 0, 0 }, { 10, 10 } }, { { 0, 10 }, { 10, 0 } }, true, "an X" },
    { { { 12, 2 }, { 10, 2 } }, { { 10, 10 }, { 10, 0 } }, true, "ends on the other" },
    { { { 10, 2 }, { 12, 2 } }, { { 10, 10 }, { 10, 0 } }, true, "starts on the other" },
    { { { 10, 0 }, { 12, 5 } }, { { 10, 10 }, { 10, 0 } }, true, "end to end, at an angle" },
    { { { 0, 5 }, { 20, 5 } }, { { 10, 10 }, { 10, 5.000001 } }, false, "stops just short" },
    { { { 0, 0 }, { 10, 0 } }, { { 0, 1 }, { 10, 1 } }, false, "parallel" },
    { { { 0, 0 }, { 10, 0 } }, { { 5, 0 }, { 15, 0 } }, false, "overlapping on one line" },
    { { { 0, 0 }, { 10, 0 } }, { { 10, 0 }, { 15, 0 } }, false, "end to end on one line" },
    { { { 0, 0 }, { 0, 0 } }, { { 0, 0 }, { 1, 1 } }, false, "a segment of no length" },
    { { { 0, 0 }, { 4, 4 } }, { { 5, 0 }, { 9, -4 } }, false, "lines meet beyond both ends" },
  };
  for ( const Case &c : cases )
  {
    EXPECT_EQ( GisGetLinesCrossing( c.first, c.second ), c.crossing ) << c.what;
    EXPECT_EQ( GisGetLinesCrossing( c.second, c.first ), c.crossing ) << c.what << ", swapped";
  }

  QgsPointXY at;
  // The lines are y = x and y = 4 - x / 2, which meet where 1.5 x = 4, at 8/3.
  ASSERT_TRUE( GisGetLinesCrossing( { { 0, 0 }, { 10, 10 } }, { { 0, 4 }, { 8, 0 } }, &at ) );
  EXPECT_NEAR( at.x(), 8.0 / 3, 1e-12 );
  EXPECT_NEAR( at.y(), 8.0 / 3, 1e-12 );
}
