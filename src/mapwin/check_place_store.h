#pragma once

// The check-place list on disk: a GeoPackage beside window 1's project holding one
// point layer in window 1's system, and the CSV export. Each change of the file is one
// SQLite transaction, so an entry written is never half there, whatever ends the
// program afterwards.

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <qgscoordinatereferencesystem.h>
#include <qgspointxy.h>

//! What a shared list has still to be told of an entry made or changed here.
enum class CheckPending
{
  None = 0,
  Insert = 1,
  Note = 2,
  Remove = 3,
};

//! One stamped place.
struct CheckPlace
{
    //! In a shared list, numbers come from the database: an entry not yet sent has a
    //! number below 0 that holds only here.
    int number = 0;
    //! Names the entry wherever it goes (a UUID without braces).
    QString id;
    QString author;
    CheckPending pending = CheckPending::None;
    QDateTime time;
    //! In window 1's map system; the point of the file's layer.
    QgsPointXY point1;
    //! In window 2's map system; none when the place lies outside it.
    std::optional<QgsPointXY> point2;
    //! The project file names (without folder) of the two windows at the stamp.
    QString project1;
    QString project2;
    QString note;
};

//! "<project folder>/<project base name>_checks.gpkg"; empty for an empty path.
QString CheckPlaceFilePath( const QString &projectPath );
//! The local copy of a shared list, which also keeps what the server has not yet
//! been told: "<project folder>/<project base name>_checks_<list>.gpkg", the list name
//! with the characters a file name cannot hold replaced.
QString SharedCheckPlaceFilePath( const QString &projectPath, const QString &listName );

//! The check-place file of one project. Nothing is kept open between calls: each call
//! opens the file, does its work and closes it again.
class CheckPlaceFile
{
  public:
    //! crs: the system a new file's layer gets (window 1's).
    explicit CheckPlaceFile( const QString &path, const QgsCoordinateReferenceSystem &crs = QgsCoordinateReferenceSystem() );

    const QString &Path() const { return mPath; }

    //! The entries, ordered by number; none when the file or its layer does not exist.
    //! Raises AppError for a file that exists and cannot be read.
    QList<CheckPlace> Read() const;

    // Each of these is one transaction; the file is created with its layer by the first
    // write. They raise AppError when the file cannot be written, and the file then
    // holds what it held before.

    void Insert( const CheckPlace &place ) const;
    //! Raises AppError when the file holds no entry of that number.
    void SetNote( int number, const QString &note ) const;
    //! An entry the file does not hold is already gone.
    void Remove( int number ) const;
    //! The file's entries become exactly places.
    void ReplaceAll( const QList<CheckPlace> &places ) const;
    //! Writes the entries by their ids (replacing the ones of the same id) and removes
    //! the entries of removedIds, all in one transaction.
    void Store( const QList<CheckPlace> &places, const QStringList &removedIds ) const;

    //! The layer's name inside the file.
    static QString LayerName();

  private:
    QString mPath;
    QgsCoordinateReferenceSystem mCrs;
};

//! The entries as CSV (UTF-8 with a byte-order mark, CRLF, a header line), for
//! spreadsheets. Raises AppError when the file cannot be written.
void WriteCheckPlacesCsv( const QString &path, const QList<CheckPlace> &places );

//! The CSV text WriteCheckPlacesCsv writes, without the byte-order mark.
QString CheckPlacesCsvText( const QList<CheckPlace> &places );

//! A coordinate as the list shows it: millimetres for metres, seven decimals for
//! values that can be degrees (up to 360).
QString CheckPlaceCoordinateText( double value );
