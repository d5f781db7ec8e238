/*
 * Keeps a legend widget in step with the layer tree of the viewer's project, through either a flat
 * list or the engine's tree view. In list mode, ticks and drags are written to the tree, and the
 * tree's change signals schedule a refill of the list, so the tree stays the one source of truth.
 * A flag mutes the list's own signals during a refill, which would otherwise be taken for user
 * edits. In tree mode the engine's model does this work, and binding only swaps the model.
 */
#include "map_legend.h"

#include "layer_style.h"
#include "map_viewer.h"

#include <qgslayertree.h>
#include <qgslayertreemodel.h>
#include <qgslayertreeview.h>
#include <qgsmaplayer.h>
#include <qgsproject.h>

#include <QListWidget>
#include <QVBoxLayout>

namespace
{
constexpr int kLayerIdRole = Qt::UserRole + 1;

// Moves a layer's tree node next to another layer's node (above it in drawing order
// when above is true), in the other node's group.
void MoveNodeNextTo( QgsLayerTree *root, QgsMapLayer *layer, QgsMapLayer *neighbour, bool above )
{
  QgsLayerTreeLayer *node = root->findLayer( layer );
  QgsLayerTreeLayer *target = root->findLayer( neighbour );
  if ( !node || !target || node == target )
    return;
  auto *targetParent = qobject_cast<QgsLayerTreeGroup *>( target->parent() );
  auto *nodeParent = qobject_cast<QgsLayerTreeGroup *>( node->parent() );
  if ( !targetParent || !nodeParent )
    return;
  // the clone goes in before the original leaves, or the project would drop the layer
  // the moment its last tree node is gone; tree order runs top first, so "above" is
  // the lower child index
  const int index = targetParent->children().indexOf( target );
  // With the target at index 2, the clone goes in at 2 when above and at 3 when below. The
  // original is removed by pointer, so it does not matter that the insertion may have shifted its
  // index.
  targetParent->insertChildNode( above ? index : index + 1, node->clone() );
  nodeParent->removeChildNode( node );
}
} // namespace

MapLegend::MapLegend( Mode mode, QWidget *parent )
  : QWidget( parent )
  , mMode( mode )
{
  auto *layout = new QVBoxLayout( this );
  layout->setContentsMargins( 0, 0, 0, 0 );
  if ( mode == Mode::Layers )
  {
    mList = new QListWidget( this );
    mList->setDragDropMode( QAbstractItemView::InternalMove );
    mList->setSelectionMode( QAbstractItemView::SingleSelection );
    layout->addWidget( mList );
    // Changing the node makes the tree report back, which leads to a refill. That refill is
    // deferred, so the item is not deleted while its own signal is still being handled.
    connect( mList, &QListWidget::itemChanged, this, [this]( QListWidgetItem *item ) {
      if ( mRebuilding || !mViewer )
        return;
      if ( QgsLayerTreeLayer *node = mViewer->Project()->layerTreeRoot()->findLayer( item->data( kLayerIdRole ).toString() ) )
        node->setItemVisibilityChecked( item->checkState() == Qt::Checked );
    } );
    connect( mList, &QListWidget::currentItemChanged, this, [this] {
      if ( !mRebuilding )
        emit layerSelected( SelectedLayer() );
    } );
    // Qt gives the destination as the row to insert before, counted with the moved row still in
    // its old place. Dragging row 0 below row 2 reports 3, and the row ends at 2; dragging row 3
    // to the top reports 0, which is already right.
    connect( mList->model(), &QAbstractItemModel::rowsMoved, this, [this]( const QModelIndex &, int start, int, const QModelIndex &, int destination ) {
      ApplyDraggedOrder( destination > start ? destination - 1 : destination );
    } );
  }
  else
  {
    mTree = new QgsLayerTreeView( this );
    layout->addWidget( mTree );
  }
  // A zero interval runs the refill once control is back in the event loop. Starting a pending
  // timer again only restarts it, so a burst of tree signals, such as the insert and remove of one
  // move, costs one refill.
  mRebuildTimer.setSingleShot( true );
  mRebuildTimer.setInterval( 0 );
  connect( &mRebuildTimer, &QTimer::timeout, this, &MapLegend::Rebuild );
}

MapLegend::~MapLegend()
{
  if ( mTree )
    mTree->setModel( nullptr );
  delete mModel;
}

// A null viewer is allowed: binding then leaves the list empty. The old viewer is disconnected
// first, so its project changes no longer rebind this legend.
void MapLegend::SetViewer( MapViewer *viewer )
{
  if ( mViewer )
    disconnect( mViewer, nullptr, this, nullptr );
  mViewer = viewer;
  if ( mViewer )
    connect( mViewer, &MapViewer::projectReplaced, this, &MapLegend::Bind );
  Bind();
}

