/*
 * Tests the helpers that search and deselect a viewer's layers, build an extent from two points,
 * and fill the attribute and result grids. The layer tests mix vector layers with other kinds,
 * because the helpers must pick out the vector ones. The grid tests reuse one grid for several
 * layers in a row, so that rows left over from an earlier fill would be noticed.
 */
#include "widgets/string_grid.h"
#include "kit/map_viewer.h"
#include "mapwin/attribute_grids.h"
#include "mapwin/layer_helpers.h"
#include "support/fixtures.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <qgsannotationlayer.h>
#include <qgslayertree.h>
#include <qgsproject.h>
#include <qgsrasterlayer.h>
#include <qgsvectorlayer.h>

#include <QTemporaryDir>

namespace
{
// Adds a layer directly to the viewer's project, where names may repeat (projects
// from files can hold two layers of one name).
QgsMapLayer *AddRaw( MapViewer &viewer, QgsMapLayer *layer )
{
  // The project takes ownership, so callers pass raw or released pointers. False keeps the layer
  // out of the tree until the next line inserts it at the top. Going through viewer.Add would
  // fail, as it refuses a second layer of the same name.
  viewer.Project()->addMapLayer( layer, false );
  viewer.Project()->layerTreeRoot()->insertLayer( 0, layer );
  return layer;
}
} // namespace

TEST( LayerHelpers, FindVectorLayerByName )
{
  QTemporaryDir dir;
  WriteRaster( dir.filePath( "roads.tif" ), "GTiff", QgsRectangle( 0, 0, 10, 10 ) );
  MapViewer viewer;
  EXPECT_EQ( FindVectorLayerByName( &viewer, "Roads" ), -1 ) << "empty list";

  // Each AddRaw puts its layer on top, so the raster ends up at index 0, the annotation layer at 1
  // and the vector layer at 2.
  AddRaw( viewer, new QgsRasterLayer( dir.filePath( "roads.tif" ), "Roads", "gdal" ) );
  // a layer of a kind outside the fourteen, named alike (the kinds themselves are
  // tested with the layer kinds)
  AddRaw( viewer, new QgsAnnotationLayer( "roads", QgsAnnotationLayer::LayerOptions( viewer.Project()->transformContext() ) ) );
  QgsMapLayer *vector = AddRaw( viewer, MakeLayer( "ROADS", "LineString", {} ).release() );
  QgsMapLayer *found = nullptr;
  for ( const QString name : { "roads", "ROADS", "Roads" } )
  {
    // Reset in each round, so a pointer from the previous name cannot satisfy the check.
    found = nullptr;
    // Counted from the bottom over layers of all kinds: the two others that share the name are
    // skipped but still take up an index.
    EXPECT_EQ( FindVectorLayerByName( &viewer, name, &found ), 2 ) << name.toStdString();
    EXPECT_EQ( found, vector );
  }
  QgsMapLayer *untouched = vector;
  EXPECT_EQ( FindVectorLayerByName( &viewer, "rivers", &untouched ), -1 );
  EXPECT_EQ( untouched, vector ) << "the out parameter stays as the caller set it";
}

TEST( LayerHelpers, DeselectAllAndExtent )
{
  QTemporaryDir dir;
  WriteRaster( dir.filePath( "photo.tif" ), "GTiff", QgsRectangle( 0, 0, 10, 10 ) );
  MapViewer viewer;
  DeselectAllLayers( &viewer ); // an empty viewer only locks and unlocks
  EXPECT_FALSE( viewer.IsLocked() );
  // A raster has no selected features, so the helper has to pass over it without stumbling.
  viewer.Add( std::make_unique<QgsRasterLayer>( dir.filePath( "photo.tif" ), "photo", "gdal" ) );
  auto *a = qobject_cast<QgsVectorLayer *>( viewer.Add( MakeLayer( "a", "Point", { "Point(1 1)", "Point(2 2)" } ) ) );
  auto *b = qobject_cast<QgsVectorLayer *>( viewer.Add( MakeLayer( "b", "Point", { "Point(1 1)" } ) ) );
  // The memory provider numbers features from 1, in the order in which they were added.
  a->selectByIds( { 1, 2 } );
  b->selectByIds( { 1 } );
  // Unchecks "b" in the layer tree, so that one of the two selections sits in a layer that is not
  // visible.
  viewer.Project()->layerTreeRoot()->findLayer( b )->setItemVisibilityChecked( false );
  DeselectAllLayers( &viewer );
  EXPECT_EQ( a->selectedFeatureCount(), 0 );
  EXPECT_EQ( b->selectedFeatureCount(), 0 ) << "hidden layers are cleared too";
  // The helper's own lock must be released again, or the viewer would stop redrawing.
  EXPECT_FALSE( viewer.IsLocked() );

  // The points are opposite corners in no set order: x runs from 2 to 10 and y from 5 to 8,
  // whichever point comes first.
  const QgsRectangle extent = ExtentFromTwoPoints( QgsPointXY( 10, 5 ), QgsPointXY( 2, 8 ) );
  EXPECT_EQ( extent, QgsRectangle( 2, 5, 10, 8 ) );
  // Two equal points are allowed and give an extent without width.
  EXPECT_EQ( ExtentFromTwoPoints( QgsPointXY( 3, 3 ), QgsPointXY( 3, 3 ) ).width(), 0 );
}

