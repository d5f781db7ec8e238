#pragma once

// A map window's view as a picture file: georeferenced for other GIS programs, or both
// windows side by side for e-mail.

#include <QString>

class MapViewer;

enum class PictureFormat
{
  PngWithWorldFile,
  GeoTiff,
};

//! Renders the viewer's present view at scale times its pixels on screen (1 = as shown,
//! 2 = twice as many pixels each way over the same ground) and writes it:
//!  PngWithWorldFile: path (.png), a world file beside it (same base name, .pgw) and a
//!  .prj with the system as ESRI WKT;
//!  GeoTiff: path (.tif) with its geotransform and system, DEFLATE-compressed.
//! Raises AppError naming the file when the view is empty or a file cannot be written;
//! a failed write leaves the files as they were.
void WriteViewPicture( const MapViewer *viewer, const QString &path, PictureFormat format, double scale );

//! Both views side by side in one PNG, left on the left, each at its own size times
//! scale, 4 white pixels apart, on white; without a world file. An empty view is white.
void WriteSideBySidePicture( const MapViewer *left, const MapViewer *right, const QString &path, double scale );
