// The content of a map viewer: opening a file into a project of its own, the layers
// that could not load or draw, and the layer list.

#include "map_viewer.h"

#include "data_source_check.h"
#include "layer_kind.h"
#include "layer_style.h"
#include "map_tools.h"
#include "project_file.h"
#include "scale_text.h"
#include "vector_shapes.h"
#include "util/error.h"

#include <qgslayertree.h>
#include <qgslayertreemapcanvasbridge.h>
#include <qgsdatasourceuri.h>
#include <qgsmapcanvas.h>
#include <qgsmapcanvasitem.h>
#include <qgsmapmouseevent.h>
#include <qgsproject.h>
#include <qgsprojectviewsettings.h>
#include <qgsprovidersublayerdetails.h>
#include <qgsproviderregistry.h>
#include <qgsvectorlayer.h>

#include <QApplication>
#include <QScopedValueRollback>
#include <QSet>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QThreadPool>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>

namespace
{
// Walks the path down from root and makes each level that is missing, so "Roads/Main" ends in
// group Main under Roads. Empty parts are skipped: "Roads//Main" gives the same two levels, and an
// empty path returns root itself.
QgsLayerTreeGroup *GroupFor( QgsLayerTreeGroup *root, const QString &path )
{
  QgsLayerTreeGroup *group = root;
  for ( const QString &name : path.split( QLatin1Char( '/' ), Qt::SkipEmptyParts ) )
  {
    QgsLayerTreeGroup *child = group->findGroup( name );
    // a new group goes on top, like a new layer
    group = child ? child : group->insertGroup( 0, name );
  }
  return group;
}
} // namespace

void MapViewer::Open( const QString &path )
{
  // A CancelOpen from an earlier run must not stop this one.
  mOpenCancelled = false;
  const QFileInfo info( path );
  if ( !info.isFile() )
    throw AppError( QStringLiteral( "ファイルが見つかりません: %1" ).arg( path ) );

  // The new project is built aside and mProject stays untouched until InstallProject, so each
  // throw or early return before that leaves the viewer as it was.
  auto project = std::make_unique<QgsProject>();
  QStringList warnings;
  QgsRectangle initialExtent;
  const QString suffix = info.suffix().toLower();

  if ( suffix == QLatin1String( "qgs" ) || suffix == QLatin1String( "qgz" ) )
  {
    connect( project.get(), &QgsProject::layerLoaded, this, [this]( int i, int n ) { emit busy( i, n ); } );
    if ( !project->read( path ) )
      throw AppError( QStringLiteral( "プロジェクトを読み込めません: %1\n%2" ).arg( path, project->error() ) );
    // The extent loses its coordinate system when it becomes a plain rectangle. One given in
    // another system than the project's would be read in the wrong units, so it is ignored and the
    // full extent is used.
    const QgsReferencedRectangle view = project->viewSettings()->defaultViewExtent();
    if ( !view.isNull() && ( !view.crs().isValid() || view.crs() == project->crs() ) )
      initialExtent = view;
    // Layers that did not open stay in the project; they only add a warning.
    for ( QgsMapLayer *layer : project->mapLayers() )
    {
      if ( !layer->isValid() )
        warnings << QStringLiteral( "%1: データソースを開けません (%2)" ).arg( layer->name(), layer->source() );
    }
  }
  else if ( IsOwnProjectFile( path ) )
  {
    const ProjectDescription description = ReadProjectFile( path );
    project->setCrs( description.crs );
    const QString baseDir = info.absolutePath();
    const int count = description.layers.size();
    for ( int i = 0; i < count; ++i )
    {
      // Sent before the layer is loaded and counted from 1: three layers give 1/3, 2/3, 3/3.
      emit busy( i + 1, count );
      // the busy handler lets the user close the program
      if ( mOpenCancelled )
      {
        // Ends the progress display. The half-built project is deleted on return, and
        // mOpenWarnings keeps the texts of the previous Open.
        emit busy( 0, 0 );
        return;
      }
      const ProjectLayerEntry &entry = description.layers.at( i );
      QString error;
      // The error text can come with a layer (opened but damaged) as well as without one (not
      // opened), so it is collected before the null test.
      std::unique_ptr<QgsMapLayer> layer = CreateProjectLayer( entry, baseDir, &error );
      if ( !error.isEmpty() )
        warnings << error;
      if ( !layer )
        continue;
      // When the file names no system, the first layer that has a valid one supplies it.
      if ( !project->crs().isValid() && layer->crs().isValid() )
        project->setCrs( layer->crs() );
      // The project takes ownership here. The false keeps it from placing the layer in the tree by
      // itself, since the node is inserted by hand in the entry's group.
      QgsMapLayer *added = project->addMapLayer( layer.release(), false );
      // entries run bottom first: each goes on top of its group
      QgsLayerTreeLayer *node = GroupFor( project->layerTreeRoot(), entry.group )->insertLayer( 0, added );
      node->setItemVisibilityChecked( entry.visible );
    }
    // Null when the file gives no extent; InstallProject then takes the extent of the layers.
    initialExtent = description.extent;
  }
  else
  {
    // Asked before any provider touches the file. A shapefile that has a problem but can still be
    // opened passes on and gets only a warning.
    if ( ShapefileUnopenable( path ) )
      throw AppError( QStringLiteral( "このファイルは開けません: %1\n%2" ).arg( path, ShapefileProblem( path ).value_or( QString() ) ) );
    if ( const std::optional<QString> problem = ShapefileProblem( path ) )
      warnings << QStringLiteral( "%1: %2" ).arg( info.completeBaseName(), *problem );
    // One file can hold several layers, each a sublayer here.
    const QList<QgsProviderSublayerDetails> sublayers = QgsProviderRegistry::instance()->querySublayers( path );
    const QgsProviderSublayerDetails::LayerOptions options( project->transformContext() );
    for ( const QgsProviderSublayerDetails &sublayer : sublayers )
    {
      // toLayer hands over a new object. The unique_ptr deletes it when the layer is invalid and
      // the loop moves on.
      std::unique_ptr<QgsMapLayer> layer( sublayer.toLayer( options ) );
      if ( !layer || !layer->isValid() )
        continue;
      // A lone layer is named after its file; several keep the names they have in the file, which
      // tell them apart.
      if ( sublayers.size() == 1 )
        layer->setName( info.completeBaseName() );
      if ( !project->crs().isValid() && layer->crs().isValid() )
        project->setCrs( layer->crs() );
      QgsMapLayer *added = project->addMapLayer( layer.release(), false );
      project->layerTreeRoot()->insertLayer( 0, added );
    }
    // Reached when nothing was found or no sublayer was valid. The shown map is still in place at
    // this point.
    if ( project->mapLayers().isEmpty() )
      throw AppError( QStringLiteral( "このファイルは開けません: %1" ).arg( path ) );
  }

  // Set before InstallProject so that a listener of projectReplaced already reads the warnings of
  // the new content.
  mOpenWarnings = warnings;
  InstallProject( std::move( project ), initialExtent );
  emit busy( 0, 0 );
}

