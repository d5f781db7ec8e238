#pragma once

#include <QString>

class QgsCoordinateReferenceSystem;

//! The print rectangle as typed, in map units; not reordered.
struct PrintAreaCorners
{
    double xmin = 0;
    double ymin = 0;
    double xmax = 0;
    double ymax = 0;
};

//! Writes the print area as a shapefile at path (".shp" is added when the name has
//! another ending): one polygon "印刷範囲" of the five points (xmin, ymin), (xmin,
//! ymax), (xmax, ymax), (xmax, ymin), (xmin, ymin), each with height 0, and a
//! projection file of crs when it is valid. The files are made beside the target and
//! moved into place only when all of them were written, so a failure leaves nothing
//! behind and an existing shapefile whole; it raises AppError naming the file.
void WritePrintAreaShape( const QString &path, const PrintAreaCorners &corners, const QgsCoordinateReferenceSystem &crs );
