#pragma once

// "情報": the features under a click in one window, beside those at the same ground in
// the other.

#include <QDialog>
#include <QList>
#include <QPair>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <qgsfeatureid.h>
#include <qgspointxy.h>

class MapViewer;
class QTreeWidget;
class QPushButton;

//! A feature found near a point, its own fields as texts (name, value).
struct IdentifiedFeature
{
    QString layerName;
    QgsFeatureId id = FID_NULL;
    QList<QPair<QString, QString>> fields;
};

struct FeaturesFound
{
    //! Topmost layer first, and within a layer the shape drawn last first.
    QList<IdentifiedFeature> features;
    //! More features lay there than the limit let in.
    bool more = false;
    //! "layer: reason" for each layer that could not be read.
    QStringList failures;
};

//! The features within tolerance (map units) of the point, over the vector layers the
//! viewer draws now and shows in the legend; hidden shapes are skipped. At most limit.
FeaturesFound FeaturesNear( const MapViewer *viewer, const QgsPointXY &point, double tolerance, int limit = 50 );

class TfrmIdentify : public QDialog
{
    Q_OBJECT
  public:
    explicit TfrmIdentify( QWidget *parent = nullptr );
    ~TfrmIdentify() override;

    //! Fills both sides for a click on pixel of window n.
    void ShowAt( int n, const QPoint &pixel );

    //! One per window: the window and the ground, then a node per feature with its
    //! fields as rows.
    QTreeWidget *treeIdentify1 = nullptr;
    QTreeWidget *treeIdentify2 = nullptr;
    QPushButton *bbtnIdentifyClose = nullptr;

    QTreeWidget *Tree( int n ) const { return n == 1 ? treeIdentify1 : treeIdentify2; }
};

//! Lists what lies under the pixel of window n and at the same ground in the other
//! window, in the box "情報" of the program (made at the first use).
void IdentifyAt( int n, const QPoint &pixel );
