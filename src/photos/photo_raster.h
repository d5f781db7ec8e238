#pragma once

#include <QString>
#include <memory>
#include <qgscoordinatetransformcontext.h>

class QgsRasterLayer;

//! Opens an image file as a raster layer reading its header only. The engine, left to
//! itself, reads the whole image at once to choose a contrast stretch (and writes what
//! it found into a file beside it); an 8-bit grey or colour image is drawn as it is
//! instead, so nothing needs reading before it is drawn. Other images (16 bits,
//! palettes) are left to the engine. The layer may be invalid.
std::unique_ptr<QgsRasterLayer> OpenRasterUnread( const QString &path, const QString &name, const QgsCoordinateTransformContext &context );