TEST( AttributeGrids, FillClearAndColumns )
{
  StringGrid grid( 2 );
  // Starts with far more rows than needed, so the check for 4 proves that filling also shrinks the
  // grid.
  grid.SetRowCount( 100 );
  auto layer = std::make_unique<QgsVectorLayer>( "Point?crs=EPSG:6677&field=名称:string&field=階数:integer&field=用途:string", "建物", "memory" );
  QgsFeature shape( layer->fields() );
  // The null value has to appear as an empty cell, not as a word for null.
  shape.setAttributes( QgsAttributes() << QString( "市役所" ) << 4 << QVariant() );
  ShowShapeAttributes( &grid, layer.get(), shape );
  // One header row plus one for each of the three fields.
  EXPECT_EQ( grid.RowCount(), 4 );
  // Cell takes the column first, then the row.
  EXPECT_EQ( ( QStringList { grid.Cell( 0, 0 ), grid.Cell( 1, 0 ) } ), ( QStringList { "(項目)", "(内容)" } ) );
  EXPECT_EQ( ( QStringList { grid.Cell( 0, 1 ), grid.Cell( 1, 1 ), grid.Cell( 0, 2 ), grid.Cell( 1, 2 ), grid.Cell( 0, 3 ), grid.Cell( 1, 3 ) } ),
             ( QStringList { "名称", "市役所", "階数", "4", "用途", "" } ) );

  // the pseudo-fields never show, even when a layer has fields of those names
  auto pseudo = std::make_unique<QgsVectorLayer>( "Point?field=GIS_UID:integer&field=NAME:string&field=GIS_AREA:double", "p", "memory" );
  QgsFeature withPseudo( pseudo->fields() );
  withPseudo.setAttributes( QgsAttributes() << 1 << QString( "x" ) << 2.0 );
  ShowShapeAttributes( &grid, pseudo.get(), withPseudo );
  // GIS_UID and GIS_AREA are left out. NAME is listed like an ordinary field, which makes the
  // header plus one row.
  EXPECT_EQ( grid.RowCount(), 2 );
  EXPECT_EQ( grid.Cell( 0, 1 ), "NAME" );

  auto bare = std::make_unique<QgsVectorLayer>( "Point", "bare", "memory" );
  ShowShapeAttributes( &grid, bare.get(), QgsFeature( bare->fields() ) );
  EXPECT_EQ( grid.RowCount(), 1 ) << "no own fields: the header alone";

  ShowShapeAttributes( &grid, layer.get(), shape );
  ClearAttributeGrid( &grid );
  // A cleared grid keeps its header and one blank row, unlike the layer without fields above,
  // which leaves the header alone.
  EXPECT_EQ( grid.RowCount(), 2 );
  EXPECT_EQ( grid.Cell( 0, 1 ), "" );
  EXPECT_EQ( grid.Cell( 0, 0 ), "(項目)" );
  EXPECT_TRUE( grid.isEnabled() );

  StringGrid results( 3 );
  // Set to a known width to show that the helper changes only the first two columns.
  results.SetColWidth( 2, 64 );
  // The second argument switches the columns: 1 gives them widths of 100 and 50, and 0 collapses
  // both.
  SetResultGridColumns( &results, 1 );
  EXPECT_EQ( ( std::vector<int> { results.ColWidth( 0 ), results.ColWidth( 1 ), results.ColWidth( 2 ) } ), ( std::vector<int> { 100, 50, 64 } ) );
  SetResultGridColumns( &results, 0 );
  EXPECT_EQ( ( std::vector<int> { results.ColWidth( 0 ), results.ColWidth( 1 ), results.ColWidth( 2 ) } ), ( std::vector<int> { 0, 0, 64 } ) );
}