QgsMapLayer *MapViewer::LayerNamedInError( const QString &error ) const
{
  if ( !mProject )
    return nullptr;
  // Matches by plain substring and returns the first hit. Empty paths and tables have to be ruled
  // out below, because every text contains the empty string.
  for ( QgsMapLayer *layer : mProject->mapLayers() )
  {
    const QVariantMap parts = QgsProviderRegistry::instance()->decodeUri( layer->providerType(), layer->source() );
    const QString path = parts.value( QStringLiteral( "path" ) ).toString();
    const QString table = layer->providerType() == QLatin1String( "postgres" ) ? QgsDataSourceUri( layer->source() ).table() : QString();
    if ( ( !path.isEmpty() && error.contains( path ) ) || ( !table.isEmpty() && error.contains( table ) ) )
      return layer;
  }
  return nullptr;
}

QString MapViewer::FailureText( const QgsMapLayer *layer, const QString &reason )
{
  // publicSource leaves a database password out
  return QStringLiteral( "%1 (%2): %3" ).arg( layer->name(), layer->publicSource(), reason );
}

// Takes the failures without a layer id out of mDrawFailures and adds their joined reasons to each
// suspected database layer. Two reasons "a" and "b" with one suspect become a single failure
// ending in "a; b".
void MapViewer::NameUnnamedFailures()
{
  QStringList reasons;
  QSet<QString> named;
  for ( auto it = mDrawFailures.begin(); it != mDrawFailures.end(); )
  {
    if ( it->layerId.isEmpty() )
    {
      reasons << it->text;
      it = mDrawFailures.erase( it );
    }
    else
    {
      named.insert( it->layerId );
      ++it;
    }
  }
  // Nothing was taken out, so the list is complete and no database has to be asked.
  if ( reasons.isEmpty() )
    return;
  // a database table names nothing in its reasons ("Data source invalid"): the one that
  // failed last time still fails, another is asked once whether it answers
  QSet<QString> failedBefore;
  // A nameless failure adds an empty id here, which matches no layer.
  for ( const DrawFailure &failure : std::as_const( mLastDrawFailures ) )
    failedBefore.insert( failure.layerId );
  static const QStringList kDatabaseProviders = { QStringLiteral( "postgres" ), QStringLiteral( "mssql" ), QStringLiteral( "oracle" ), QStringLiteral( "hana" ) };
  QList<QgsMapLayer *> suspects;
  for ( QgsMapLayer *layer : mCanvas->layers() )
  {
    if ( named.contains( layer->id() ) || !kDatabaseProviders.contains( layer->providerType() ) )
      continue;
    auto *vector = qobject_cast<QgsVectorLayer *>( layer );
    // The earlier failure is tested first, which spares a query to a source already known to fail.
    if ( failedBefore.contains( layer->id() ) || ( vector && !SourceAnswers( vector ) ) )
      suspects << layer;
  }
  const QString reason = reasons.join( QStringLiteral( "; " ) );
  // Without a suspect the reasons go back in as nameless failures; otherwise the redraw would seem
  // to have drawn everything.
  if ( suspects.isEmpty() )
  {
    for ( const QString &text : std::as_const( reasons ) )
      mDrawFailures.append( { QString(), text } );
    return;
  }
  for ( QgsMapLayer *layer : std::as_const( suspects ) )
    mDrawFailures.append( { layer->id(), FailureText( layer, reason ) } );
}

