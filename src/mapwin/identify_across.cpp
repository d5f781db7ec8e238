/*
 * Finds the features under a clicked pixel and lists them in two trees side by side, one for each
 * window. ShowAt turns the pixel into a ground point, FillSide carries that point into its own
 * window's system, and FeaturesNear searches the viewer's layers around it. Layers that cannot be
 * read and results cut off at the limit are returned beside the features, so one failing layer
 * does not hide what the others hold. The box is created once and refilled at each click.
 */
#include "identify_across.h"

#include "attribute_grids.h"
#include "check_place_store.h"
#include "kit/layer_style.h"
#include "kit/map_viewer.h"
#include "kit/vector_shapes.h"
#include "linked_views.h"
#include "map_window.h"
#include "widgets/forms.h"

#include <qgsexception.h>
#include <qgsgeometry.h>
#include <qgsmapcanvas.h>
#include <qgsvectorlayer.h>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace
{
// Set by the constructor and cleared by QPointer when the box is destroyed; IdentifyAt relies on
// both.
QPointer<TfrmIdentify> gBox;

//! Pixels around a click that still count as the click.
constexpr double kTolerancePixels = 5;

QString WindowName( int n )
{
  return n == 1 ? QStringLiteral( "ウィンドウ１" ) : QStringLiteral( "ウィンドウ２" );
}

QString SystemName( const MapViewer *viewer )
{
  const QgsCoordinateReferenceSystem crs = viewer->Frame().crs;
  return crs.authid().isEmpty() ? crs.description() : crs.authid();
}

// The new item belongs to its parent, so clearing the tree frees it. It is returned so that a
// feature's node can take its field rows.
QTreeWidgetItem *AddLine( QTreeWidgetItem *parent, const QString &text, const QString &value = QString() )
{
  return new QTreeWidgetItem( parent, QStringList{ text, value } );
}

//! One side of the box: window side at ground, which is in the clicked viewer's system.
void FillSide( QTreeWidget *tree, int side, bool clicked, const MapViewer *from, const QgsPointXY &ground )
{
  tree->clear();
  MapWindow *window = Forms().Map( side );
  const MapViewer *viewer = MapWindow::ProjectViewer( side );
  auto *head =
      new QTreeWidgetItem( tree, QStringList{ window ? QStringLiteral( "%1: %2" ).arg( WindowName( side ), window->Caption() ) : WindowName( side ) } );
  if ( !viewer )
  {
    AddLine( head, QStringLiteral( "（プロジェクトなし）" ) );
    tree->expandAll();
    return;
  }
  QgsPointXY point = ground;
  // The clicked side keeps the exact point. Only the other side is transformed, and a result that
  // is not finite is handled like a failed transformation: this side shows a message and the
  // clicked side is not affected.
  if ( !clicked )
  {
    try
    {
      point = TransformPoint( from, viewer, ground );
      if ( !std::isfinite( point.x() ) || !std::isfinite( point.y() ) )
        throw QgsCsException( QStringLiteral( "not finite" ) );
    }
    catch ( const QgsCsException & )
    {
      AddLine( head, QStringLiteral( "この地点はこのウィンドウの座標系（%1）に変換できません" ).arg( SystemName( viewer ) ) );
      tree->expandAll();
      return;
    }
  }
  head->setText( 1, QStringLiteral( "%1 %2, %3" )
                        .arg( clicked ? QStringLiteral( "クリック地点" ) : QStringLiteral( "同じ地点" ), CheckPlaceCoordinateText( point.x() ),
                              CheckPlaceCoordinateText( point.y() ) ) );

  // the tolerance is in this window's own pixels: the two may show different scales
  const FeaturesFound found = viewer->Zoom() > 0 ? FeaturesNear( viewer, point, kTolerancePixels / viewer->Zoom() ) : FeaturesFound{};
  for ( const IdentifiedFeature &feature : found.features )
  {
    QTreeWidgetItem *node = AddLine( head, QStringLiteral( "%1 (要素ID %2)" ).arg( feature.layerName ).arg( feature.id ) );
    for ( const auto &[name, value] : feature.fields )
      AddLine( node, name, value );
  }
  if ( found.features.isEmpty() )
    AddLine( head, QStringLiteral( "（なし）" ) );
  // The flag is only set once the list is full, so the size shown here equals the limit, 50 by
  // default.
  if ( found.more )
    AddLine( head, QStringLiteral( "ほかにもあります（%1 件まで表示）" ).arg( found.features.size() ) );
  for ( const QString &failure : found.failures )
    AddLine( head, QStringLiteral( "読み取れないレイヤー" ), failure );
  // Expanded before the column is measured, because rows inside collapsed nodes would not count
  // towards its width.
  tree->expandAll();
  tree->resizeColumnToContents( 0 );
}
} // namespace

