#pragma once

// This program's own project format (.ttkproject, .ttkgp, .ttkls): UTF-8 text in
// sections, described in docs/formats/project.md.

#include "layer_style.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <qgscoordinatereferencesystem.h>
#include <qgsrectangle.h>

class QgsMapLayer;

struct ProjectLayerEntry
{
    QString name;
    //! Path relative to the project file (or absolute), optionally with "|layername=...",
    //! or a provider connection text (PostGIS: a QGIS data source URI).
    QString source;
    //! "ogr", "gdal", "postgres", ... ; empty: OGR for vector files, GDAL for images.
    QString provider;
    bool visible = true;
    //! Group path, levels separated by "/"; empty for the top level.
    QString group;
    //! Only vector layers; absent keeps the provider's default look.
    std::optional<VectorStyle> style;
    //! A QGIS style file (.qml) applied after the style above; relative to the project.
    QString styleFile;
    int transparency = 100;
    //! Scale ratios (1:5000 is 0.0002); 0 leaves that side open.
    double minScale = 0;
    double maxScale = 0;
    bool basemap = false;
    bool hideFromLegend = false;

    bool operator==( const ProjectLayerEntry &other ) const;
};

struct ProjectDescription
{
    QgsCoordinateReferenceSystem crs;
    //! Initial view; null for the full extent.
    QgsRectangle extent;
    //! Bottom layer first.
    QList<ProjectLayerEntry> layers;
};

//! Reads a project file (UTF-8, or Shift-JIS from Windows). Raises AppError when the
//! file cannot be read or is not a project of this format.
ProjectDescription ReadProjectFile( const QString &path );

//! Writes a project file as UTF-8. Raises AppError when it cannot be written.
void WriteProjectFile( const QString &path, const ProjectDescription &project );

//! Opens the layer of an entry, sources relative to baseDir. Returns nullptr with
//! "name: reason" in *error when the source cannot be opened; a layer that opened but
//! is damaged (a truncated shapefile) comes back with "name: reason" in *error too.
std::unique_ptr<QgsMapLayer> CreateProjectLayer( const ProjectLayerEntry &entry, const QString &baseDir, QString *error );

//! True for the extensions of this program's project format.
bool IsOwnProjectFile( const QString &path );
