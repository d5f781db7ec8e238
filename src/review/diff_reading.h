#pragma once

// Reading the two layers of a comparison: each feature's id, shape, compared values
// and key, through the engine or, for a layer that is a plain file table, straight
// from the file with OGR (the engine's reader costs more than twice OGR's own).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>
#include <qgsattributes.h>
#include <qgscoordinatetransform.h>
#include <qgsfeatureid.h>
#include <qgsgeometry.h>
#include <qgsrectangle.h>
#include <vector>

class QgsAbstractFeatureSource;
class QgsFields;

//! A layer that is a table of a file as it stands (no edits, filter, joins or computed
//! fields): read straight with OGR.
struct DiffFile
{
    QString path;
    QString layerName; // empty: the table at layerIndex
    int layerIndex = 0;
};

//! Progress: features read so far and the total of both layers.
struct DiffProgress
{
    std::atomic<long long> done{ 0 };
    std::atomic<long long> total{ 0 };
    std::atomic<bool> cancel{ false };
};

struct DiffEntry
{
    QgsFeatureId id = FID_NULL;
    //! The shape as the file holds it (ISO WKB), when read straight from a file
    //! without a change of system; parsed only when needed.
    QByteArray wkb;
    QgsRectangle box;
    QgsAttributes values; // the compared fields, in one order for both layers
    QVariant key;
    QString keyText;
    uint keyHash = 0; // of keyText, made on the reading thread
    bool matched = false;

    bool HasShape() const { return !wkb.isEmpty() || ( mShape && !mShape->isNull() ); }
    //! The shape in window 1's system.
    const QgsGeometry &Shape() const;
    void SetShape( const QgsGeometry &shape );

  private:
    // made only when asked for: even an empty geometry costs an allocation
    mutable std::optional<QgsGeometry> mShape;
};

//! Whether two entries lie on the same ground within the tolerance.
bool SameEntryShape( const DiffEntry &a, const DiffEntry &b, double tolerance );

//! What a reader needs besides the layer: the compared fields and the key.
struct ReadPlan
{
    QStringList fields;
    QString keyField;
    const QgsCoordinateTransform *transform = nullptr; // null: the same system
    DiffProgress *progress = nullptr;
};

//! Reads a layer through the engine's feature source. False when cancelled.
bool ReadThroughEngine( QgsAbstractFeatureSource &source, const QgsFields &fields, const ReadPlan &plan, std::vector<DiffEntry> &entries );

//! A file table opened for one reading on one thread.
class FileTableReader
{
  public:
    //! Null when the table cannot be read straight: not openable, strings not in
    //! UTF-8, or a compared field missing from the file.
    static std::unique_ptr<FileTableReader> Open( const DiffFile &file, const ReadPlan &plan );
    ~FileTableReader();
    FileTableReader( const FileTableReader & ) = delete;
    FileTableReader &operator=( const FileTableReader & ) = delete;

    //! Reads every feature. False when cancelled.
    bool Read( const ReadPlan &plan, std::vector<DiffEntry> &entries );

  private:
    FileTableReader() = default;
    struct Column
    {
        int index = -1; // -1: the feature number
        int type = 0;
        int subType = 0;
    };
    void *mDataset = nullptr;
    void *mLayer = nullptr;
    QVector<Column> mColumns;
    Column mKey;
    bool mHasKey = false;
};