void MapLegend::Bind()
{
  if ( mTree )
  {
    QgsLayerTreeModel *old = mModel;
    mModel = nullptr;
    if ( mViewer )
    {
      mModel = new QgsLayerTreeModel( mViewer->Project()->layerTreeRoot(), this );
      mModel->setFlags( QgsLayerTreeModel::AllowNodeReorder | QgsLayerTreeModel::AllowNodeChangeVisibility | QgsLayerTreeModel::ShowLegend |
                        QgsLayerTreeModel::UseTextFormatting );
    }
    // The view gets its new model before the old one is deleted. The connection below is unique
    // because this runs again for every replaced project, and a second one would report each
    // selection twice.
    mTree->setModel( mModel );
    delete old;
    if ( mTree->selectionModel() )
      connect( mTree, &QgsLayerTreeView::currentLayerChanged, this, &MapLegend::layerSelected, Qt::UniqueConnection );
    return;
  }

  if ( mViewer )
  {
    // Nodes pass these signals up to their parents, so listening at the root also covers layers
    // inside nested groups.
    QgsLayerTree *root = mViewer->Project()->layerTreeRoot();
    connect( root, &QgsLayerTreeNode::addedChildren, this, &MapLegend::ScheduleRebuild );
    connect( root, &QgsLayerTreeNode::removedChildren, this, &MapLegend::ScheduleRebuild );
    connect( root, &QgsLayerTreeNode::visibilityChanged, this, &MapLegend::ScheduleRebuild );
    connect( root, &QgsLayerTreeNode::nameChanged, this, &MapLegend::ScheduleRebuild );
    connect( root, &QgsLayerTree::customLayerOrderChanged, this, &MapLegend::ScheduleRebuild );
  }
  Rebuild();
}

void MapLegend::ScheduleRebuild()
{
  mRebuildTimer.start();
}

// Refills the list from the viewer's layers. The selection is remembered by layer id because
// clearing the list destroys its items; it is restored without emitting layerSelected.
void MapLegend::Rebuild()
{
  if ( !mList )
    return;
  const QString selectedId = SelectedLayer() ? SelectedLayer()->id() : QString();
  mRebuilding = true;
  mList->clear();
  if ( mViewer )
  {
    const QList<QgsMapLayer *> layers = mViewer->Items();
    // The viewer lists its layers bottom first, so they are walked backwards to put the top layer
    // in row 0.
    for ( auto it = layers.crbegin(); it != layers.crend(); ++it )
    {
      QgsMapLayer *layer = *it;
      if ( IsHiddenFromLegend( layer ) )
        continue;
      auto *item = new QListWidgetItem( layer->name(), mList );
      item->setData( kLayerIdRole, layer->id() );
      // Without the drop flag on items, a dragged row lands between rows, not on one.
      item->setFlags( Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled );
      const QgsLayerTreeLayer *node = mViewer->Project()->layerTreeRoot()->findLayer( layer );
      // This is the node's own tick, not whether its group is switched on. A layer without a node
      // shows unticked.
      item->setCheckState( node && node->itemVisibilityChecked() ? Qt::Checked : Qt::Unchecked );
      if ( layer->id() == selectedId )
        mList->setCurrentItem( item );
    }
  }
  mRebuilding = false;
}

// Carries a finished drag over to the tree, taking the row's new position. After dragging A to the
// end of A, B, C, the list reads B, C, A, and A at row 2 goes below C. A single row has no
// neighbour and moves nothing.
void MapLegend::ApplyDraggedOrder( int movedRow )
{
  if ( mRebuilding || !mViewer || movedRow < 0 || movedRow >= mList->count() )
    return;
  QgsProject *project = mViewer->Project();
  const auto layerAt = [&]( int row ) { return project->mapLayer( mList->item( row )->data( kLayerIdRole ).toString() ); };
  QgsMapLayer *moved = layerAt( movedRow );
  // the list runs top first: put the layer above the one now below it, or at the very
  // bottom below the one above it
  if ( movedRow + 1 < mList->count() )
    MoveNodeNextTo( project->layerTreeRoot(), moved, layerAt( movedRow + 1 ), true );
  else if ( movedRow > 0 )
    MoveNodeNextTo( project->layerTreeRoot(), moved, layerAt( movedRow - 1 ), false );
  // Refills even if no node moved, so the list returns to the project's real order.
  ScheduleRebuild();
}

QgsMapLayer *MapLegend::SelectedLayer() const
{
  if ( !mViewer )
    return nullptr;
  if ( mTree )
    return mTree->currentLayer();
  const QListWidgetItem *item = mList->currentItem();
  // The id is looked up afresh, so a layer already removed from the project gives null even while
  // its row is still listed.
  return item ? mViewer->Project()->mapLayer( item->data( kLayerIdRole ).toString() ) : nullptr;
}

// In the list, a null layer or one that is not listed clears the current row. A change made here
// emits layerSelected just as a click does.
void MapLegend::SetSelectedLayer( QgsMapLayer *layer )
{
  if ( mTree )
  {
    mTree->setCurrentLayer( layer );
    return;
  }
  for ( int row = 0; row < mList->count(); ++row )
  {
    if ( layer && mList->item( row )->data( kLayerIdRole ).toString() == layer->id() )
    {
      mList->setCurrentRow( row );
      return;
    }
  }
  mList->setCurrentItem( nullptr );
}

QStringList MapLegend::ListedNames() const
{
  QStringList names;
  if ( mList )
  {
    for ( int row = 0; row < mList->count(); ++row )
      names << mList->item( row )->text();
  }
  return names;
}
