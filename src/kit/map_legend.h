#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

class MapViewer;
class QgsMapLayer;
class QgsLayerTreeModel;
class QgsLayerTreeView;
class QListWidget;
class QListWidgetItem;

//! The legend of a viewer: in Layers mode a flat list of its layers, top layer first;
//! in Groups mode the project's groups and layers as a tree. Both switch layers on and
//! off, reorder them by dragging and select one. Layers hidden from the legend never
//! show.
class MapLegend : public QWidget
{
    Q_OBJECT
  public:
    enum class Mode
    {
      Layers,
      Groups,
    };

    MapLegend( Mode mode, QWidget *parent = nullptr );
    ~MapLegend() override;

    //! Binds the legend to a viewer and follows its project from now on.
    void SetViewer( MapViewer *viewer );
    MapViewer *Viewer() const { return mViewer; }

    //! The selected layer, nullptr when none.
    QgsMapLayer *SelectedLayer() const;
    void SetSelectedLayer( QgsMapLayer *layer );

    //! Layer names as listed, top first (Layers mode).
    QStringList ListedNames() const;

  signals:
    void layerSelected( QgsMapLayer *layer );

  private:
    void Bind();
    void Rebuild();
    void ScheduleRebuild();
    void ApplyDraggedOrder( int movedRow );

    Mode mMode;
    QPointer<MapViewer> mViewer;
    QListWidget *mList = nullptr;
    QgsLayerTreeView *mTree = nullptr;
    QgsLayerTreeModel *mModel = nullptr;
    QTimer mRebuildTimer;
    bool mRebuilding = false;
};
