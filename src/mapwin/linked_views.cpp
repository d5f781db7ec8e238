/*
 * Carries points, extents and outlines from one viewer's coordinate system to another's.
 * SameSystem decides first whether any transformation is needed, and all three conversions depend
 * on it. They differ on failure: TransformPoint lets the exception out, CopyVisibleExtent leaves
 * the target alone, and ExtentRingIn returns an empty ring.
 */
#include "linked_views.h"

#include "kit/map_viewer.h"
#include "settings/settings_dialog.h"
#include "widgets/forms.h"

#include <qgscoordinatetransform.h>
#include <qgsexception.h>

namespace
{
// An invalid system counts as the same, since nothing could be transformed with it; the numbers
// are then used unchanged.
bool SameSystem( const MapViewer *a, const MapViewer *b )
{
  const QgsCoordinateReferenceSystem ca = a->Frame().crs;
  const QgsCoordinateReferenceSystem cb = b->Frame().crs;
  return !ca.isValid() || !cb.isValid() || ca == cb;
}
} // namespace

bool ViewsLinked()
{
  // While there is no settings dialog yet, the views count as linked.
  return !Forms().settings || Forms().settings->Compare().linkExtent;
}

// Throws QgsCsException when the point cannot be transformed, so callers have to catch it.
QgsPointXY TransformPoint( const MapViewer *from, const MapViewer *to, const QgsPointXY &point )
{
  if ( SameSystem( from, to ) )
    return point;
  const QgsCoordinateTransform transform( from->Frame().crs, to->Frame().crs, to->Frame().context );
  return transform.transform( point );
}

void CopyVisibleExtent( const MapViewer *from, MapViewer *to )
{
  QgsRectangle extent = from->VisibleExtent();
  if ( !SameSystem( from, to ) )
  {
    // the same ground, not the same numbers, when the two projects use different systems
    try
    {
      const QgsCoordinateTransform transform( from->Frame().crs, to->Frame().crs, to->Frame().context );
      extent = transform.transformBoundingBox( extent );
    }
    catch ( const QgsCsException & )
    {
      return;
    }
  }
  to->SetVisibleExtent( extent );
}

QPolygonF ExtentRingIn( const MapViewer *from, const MapViewer *to )
{
  const QgsRectangle extent = from->VisibleExtent();
  if ( extent.isEmpty() )
    return QPolygonF();
  const bool same = SameSystem( from, to );
  // Equal systems need 4 points; otherwise 16 steps a side give 64.
  const int steps = same ? 1 : 16;
  const QgsPointXY corners[] = { { extent.xMinimum(), extent.yMinimum() },
                                 { extent.xMaximum(), extent.yMinimum() },
                                 { extent.xMaximum(), extent.yMaximum() },
                                 { extent.xMinimum(), extent.yMaximum() } };
  QPolygonF ring;
  try
  {
    for ( int side = 0; side < 4; ++side )
    {
      const QgsPointXY &a = corners[side];
      const QgsPointXY &b = corners[( side + 1 ) % 4];
      for ( int step = 0; step < steps; ++step )
      {
        // t stops at 15/16, because the end corner is the next side's first point. The ring is
        // therefore not closed by a repeated point.
        const double t = double( step ) / steps;
        const QgsPointXY point = TransformPoint( from, to, QgsPointXY( a.x() + ( b.x() - a.x() ) * t, a.y() + ( b.y() - a.y() ) * t ) );
        ring << QPointF( point.x(), point.y() );
      }
    }
  }
  catch ( const QgsCsException & )
  {
    return QPolygonF();
  }
  return ring;
}