// The limit counts over all layers together. FillSide derives the tolerance from 5 pixels: at a
// zoom of 0.5 pixels per map unit it passes 10 map units, at 2 it passes 2.5.
FeaturesFound FeaturesNear( const MapViewer *viewer, const QgsPointXY &point, double tolerance, int limit )
{
  FeaturesFound found;
  const QList<QgsMapLayer *> layers = viewer->Items();
  const QgsGeometry target = QgsGeometry::fromPointXY( point );
  const QgsRectangle box( point.x() - tolerance, point.y() - tolerance, point.x() + tolerance, point.y() + tolerance );
  const double denominator = viewer->Canvas()->scale();
  // The list is in drawing order, so walking it backwards starts with the topmost layer. Once more
  // is set, the layers below are not searched at all.
  for ( auto it = layers.crbegin(); it != layers.crend() && !found.more; ++it )
  {
    auto *layer = qobject_cast<QgsVectorLayer *>( *it );
    // what the window draws and lists, never the program's own working layers
    if ( !layer || !layer->isSpatial() || !viewer->IsLayerVisible( layer ) || IsHiddenFromLegend( layer ) || !layer->isInScaleRange( denominator ) )
      continue;
    const QgsFeatureIds hidden = HiddenShapes( layer );
    // Collected per layer before anything is reported, for two reasons: the order is reversed
    // below, and a layer that throws halfway leaves no partial result, only its failure line.
    QList<QgsFeature> near;
    try
    {
      LoopShapes(
          layer, box, QString(),
          [&]( const QgsFeature &feature )
          {
            // the box finds candidates; only the shape itself decides
            if ( feature.hasGeometry() && !hidden.contains( feature.id() ) )
            {
              // The distance to a polygon containing the point is 0, so a click inside counts.
              // With a tolerance of 10, a point 9 to the right and 9 up lies in the box but is
              // about 12.7 away and is dropped. A negative distance signals that it could not be
              // computed.
              const double distance = feature.geometry().distance( target );
              if ( distance >= 0 && distance <= tolerance )
                near.append( feature );
            }
            return true;
          },
          viewer->Frame() );
    }
    catch ( const QgsException &error )
    {
      found.failures << QStringLiteral( "%1: %2" ).arg( layer->name(), error.what() );
      continue;
    }
    catch ( const std::exception &error )
    {
      // QgsException derives from std::exception, so this handler has to stay second; placed
      // first, it would catch both and miss the QGIS message text.
      found.failures << QStringLiteral( "%1: %2" ).arg( layer->name(), QString::fromStdString( error.what() ) );
      continue;
    }
    const QList<FieldDef> fields = FieldDefs( layer );
    // a later shape is drawn over an earlier one
    for ( auto shape = near.crbegin(); shape != near.crend(); ++shape )
    {
      // Tested before appending, so more is set only when a further feature really exists: exactly
      // 50 hits leave it false, the 51st sets it.
      if ( found.features.size() >= limit )
      {
        found.more = true;
        break;
      }
      IdentifiedFeature feature{ layer->name(), shape->id(), {} };
      for ( const FieldDef &field : fields )
      {
        if ( !IsPseudoField( field.name ) )
          feature.fields.append( { field.name, ShapeFieldText( *shape, field.name ) } );
      }
      found.features.append( feature );
    }
  }
  return found;
}

TfrmIdentify::TfrmIdentify( QWidget *parent ) : QDialog( parent )
{
  gBox = this;
  setObjectName( "frmIdentify" );
  setWindowTitle( "情報（両方のウィンドウ）" );
  resize( 760, 480 );
  auto *layout = new QVBoxLayout( this );
  auto *splitter = new QSplitter( Qt::Horizontal, this );
  for ( int n = 1; n <= 2; ++n )
  {
    auto *tree = new QTreeWidget( splitter );
    tree->setObjectName( QStringLiteral( "treeIdentify%1" ).arg( n ) );
    tree->setColumnCount( 2 );
    tree->setHeaderLabels( { "項目", "内容" } );
    tree->setAlternatingRowColors( true );
    tree->setSelectionMode( QAbstractItemView::ExtendedSelection );
    ( n == 1 ? treeIdentify1 : treeIdentify2 ) = tree;
  }
  layout->addWidget( splitter, 1 );
  auto *buttons = new QHBoxLayout;
  buttons->addStretch( 1 );
  bbtnIdentifyClose = new QPushButton( "閉じる", this );
  bbtnIdentifyClose->setObjectName( "bbtnIdentifyClose" );
  buttons->addWidget( bbtnIdentifyClose );
  layout->addLayout( buttons );
  // Closing only hides the box, as delete-on-close is not set; the next click shows the same one
  // again.
  connect( bbtnIdentifyClose, &QPushButton::clicked, this, &QDialog::close );
}

TfrmIdentify::~TfrmIdentify() = default;

void TfrmIdentify::ShowAt( int n, const QPoint &pixel )
{
  MapWindow *window = Forms().Map( n );
  // Nothing is identified without a map or a usable zoom, which later serves as a divisor. The box
  // is then neither opened nor refilled.
  if ( !window || window->Viewer()->IsEmpty() || window->Viewer()->Zoom() <= 0 )
    return;
  const MapViewer *from = window->Viewer();
  const QgsPointXY ground = from->ScreenToMap( pixel );
  for ( int side = 1; side <= 2; ++side )
    FillSide( Tree( side ), side, side == n, from, ground );
  // the map keeps the focus: the next click identifies again
  show();
  raise();
}

void IdentifyAt( int n, const QPoint &pixel )
{
  // The constructor stores the new box in gBox, so the pointer is valid on the next line; the main
  // frame owns the box.
  if ( !gBox )
    new TfrmIdentify( Forms().mainFrame );
  gBox->ShowAt( n, pixel );
}
