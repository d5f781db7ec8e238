#pragma once

#include <qgspointxy.h>
#include <qgsrectangle.h>

//! Whether point lies inside the polygon of the first count vertices, by summing the
//! angles under which its edges are seen from the point. The ring closes itself (a last
//! vertex repeating the first changes nothing) and may run either way round; a ring
//! wound twice around the point counts as outside, and so does a count of 0 or less.
//! On the boundary the answer is one-sided: of an axis-parallel square, the bottom and
//! left edges and the bottom-right corner count as inside, the rest as outside.
bool IsPointInPolygon( const QgsPointXY *vertices, int count, const QgsPointXY &point );

//! True when point lies so clearly outside ringBox (the bounding box of a ring) that
//! IsPointInPolygon is certain to answer false for that ring: a cheap test to skip it.
//! False says nothing.
bool IsClearlyOutsideRingBox( const QgsRectangle &ringBox, const QgsPointXY &point );
