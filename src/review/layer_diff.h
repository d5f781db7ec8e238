#pragma once

// Differences between a layer of window 1 (the old state) and a layer of window 2
// (the new state): features added, removed and changed, matched by a key field or,
// without one, by their geometry.

#include "review/diff_reading.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <qgscoordinatetransform.h>
#include <qgsfeatureid.h>
#include <qgsfields.h>
#include <qgsgeometry.h>

class QgsAbstractFeatureSource;
class QgsVectorLayer;

enum class DiffKind
{
  Added,   //!< only in window 2
  Removed, //!< only in window 1
  Changed, //!< in both, with another geometry or other values
};

//! One difference. Ids are those of the layer the feature is in (FID_NULL: none).
struct DiffRow
{
    DiffKind kind = DiffKind::Changed;
    QgsFeatureId oldId = FID_NULL;
    QgsFeatureId newId = FID_NULL;
    //! The key value as text (empty when compared without a key).
    QString key;
    //! Changed rows: the changed attribute names, and "形状" for the geometry.
    QStringList changedFields;
    //! The geometry in window 1's system (the new one for added and changed rows).
    QgsGeometry geometry;
};

struct DiffResult
{
    QList<DiffRow> rows;
    //! Key values held by more than one feature of one layer: reported, not compared.
    QStringList duplicateOldKeys;
    QStringList duplicateNewKeys;
    //! Features without a key value: left out of the comparison.
    int nullOldKeys = 0;
    int nullNewKeys = 0;
    bool cancelled = false;

    int Count( DiffKind kind ) const;
};

//! What the comparison reads and how; built on the interface thread, run anywhere.
struct DiffInput
{
    //! Feature sources safe to read on another thread (copies of the layers' sources),
    //! with their fields and feature counts taken beforehand.
    std::shared_ptr<QgsAbstractFeatureSource> oldSource;
    std::shared_ptr<QgsAbstractFeatureSource> newSource;
    QgsFields oldFields;
    QgsFields newFields;
    //! Set for both layers or for neither: both are then read from their files, so that
    //! their values come through one reader and compare alike.
    std::optional<DiffFile> oldFile;
    std::optional<DiffFile> newFile;
    long long featureCount = 0;
    //! Window 2's system to window 1's (an identity transform when they agree).
    QgsCoordinateTransform newToOld;
    //! A field present in both layers; empty: features match by geometry.
    QString keyField;
    //! Window 1's map units: vertices nearer than this count as the same place.
    double tolerance = 0.01;
    //! Fields not compared: the data sources' own feature numbers (a GeoPackage's
    //! "fid"), which say nothing about the feature.
    QStringList ignoredFields;
};

//! The input for two layers (their sources copied for a background thread).
DiffInput MakeDiffInput( QgsVectorLayer *oldLayer, QgsVectorLayer *newLayer, const QString &keyField, double tolerance );

//! Names of the fields both layers have, in the order of the old layer.
QStringList CommonFieldNames( const QgsVectorLayer *oldLayer, const QgsVectorLayer *newLayer );

//! Compares the two layers, reading each once; a hash of the key, or of the place on a
//! grid as fine as the tolerance, finds the partner of each feature, never a pass over
//! all pairs.
DiffResult CompareLayers( const DiffInput &input, DiffProgress *progress = nullptr );

//! "追加", "削除", "変更".
QString DiffKindText( DiffKind kind );
