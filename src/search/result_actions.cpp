#include "result_actions.h"

#include "mapwin/attribute_grids.h"
#include "kit/layer_kind.h"
#include "kit/map_viewer.h"
#include "kit/vector_shapes.h"
#include "mapwin/map_window.h"
#include "mapwin/shared_state.h"
#include "util/conversions.h"
#include "widgets/dialogs.h"
#include "widgets/forms.h"
#include "widgets/string_grid.h"

#include <qgsvectorlayer.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>

namespace
{
// The viewer stays locked while a shape action changes selection and view; it redraws
// once when the action ends, also when it ends early.
class ViewerLock
{
  public:
    explicit ViewerLock( MapViewer *viewer )
      : mViewer( viewer )
    {
      mViewer->Lock();
    }
    ~ViewerLock() { mViewer->Unlock(); }
    ViewerLock( const ViewerLock & ) = delete;
    ViewerLock &operator=( const ViewerLock & ) = delete;

  private:
    MapViewer *mViewer;
};

// The vector layer of that name, or nullptr after the message for a missing layer;
// nullptr without a message for a pixel layer.
QgsVectorLayer *ShapeLayer( MapViewer *viewer, const QString &layerName )
{
  QgsMapLayer *layer = viewer->Get( layerName );
  if ( !layer )
  {
    ShowWarning( viewer->window(), layerName + QStringLiteral( "が読み込まれていません" ) );
    return nullptr;
  }
  return IsPixelLayer( layer ) ? nullptr : qobject_cast<QgsVectorLayer *>( layer );
}
} // namespace

void HighlightShape( MapViewer *viewer, const QString &layerName, QgsFeatureId uid, int flash )
{
  const ViewerLock lock( viewer );
  QgsVectorLayer *layer = ShapeLayer( viewer, layerName );
  // fetched by its id, never by reading the layer through
  if ( !layer || !ShapeByUid( layer, uid ) )
    return;
  SelectShape( layer, uid );
  if ( flash == 1 )
    viewer->FlashShape( layer, uid, 2, 10 );
}

void JumpToShape( MapViewer *viewer, const QString &layerName, QgsFeatureId uid, const QString &scaleText )
{
  const ViewerLock lock( viewer );
  QgsVectorLayer *layer = ShapeLayer( viewer, layerName );
  if ( !layer )
    return;
  const std::optional<QgsFeature> shape = ShapeByUid( layer, uid, viewer->Frame() );
  if ( !shape || !shape->hasGeometry() )
    return;
  viewer->SetCenter( ShapeCentroid( shape->geometry() ) );
  viewer->SetScaleAsText( scaleText );
}

void StringGrid2DblClick( int n )
{
  MapWindow *window = Forms().Map( n );
  // a grid listing differences answers its own double clicks
  if ( !window || window->StringGrid2->property( "orvanta/diffRows" ).toBool() )
    return;
  const QString idText = window->StringGrid2->Cell( 1, window->StringGrid2->Row() );
  if ( window->StringGrid2->Row() < 1 || idText.isEmpty() )
    return;
  const QgsFeatureId uid = StrToFeatureId( idText );
  const QString layerName = Shared().searchTargetLayerName;
  MapViewer *viewer = window->Viewer();
  switch ( window->cmbDoWhenDoubleClick->currentIndex() )
  {
    case 0:
      window->editLayerName->setText( layerName );
      window->editLayerUID->setText( idText );
      ShowAttributesByUid( viewer, layerName, uid, n );
      window->PageControlAttr->setCurrentIndex( 0 );
      break;
    case 1:
    case 2:
      HighlightShape( viewer, layerName, uid, window->cmbDoWhenDoubleClick->currentIndex() == 2 ? 1 : 0 );
      break;
    case 3:
    case 4:
      JumpToShape( viewer, layerName, uid, window->cmbScaleForSearch->currentText() );
      // a layer that is gone has been reported once already
      if ( viewer->Get( layerName ) )
        HighlightShape( viewer, layerName, uid, window->cmbDoWhenDoubleClick->currentIndex() == 4 ? 1 : 0 );
      break;
    default:
      break;
  }
}
