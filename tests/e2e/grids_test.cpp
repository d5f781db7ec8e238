// The attribute and result grids of a map window, and the legend selection.

#include "widgets/forms.h"
#include "widgets/string_grid.h"
#include "kit/map_legend.h"
#include "kit/map_viewer.h"
#include "kit/vector_shapes.h"
#include "mapwin/map_window.h"
#include "mapwin/shared_state.h"
#include "mapwin/layer_helpers.h"
#include "support/program_fixture.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <qgsvectorlayer.h>

#include <QComboBox>
#include <QTabWidget>

TEST( Grids, ResultRowsShowAttributesOnTheAttributePage )
{
  ProgramFixture program;
  program.Start( { DemoPath( "old.ttkproject" ) } );
  MapWindow *window = program.Window( 1 );
  auto *buildings = qobject_cast<QgsVectorLayer *>( window->Viewer()->Get( "建物" ) );
  ASSERT_NE( buildings, nullptr );
  const auto shape = ShapeByUid( buildings, 5 );
  ASSERT_TRUE( shape.has_value() );

  StringGrid *results = window->StringGrid2;
  results->SetRowCount( 4 );
  results->SetCell( 0, 1, "建物" );
  results->SetCell( 1, 1, "5" );
  results->SetCell( 0, 2, "消えたレイヤー" );
  results->SetCell( 1, 2, "1" );
  window->PageControlAttr->setCurrentIndex( 1 );
  results->SetRow( 1 );
  window->PageControlAttr->setCurrentIndex( 0 );
  EXPECT_EQ( window->StringGrid1->RowCount(), 1 + buildings->fields().count() );
  EXPECT_EQ( window->StringGrid1->Cell( 1, 1 ), ShapeFieldText( *shape, buildings->fields().at( 0 ).name() ) );
  EXPECT_EQ( Shared().Window( 1 ).setting.SHP_SELECT.uid, 5 );

  // a layer that is not loaded, or the empty row below the results, changes nothing
  const QString before = window->StringGrid1->Cell( 1, 1 );
  for ( int row : { 2, 3 } )
  {
    window->PageControlAttr->setCurrentIndex( 1 );
    results->SetRow( row );
    window->PageControlAttr->setCurrentIndex( 0 );
    EXPECT_EQ( window->StringGrid1->Cell( 1, 1 ), before ) << row;
  }

  // "詳細" shows the first two result columns, "シンプル" hides them
  window->cmbResultDisplay->setCurrentIndex( 1 );
  window->cmbResultDisplayChange();
  EXPECT_EQ( results->ColWidth( 0 ), 100 );
  window->cmbResultDisplay->setCurrentIndex( 0 );
  window->cmbResultDisplayChange();
  EXPECT_EQ( results->ColWidth( 0 ), 0 );
  EXPECT_GE( results->ColWidth( 2 ), 64 );
  EXPECT_GE( results->ColWidth( 2 ), results->viewport()->width() - 2 ) << "情報 fills the grid";
}

TEST( Grids, LegendSelectionOfTheShownPage )
{
  ProgramFixture program;
  program.Start( { DemoPath( "old.ttkproject" ), DemoPath( "new.ttkproject" ) } );
  MapWindow *window = program.Window( 2 );
  EXPECT_EQ( GetLegendSelectedLayerName( 2 ), "" );
  EXPECT_EQ( window->GIS_ControlLegendLayer->ListedNames(), ( QStringList { "道路", "建物", "筆界", "図郭" } ) );
  window->GIS_ControlLegendLayer->SetSelectedLayer( window->Viewer()->Get( "建物" ) );
  window->GIS_ControlLegendGroup->SetSelectedLayer( window->Viewer()->Get( "道路" ) );
  window->PageControlLegend->setCurrentIndex( 0 );
  EXPECT_EQ( GetLegendSelectedLayerName( 2 ), "建物" );
  window->PageControlLegend->setCurrentIndex( 1 );
  EXPECT_EQ( GetLegendSelectedLayerName( 2 ), "道路" );
  EXPECT_EQ( GetLegendSelectedLayerName( 1 ), "" );
}

TEST( Grids, ManyRowsFillWithTheProgramAnswering )
{
  // a search or a comparison with hundreds of thousands of rows: events go through
  // while the rows fill (they held the event loop for seconds), every cell is filled,
  // and a grid that goes away meanwhile stops the fill
  const int count = 300000;
  StringGrid grid( 3 );
  grid.show();
  grid.SetRowCount( count + 1 );
  int ticks = 0;
  int lastDone = 0;
  const bool filled = grid.FillRows(
      count,
      [&]( int row )
      {
        grid.SetCell( 0, row, "建物" );
        grid.SetCell( 1, row, QString::number( row ) );
      },
      [&]( int done, int total )
      {
        ++ticks;
        EXPECT_GT( done, lastDone );
        EXPECT_EQ( total, count );
        lastDone = done;
      } );
  EXPECT_TRUE( filled );
  EXPECT_GT( ticks, 0 );
  EXPECT_EQ( grid.Cell( 1, 1 ), "1" );
  EXPECT_EQ( grid.Cell( 1, count ), QString::number( count ) );
  EXPECT_TRUE( grid.updatesEnabled() );

  auto *doomed = new StringGrid( 3 );
  doomed->SetRowCount( count + 1 );
  EXPECT_FALSE( doomed->FillRows( count, [&]( int row ) { doomed->SetCell( 0, row, "x" ); }, [&]( int, int ) { delete doomed; } ) );
}