void MapViewer::DropPendingResizeRedraw()
{
  // the canvas keeps no handle on its resize timer: it is its single-shot child timer
  // of half a second
  for ( QTimer *timer : mCanvas->findChildren<QTimer *>( QString(), Qt::FindDirectChildrenOnly ) )
  {
    if ( timer->isActive() && timer->isSingleShot() && timer->interval() == 500 )
      timer->stop();
  }
}

void MapViewer::Clear()
{
  mOpenWarnings.clear();
  InstallProject( std::make_unique<QgsProject>(), QgsRectangle() );
}

// Swaps the viewer over to the given project and takes ownership of it. The order matters: stop
// drawing, unhook the old project, bind the new one, tell the listeners, delete the old one, then
// set the view.
void MapViewer::InstallProject( std::unique_ptr<QgsProject> project, const QgsRectangle &initialExtent )
{
  mCanvas->cancelJobs(); // blocking: a job left running would outlive the layers and the canvas
  {
    // The bridge listens to the old layer tree and the canvas holds pointers to the old layers, so
    // both let go before that project is deleted. The flag returns to its former value when the
    // block ends.
    const QScopedValueRollback<bool> binding( mBinding, true );
    delete mBridge;
    mBridge = nullptr;
    mCanvas->setLayers( {} );
  }

  std::unique_ptr<QgsProject> old = std::move( mProject );
  mProject = std::move( project );
  BindProject();

  // listeners rebind while the old project still exists
  emit projectReplaced();
  old.reset();

  // Extent() reads mProject, so this works only after the new project is bound.
  mOpenedExtent = initialExtent.isNull() ? Extent() : initialExtent;
  // The lock holds back drawing while the view is set; the Unlock then redraws once.
  Lock();
  SetVisibleExtent( mOpenedExtent );
  Unlock();
}

void MapViewer::BindProject()
{
  const QScopedValueRollback<bool> binding( mBinding, true );
  mCanvas->setProject( mProject.get() );
  mCanvas->setDestinationCrs( mProject->crs() );
  // The connection ends with the project that sends the signal, so a replaced project needs no
  // disconnect.
  connect( mProject.get(), &QgsProject::crsChanged, this, [this] { mCanvas->setDestinationCrs( mProject->crs() ); } );
  mBridge = new QgsLayerTreeMapCanvasBridge( mProject->layerTreeRoot(), mCanvas, this );
  // Otherwise the bridge would set up the canvas view itself when the first layer arrives, against
  // the extent chosen in InstallProject.
  mBridge->setAutoSetupOnFirstLayer( false );
  // Fills the canvas at once instead of waiting for the bridge's deferred update.
  mBridge->setCanvasLayers();
}

