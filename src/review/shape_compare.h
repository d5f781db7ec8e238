#pragma once

// Whether two shapes are the same within a tolerance, also when the formats that read
// them gave them different types (a multi-part of one part, heights of 0).

class QgsGeometry;

//! Whether two geometries lie within the tolerance of each other everywhere.
bool SameShape( const QgsGeometry &a, const QgsGeometry &b, double tolerance );
