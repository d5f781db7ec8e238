/*
 * Fills and clears the grids that show a shape's attributes, and sets the column widths of result
 * grids. A look-up by id goes from the viewer's named layer to the shape, records it in the shared
 * settings of window n and then fills that window's grid if the window exists.
 */
#include "attribute_grids.h"

#include "widgets/string_grid.h"
#include "widgets/forms.h"
#include "kit/map_viewer.h"
#include "kit/vector_shapes.h"
#include "map_window.h"
#include "shared_state.h"

#include <qgsvectorlayer.h>

#include <QComboBox>

bool IsPseudoField( const QString &name )
{
  static const QStringList names = { "GIS_UID", "GIS_LENGTH", "GIS_AREA", "GIS_SELECTED", "GIS_HIDDEN" };
  // The comparison is case-sensitive, so a field named "gis_uid" counts as an ordinary one.
  return names.contains( name );
}

void ShowShapeAttributes( StringGrid *grid, const QgsVectorLayer *layer, const QgsFeature &shape )
{
  const QList<FieldDef> fields = FieldDefs( layer );
  // Sized for the most rows that could be needed, then cut to what was written: four fields with
  // one pseudo-field start at 6 rows and end at 4, the header and three fields.
  grid->SetRowCount( fields.size() + 2 );
  grid->SetCell( 0, 0, "(項目)" );
  grid->SetCell( 1, 0, "(内容)" );
  int row = 1;
  for ( const FieldDef &field : fields )
  {
    if ( IsPseudoField( field.name ) )
      continue;
    grid->SetCell( 0, row, field.name );
    grid->SetCell( 1, row, ShapeFieldText( shape, field.name ) );
    ++row;
  }
  grid->SetRowCount( row );
}

void ClearAttributeGrid( StringGrid *grid )
{
  grid->setEnabled( false );
  for ( int row = 1; row <= grid->RowCount(); ++row )
  {
    grid->SetCell( 0, row, QString() );
    grid->SetCell( 1, row, QString() );
  }
  grid->SetCell( 0, 0, "(項目)" );
  grid->SetCell( 1, 0, "(内容)" );
  // Row 1 survives this cut, which is why its cells are blanked first.
  grid->SetRowCount( 2 );
  grid->setEnabled( true );
}

void ShowAttributesByUid( MapViewer *viewer, const QString &layerName, QgsFeatureId uid, int n )
{
  try
  {
    // A missing layer and one that is not a vector layer both end as null here, leaving the
    // remembered selection alone.
    auto *layer = qobject_cast<QgsVectorLayer *>( viewer->Get( layerName ) );
    if ( !layer )
      return;
    // fetched by its id, never by reading the layer through
    const std::optional<QgsFeature> shape = ShapeByUid( layer, uid );
    Torvanta_setting &setting = Shared().Window( n ).setting;
    // Recorded before the window is looked up, so the selection is updated even when window n does
    // not exist.
    setting.SHP_SELECT = shape ? ShapeRef { layer, shape->id() } : ShapeRef {};
    MapWindow *window = Forms().Map( n );
    if ( shape && window )
      ShowShapeAttributes( window->StringGrid1, layer, *shape );
  }
  catch ( const std::exception & )
  {
    // a look-up that fails leaves the grid as it was
  }
}

void SetResultGridColumns( StringGrid *grid, int shown )
{
  grid->SetColWidth( 0, shown != 0 ? 100 : 0 );
  grid->SetColWidth( 1, shown != 0 ? 50 : 0 );
  // the display box beside a window's result grid names what the columns show
  for ( int n = 1; n <= 2; ++n )
  {
    MapWindow *window = Forms().Map( n );
    // A grid that belongs to neither window only has its widths changed.
    if ( window && window->StringGrid2 == grid )
      window->cmbResultDisplay->setCurrentIndex( shown != 0 ? 1 : 0 );
  }
}
