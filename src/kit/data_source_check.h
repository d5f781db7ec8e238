#pragma once

// Checks of data files before the engine opens them, and the handling of GDAL's own
// error reports, so that a damaged file is reported once, in words, with its name.

#include <QString>
#include <QStringList>
#include <optional>

//! What is wrong with a shapefile that the engine would open badly or not at all: a
//! missing index (.shx), or a .shp, .shx or .dbf shorter than its header says. Nothing
//! when the files are whole (or the path is not a shapefile).
std::optional<QString> ShapefileProblem( const QString &shpPath );

//! Whether the problem keeps the shapefile from opening at all (a missing index).
bool ShapefileUnopenable( const QString &shpPath );

//! Collects GDAL's error reports of this thread while it lives, instead of printing
//! them.
class GdalErrorCollector
{
  public:
    GdalErrorCollector();
    ~GdalErrorCollector();
    GdalErrorCollector( const GdalErrorCollector & ) = delete;
    GdalErrorCollector &operator=( const GdalErrorCollector & ) = delete;

    //! Failures and warnings, oldest first.
    QStringList Messages() const { return mMessages; }

  private:
    QStringList mMessages;
};

//! Replaces GDAL's default report (one stderr line per error, from every drawing
//! thread) by one that prints each distinct message once. Called once at start.
void InstallQuietGdalErrorHandler();

//! Keeps GDAL from writing side files (".aux.xml" statistics) beside the data it reads:
//! photos and maps are often on shares the user may not or should not write to.
void DisableGdalSideFiles();
