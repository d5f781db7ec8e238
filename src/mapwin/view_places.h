#pragma once

// The places file: named views of both windows as UTF-8 JSON, an array of
// {name, window1: {crs, xmin, ymin, xmax, ymax} or null, window2: ... or null}.

#include <QList>
#include <QString>
#include <optional>
#include <qgscoordinatereferencesystem.h>
#include <qgsrectangle.h>

//! One window's view: its extent in the system it was in.
struct PlaceView
{
    //! The authority id, or the WKT of a system that has none.
    QString crs;
    QgsRectangle extent;
};

struct ViewPlace
{
    QString name;
    //! Windows 1 and 2; none for a window that held no project.
    std::optional<PlaceView> window[2];
};

//! crs as the file keeps it.
QString PlaceCrsText( const QgsCoordinateReferenceSystem &crs );
QgsCoordinateReferenceSystem PlaceCrs( const QString &text );

//! "<project base name>_places.json", or "places.json" for no project.
QString ViewPlacesFileName( const QString &projectPath );

//! The places of the file; none when it does not exist. Raises AppError for a file
//! that exists and cannot be read or is not a places list.
QList<ViewPlace> ReadViewPlaces( const QString &path );
//! Writes the whole list under a temporary name first, so that the file is either the
//! old list or the new one. Raises AppError naming the file when it cannot.
void WriteViewPlaces( const QString &path, const QList<ViewPlace> &places );