bool MapViewer::IsEmpty() const
{
  // Layers that are switched off count too: a map with all its layers hidden is not empty.
  return mProject->layerTreeRoot()->layerOrder().isEmpty();
}

QList<QgsMapLayer *> MapViewer::Items() const
{
  // The layer tree lists the topmost layer first; reversing gives the viewer's order with index 0
  // at the bottom.
  QList<QgsMapLayer *> layers = mProject->layerTreeRoot()->layerOrder();
  std::reverse( layers.begin(), layers.end() );
  return layers;
}

QgsMapLayer *MapViewer::Get( const QString &name ) const
{
  const QList<QgsMapLayer *> layers = Items();
  // Runs from the end, since Items puts the topmost layer last. Open does not check for equal
  // names, so a loaded project can hold several matches.
  for ( auto it = layers.crbegin(); it != layers.crend(); ++it )
  {
    if ( ( *it )->name().compare( name, Qt::CaseInsensitive ) == 0 )
      return *it;
  }
  return nullptr;
}

// The layer is taken by value: when this throws, the rejected layer is deleted with the argument.
QgsMapLayer *MapViewer::Add( std::unique_ptr<QgsMapLayer> layer )
{
  if ( !layer || !layer->isValid() )
    throw AppError( QStringLiteral( "レイヤーを開けません: %1" ).arg( layer ? layer->source() : QString() ) );
  if ( Get( layer->name() ) )
    throw AppError( QStringLiteral( "同じ名前のレイヤーが既にあります: %1" ).arg( layer->name() ) );

  QgsMapLayer *added = mProject->addMapLayer( layer.release(), false );
  QgsLayerTree *root = mProject->layerTreeRoot();
  root->insertLayer( 0, added );
  // With a custom order the position in the tree no longer decides what is drawn on top, so the
  // layer goes to the front of that list as well. It is removed first because the tree may already
  // have entered it there.
  if ( root->hasCustomLayerOrder() )
  {
    QList<QgsMapLayer *> order = root->customLayerOrder();
    order.removeAll( added );
    order.prepend( added );
    root->setCustomLayerOrder( order );
  }
  mBridge->setCanvasLayers();
  return added;
}

void MapViewer::Delete( const QString &name )
{
  if ( QgsMapLayer *layer = Get( name ) )
  {
    // The project deletes the layer, so pointers to it from Add, Get or Items are dangling
    // afterwards.
    mProject->removeMapLayer( layer );
    mBridge->setCanvasLayers();
  }
}

std::unique_ptr<QgsMapLayer> MapViewer::Take( QgsMapLayer *layer )
{
  // Compares the pointer and not just the id, so a layer of another project is refused. The id is
  // read from the layer, which must therefore still exist.
  if ( !layer || mProject->mapLayer( layer->id() ) != layer )
    return nullptr;
  std::unique_ptr<QgsMapLayer> taken( mProject->takeMapLayer( layer ) );
  mBridge->setCanvasLayers();
  return taken;
}

void MapViewer::MoveToBottom( QgsMapLayer *layer )
{
  QgsLayerTree *root = mProject->layerTreeRoot();
  if ( root->hasCustomLayerOrder() )
  {
    QList<QgsMapLayer *> order = root->customLayerOrder();
    // A layer that is not in the list is not added to it.
    if ( order.removeAll( layer ) > 0 )
    {
      order.append( layer );
      root->setCustomLayerOrder( order );
    }
  }
  else if ( QgsLayerTreeLayer *node = root->findLayer( layer ) )
  {
    QgsLayerTreeGroup *parent = qobject_cast<QgsLayerTreeGroup *>( node->parent() );
    if ( parent == root && root->children().last() == node )
      return;
    // The copy goes in before the old node leaves, because a project drops a layer once its last
    // tree node is gone. The layer ends up directly under the root, outside its former group.
    root->addChildNode( node->clone() );
    if ( parent )
      parent->removeChildNode( node );
  }
  mBridge->setCanvasLayers();
}

bool MapViewer::IsLayerVisible( const QgsMapLayer *layer ) const
{
  const QgsLayerTreeLayer *node = mProject->layerTreeRoot()->findLayer( layer->id() );
  // Also false when a group above the layer is switched off, or when the layer is not in this
  // tree.
  return node && node->isVisible();
}
