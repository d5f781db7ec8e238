#pragma once

#include <qgspointxy.h>

//! A straight segment between two map points.
struct LineSegment
{
    QgsPointXY start;
    QgsPointXY end;
};

//! Whether the two segments meet, their end points included (a segment ending on the
//! other counts). Parallel segments never do, also when they overlap on one line.
//! *crossing, when given, receives the meeting point.
bool GisGetLinesCrossing( const LineSegment &first, const LineSegment &second, QgsPointXY *crossing = nullptr );
