// The element search and the actions on its result rows, with the real forms.

#include "app/main_window.h"
#include "kit/map_legend.h"
#include "kit/map_viewer.h"
#include "kit/project_file.h"
#include "kit/vector_shapes.h"
#include "mapwin/attribute_grids.h"
#include "mapwin/map_window.h"
#include "mapwin/shared_state.h"
#include "search/result_actions.h"
#include "search/search_dialog.h"
#include "support/fixtures.h"
#include "support/program_fixture.h"
#include "support/qt_printers.h"
#include "widgets/forms.h"
#include "widgets/radio_group.h"
#include "widgets/string_grid.h"

#include <gtest/gtest.h>

#include <qgslayertree.h>
#include <qgsproject.h>
#include <qgsrasterlayer.h>
#include <qgsvectorlayer.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace
{
// Fetched anew from Forms() on every call, so no helper keeps a pointer to the dialog of a program
// that an earlier test has ended.
TfrmSearchElement *Dialog()
{
  return Forms().search;
}

// Both demo surveys, window 1 searching its buildings by name ("(含む)") when nothing
// is selected in its legend.
struct SearchProgram : ProgramFixture
{
    SearchProgram()
    {
      // Written before Start so that the program finds them as it comes up. The 5 returns as the
      // index of cmbJoken in the first test, the condition that wraps the keyword as Like '%…%'.
      WriteSettings( "[作業環境]\r\n指定がないときの検索時優先レイヤー名１=建物\r\n指定がないときの検索時優先フィールド名１=名称\r\n検索条件１=5\r\n" );
      Start( { DemoPath( "old.ttkproject" ), DemoPath( "new.ttkproject" ) } );
    }
};

// Runs a search in basic mode. Only the keyword is set here: the field, the condition and the mode
// stay as the caller left them, and in mode 1 the click would run the text of editTargetKeyword2
// instead.
void Search( const QString &keyword )
{
  Dialog()->editTargetKeyword1->setText( keyword );
  Dialog()->bbtnStart->click();
  WaitUntilDrawn();
}

// Row 0 is left out, but the empty last row is included. A grid of 5 rows gives 4 cells, the last
// of them "", so a caller that wants the hits alone has to cut the end off.
QStringList Column( StringGrid *grid, int column )
{
  QStringList cells;
  for ( int row = 1; row < grid->RowCount(); ++row )
    cells << grid->Cell( column, row );
  return cells;
}

// XYZ tiles from a server nobody runs, in the viewer's legend but switched off: the
// search cares for its kind, and nothing is fetched.
QgsMapLayer *AddWebTiles( MapViewer *viewer )
{
  // The unique_ptr hands the layer over; the pointer that comes back is borrowed and must not be
  // deleted by the test.
  QgsMapLayer *tiles = viewer->Add(
      std::make_unique<QgsRasterLayer>( "type=xyz&url=http://127.0.0.1:9/%7Bz%7D/%7Bx%7D/%7By%7D.png&zmax=19&zmin=0", "地理院タイル", "wms" ) );
  // Done before the events below are processed, so that no redraw among them meets the tiles still
  // switched on.
  viewer->Project()->layerTreeRoot()->findLayer( tiles )->setItemVisibilityChecked( false );
  QApplication::processEvents(); // the legend lists it
  return tiles;
}

// Gives null for a name that is not a vector layer, a raster included, because of the
// qobject_cast. The tests use the result unchecked, so the name has to be a vector layer of the
// window's project.
QgsVectorLayer *Layer( int n, const QString &name )
{
  return qobject_cast<QgsVectorLayer *>( Forms().Map( n )->Viewer()->Get( name ) );
}

// Mode 0 is the basic search with field, condition and keyword; mode 1 takes a typed expression.
// The controls are refreshed by an explicit call after the index is set, since visibility is
// checked right afterwards.
void SetMode( int mode )
{
  Dialog()->radiogrpJoken->SetItemIndex( mode );
  Dialog()->UpdateSearchModeControls();
}

// The counterpart of Search for mode 1, which the caller must have set before. The text goes to
// the second keyword box and is run as an expression; the field box still decides what the info
// column shows.
void RunQuery( const QString &query )
{
  Dialog()->editTargetKeyword2->setText( query );
  Dialog()->bbtnStart->click();
  WaitUntilDrawn();
}

// The result rows and the count below them tell the same.
void ExpectCountOfRows( MapWindow *window )
{
  // The 2 taken off stands for row 0 and the empty last row: 5 rows have to read as 3 found, and a
  // cleared grid has 2 rows and no hits.
  StringGrid *grid = window->StringGrid2;
  EXPECT_EQ( window->StatusBar2->currentMessage(), QStringLiteral( "%1 件見つかりました" ).arg( grid->RowCount() - 2 ) );
}
} // namespace

// Walks one program through a search with hits, one without and an empty expression. The steps
// depend on each other: the second relies on the rows and the empty message list that the first
// leaves behind.
TEST( Search, ThreeResultsAreListedAndTheFirstIsShownInBothWindows )
{
  SearchProgram program;
  MapWindow *window = program.Window( 1 );
  QgsVectorLayer *parcels = Layer( 1, "筆界" );
  // This selection and the display box at 1 are set up to be undone: the checks after the search
  // expect no parcel selected and the box back at 0, which would prove nothing had they started
  // that way.
  parcels->selectByIds( { 1, 2 } );
  window->cmbResultDisplay->setCurrentIndex( 1 );

  window->bbtnSearchClick();
  ASSERT_TRUE( Dialog()->isVisible() );
  EXPECT_EQ( Dialog()->LabelTargetLayername->text(), "建物" );
  EXPECT_EQ( Dialog()->cmbField->currentText(), "名称" );
  EXPECT_EQ( Dialog()->cmbJoken->currentIndex(), 5 );
  QStringList fields;
  for ( int i = 0; i < Dialog()->cmbField->count(); ++i )
    fields << Dialog()->cmbField->itemText( i );
  // The GIS_ names have to come first and in this order. The layer's own fields follow, and the
  // next check asks only that they are present, not where.
  EXPECT_EQ( fields.mid( 0, 5 ), ( QStringList { "GIS_UID", "GIS_LENGTH", "GIS_AREA", "GIS_SELECTED", "GIS_HIDDEN" } ) );
  EXPECT_TRUE( fields.contains( "名称" ) && fields.contains( "階数" ) );

  Search( "駅前" );
  StringGrid *grid = window->StringGrid2;
  EXPECT_EQ( grid->RowCount(), 5 );
  EXPECT_EQ( Column( grid, 0 ), ( QStringList { "建物", "建物", "建物", "" } ) );
  for ( const QString &name : Column( grid, 2 ).mid( 0, 3 ) )
    EXPECT_TRUE( name.contains( "駅前" ) ) << name.toStdString();
  EXPECT_EQ( window->StatusBar2->currentMessage(), "3 件見つかりました" );
  EXPECT_EQ( window->PageControlAttr->currentIndex(), 1 );
  EXPECT_EQ( window->cmbResultDisplay->currentIndex(), 0 );
  EXPECT_TRUE( program.Dialogs().messages.isEmpty() ) << program.Dialogs().Texts().join( "\n" ).toStdString();

  // the first hit: the only selection, centred at the chosen scale; window 2 follows
  const int first = grid->Cell( 1, 1 ).toInt();
  QgsVectorLayer *buildings = Layer( 1, "建物" );
  // The number in column 1 is the feature id, so it can be compared with the selection directly
  // and looked up again as a shape.
  EXPECT_EQ( buildings->selectedFeatureIds(), QgsFeatureIds { first } );
  EXPECT_TRUE( parcels->selectedFeatureIds().isEmpty() );
  MapViewer *viewer = window->Viewer();
  const QgsPointXY centroid = ShapeCentroid( ShapeByUid( buildings, first )->geometry() );
  // The tolerance is a thousandth of the visible width or height and so grows with the view: a
  // view 200 units wide allows 0.2.
  EXPECT_NEAR( viewer->Center().x(), centroid.x(), viewer->VisibleExtent().width() * 1e-3 );
  EXPECT_NEAR( viewer->Center().y(), centroid.y(), viewer->VisibleExtent().height() * 1e-3 );
  // Scale() is a fraction, 1:1000 being 0.001, so it is inverted before it is compared.
  EXPECT_NEAR( 1 / viewer->Scale(), 1000, 1 );
  // A rectangle with both corners on the centroid stands for a point. Window 2 only has to show
  // the spot; it need not be centred on it.
  EXPECT_TRUE( program.Window( 2 )->Viewer()->VisibleExtent().contains( QgsRectangle( centroid, centroid ) ) );
  EXPECT_EQ( Shared().Window( 1 ).setting.SHP_SELECT.uid, first );

  // nothing found: the message with the query, and the rows stay
  Search( "存在しない名前" );
  // The text quotes the condition that was run, wildcards included, so it also confirms that
  // condition 5 was still in force. It is the only message, the list having been empty after the
  // first search.
  EXPECT_EQ( program.Dialogs().Texts(), QStringList { "（条件：名称 Like '%存在しない名前%'）は見つかりませんでした" } );
  EXPECT_EQ( grid->RowCount(), 5 );

  // an empty expression lists every shape
  Dialog()->radiogrpJoken->SetItemIndex( 1 );
  Dialog()->UpdateSearchModeControls();
  EXPECT_FALSE( Dialog()->grpJokenBasic->isVisible() );
  EXPECT_TRUE( Dialog()->LabelTargetLayername->isVisible() ) << "the searched layer shows in both modes";
  Dialog()->editTargetKeyword2->clear();
  Dialog()->bbtnStart->click();
  // With N shapes the grid has N + 2 rows: row 0, one row for each shape and the empty last row.
  EXPECT_EQ( grid->RowCount(), buildings->featureCount() + 2 );
}

TEST( Search, OpeningWithoutASearchableLayerShowsWhy )
{
  ProgramFixture program;
  // Only the key ending in ２ is set, so window 1 has no preferred layer at all while window 2 has
  // one that is not loaded. The two give different messages.
  program.WriteSettings( "[作業環境]\r\n指定がないときの検索時優先レイヤー名２=ないレイヤー\r\n" );
  program.Start( { DemoPath( "old.ttkproject" ), DemoPath( "new.ttkproject" ) } );
  program.Window( 1 )->bbtnSearchClick();
  program.Window( 2 )->bbtnSearchClick();

  QTemporaryDir dir;
  const QString photo = dir.filePath( "photo.tif" );
  WriteRaster( photo, "GTiff", QgsRectangle( -5600, -36000, -5400, -35800 ) );
  MapWindow *window = program.Window( 1 );
  QgsMapLayer *raster = window->Viewer()->Add( std::make_unique<QgsRasterLayer>( photo, "写真" ) );
  QApplication::processEvents(); // the legend lists it
  window->GIS_ControlLegendLayer->SetSelectedLayer( raster );
  window->bbtnSearchClick();
  // tiles from a web server are pixels as well
  QgsMapLayer *tiles = AddWebTiles( window->Viewer() );
  window->GIS_ControlLegendLayer->SetSelectedLayer( tiles );
  window->bbtnSearchClick();

  // One message for each of the four clicks, in order: nothing selected in window 1, the missing
  // preferred layer of window 2, the GeoTIFF, the web tiles.
  EXPECT_EQ( program.Dialogs().Texts(), ( QStringList { "検索対象のレイヤーを選択してください", "検索優先レイヤーが設定されていますが、そのレイヤーが読み込まれていません",
                                                       "ラスターデータでは検索できません", "ラスターデータでは検索できません" } ) );
  EXPECT_FALSE( Dialog()->isVisible() );
}

TEST( Search, ALegendSelectionRetargetsTheOpenDialog )
{
  SearchProgram program;
  program.Window( 1 )->bbtnSearchClick();
  ASSERT_TRUE( Dialog()->isVisible() );
  program.Window( 1 )->GIS_ControlLegendLayer->SetSelectedLayer( Layer( 1, "筆界" ) );
  EXPECT_EQ( Dialog()->LabelTargetLayername->text(), "筆界" );
  // The field picked for the buildings is not carried over to the new target; the box is emptied.
  EXPECT_EQ( Dialog()->cmbField->currentText(), "" );
  EXPECT_EQ( Shared().searchTargetLayerName, "筆界" );
  EXPECT_EQ( Shared().searchWindowIndex, 1 );
  // a web map in the legend is no target: the dialog stays as it is
  QgsMapLayer *tiles = AddWebTiles( program.Window( 1 )->Viewer() );
  program.Window( 1 )->GIS_ControlLegendLayer->SetSelectedLayer( tiles );
  EXPECT_TRUE( Dialog()->isVisible() );
  EXPECT_EQ( Dialog()->LabelTargetLayername->text(), "筆界" );
  EXPECT_EQ( Shared().searchTargetLayerName, "筆界" );

  // a layer of the other window's legend, which window 1 lacks: the run says so
  QTemporaryDir dir;
  auto only2 = MakeLayer( "窓2だけ", "Point", { "Point(-5400 -35850)" } );
  // The made layer serves only as the source of the file. The viewer gets a layer of its own,
  // opened from that file, so the file must be written first.
  WriteVector( only2.get(), dir.filePath( "only2.gpkg" ), "GPKG" );
  QgsMapLayer *added = program.Window( 2 )->Viewer()->Add( std::make_unique<QgsVectorLayer>( dir.filePath( "only2.gpkg" ), "窓2だけ", "ogr" ) );
  QApplication::processEvents(); // the legend lists it
  program.Window( 2 )->GIS_ControlLegendLayer->SetSelectedLayer( added );
  // The target name is held in Shared() and not for each window, so a selection in window 2's
  // legend replaces the target of a dialog that was opened from window 1.
  EXPECT_EQ( Shared().searchTargetLayerName, "窓2だけ" );
  Search( "x" );
  EXPECT_EQ( program.Dialogs().Texts(), QStringList { "窓2だけが読み込まれていません" } );
}

TEST( Search, DoubleClickActionsOnResultRows )
{
  SearchProgram program;
  MapWindow *window = program.Window( 1 );
  window->bbtnSearchClick();
  Search( "駅前" );
  StringGrid *grid = window->StringGrid2;
  ASSERT_EQ( grid->RowCount(), 5 );
  QgsVectorLayer *buildings = Layer( 1, "建物" );
  const int second = grid->Cell( 1, 2 ).toInt();
  const int third = grid->Cell( 1, 3 ).toInt();
  MapViewer *viewer = window->Viewer();

  // The action and the row are set before the handler is called, because the handler is given
  // nothing but the window number, here 1, and has to read both from the controls.
  const auto doubleClick = [&]( int action, int row ) {
    window->cmbDoWhenDoubleClick->setCurrentIndex( action );
    grid->SetRow( row );
    StringGrid2DblClick( 1 );
  };

  // attributes of the row's shape on the attribute page
  doubleClick( 0, 2 );
  EXPECT_EQ( window->editLayerName->text(), "建物" );
  EXPECT_EQ( window->editLayerUID->text(), QString::number( second ) );
  // Page 0 holds the attributes and page 1 the results, where the search had left the control.
  EXPECT_EQ( window->PageControlAttr->currentIndex(), 0 );
  EXPECT_TRUE( Column( window->StringGrid1, 0 ).contains( "名称" ) );

  // highlights accumulate
  buildings->removeSelection();
  // The search had selected its first hit. Without the cleared selection that id would turn up in
  // the set expected below as a third member.
  doubleClick( 1, 2 );
  doubleClick( 1, 3 );
  EXPECT_EQ( buildings->selectedFeatureIds(), ( QgsFeatureIds { second, third } ) );

  // jump: centred on the centroid at the typed scale
  window->cmbScaleForSearch->setEditText( "1:500" );
  doubleClick( 4, 3 );
  const QgsPointXY centroid = ShapeCentroid( ShapeByUid( buildings, third, viewer->Frame() )->geometry() );
  EXPECT_NEAR( viewer->Center().x(), centroid.x(), 0.01 );
  EXPECT_NEAR( viewer->Center().y(), centroid.y(), 0.01 );
  // The typed 1:500 is a Scale() of 0.002, whose inverse is 500.
  EXPECT_NEAR( 1 / viewer->Scale(), 500, 0.5 );

  // the empty last row does nothing, whatever the action
  const QgsRectangle before = viewer->VisibleExtent();
  buildings->removeSelection();
  // Row 4 is the last of the 5 rows, numbered from 0. The selection was cleared just before, so a
  // highlight from one of the actions would show.
  for ( int action = 0; action <= 4; ++action )
    doubleClick( action, 4 );
  EXPECT_TRUE( buildings->selectedFeatureIds().isEmpty() );
  // Compared without a tolerance, since the view must not have moved at all.
  EXPECT_EQ( viewer->VisibleExtent(), before );
  EXPECT_TRUE( program.Dialogs().messages.isEmpty() );

  // a target layer that is no longer loaded: the message with its name, once
  Shared().searchTargetLayerName = "消えた層";
  // Row 1 still names 建物 in its first column, yet the message names the missing layer: the action
  // looks up the layer by the shared target name, not by the text in the row.
  doubleClick( 4, 1 );
  EXPECT_EQ( program.Dialogs().Texts(), QStringList { "消えた層が読み込まれていません" } );
}

TEST( Search, KeywordsStayKeywordsAndConditionsFitTheFieldType )
{
  QTemporaryDir dir;
  auto people = MakeLayer( "people", "Point", { "Point(0 0)", "Point(10 0)", "Point(20 0)", "Point(30 0)" } );
  // The first three names differ only around the apostrophe. The last, put between quotes as it
  // is, would give NAME = 'x' Or 'a'='a', which is true for all four points instead of one.
  const QStringList names = { "O'Brien", "OBrien", "O'Brien's", "x' Or 'a'='a" };
  // changeAttributeValue takes effect only in an edit session, and the commit has to come before
  // the layer is written to the file.
  people->startEditing();
  int i = 0;
  for ( QgsFeatureIterator it = people->getFeatures();; )
  {
    QgsFeature feature;
    if ( !it.nextFeature( feature ) )
      break;
    // Names are dealt out in the order the iterator returns the points. There must be at least as
    // many names as points, four of each here, because at() does not allow an index past the end.
    people->changeAttributeValue( feature.id(), 0, names.at( i++ ) );
  }
  people->commitChanges();
  WriteVector( people.get(), dir.filePath( "people.gpkg" ), "GPKG" );
  ProjectDescription description;
  description.crs = QgsCoordinateReferenceSystem( "EPSG:6677" );
  ProjectLayerEntry entry;
  entry.name = "people";
  // A bare file name, as the data lies in the same folder as the project file.
  entry.source = "people.gpkg";
  description.layers = { entry };
  WriteProjectFile( dir.filePath( "people.ttkproject" ), description );

  ProgramFixture program;
  program.WriteSettings( "[作業環境]\r\n指定がないときの検索時優先レイヤー名１=people\r\n指定がないときの検索時優先フィールド名１=NAME\r\n" );
  program.Start( { dir.filePath( "people.ttkproject" ), DemoPath( "new.ttkproject" ) } );
  MapWindow *window = program.Window( 1 );
  window->bbtnSearchClick();
  ASSERT_TRUE( Dialog()->isVisible() );
  // Column 2 of the hits without the empty last row. With no hits the grid has 2 rows, so mid( 0,
  // 0 ) gives an empty list.
  const auto found = [window] { return Column( window->StringGrid2, 2 ).mid( 0, window->StringGrid2->RowCount() - 2 ); };

  Dialog()->cmbJoken->setCurrentIndex( 0 );
  Search( "O'Brien" );
  EXPECT_EQ( found(), QStringList { "O'Brien" } );
  Search( "x' Or 'a'='a" );
  EXPECT_EQ( found(), QStringList { "x' Or 'a'='a" } ) << "the keyword is a name, not a condition";
  Dialog()->cmbJoken->setCurrentIndex( 7 );
  Search( "O'B" );
  // Condition 7 matches part of a name, and the apostrophe counts: OBrien is left out.
  EXPECT_EQ( found(), ( QStringList { "O'Brien", "O'Brien's" } ) );
  EXPECT_TRUE( program.Dialogs().messages.isEmpty() ) << program.Dialogs().Texts().join( "\n" ).toStdString();

  // a condition that does not fit the field: the message, and the dialog stays open
  Dialog()->ckCloseSearchForm->setChecked( true );
  // Each of the two runs pairs a field with a condition meant for the other type: first the number
  // field with the text condition 5, then the text field with a number condition.
  Dialog()->cmbField->setEditText( "AREA" );
  Dialog()->cmbJoken->setCurrentIndex( 5 );
  Search( "100" );
  Dialog()->cmbField->setEditText( "NAME" );
  Dialog()->cmbJoken->setCurrentIndex( 1 );
  Search( "a" );
  const QString conditionError = "条件指定に誤りがあります。\r数値型に「含む」の検索指定や文字列型に「以上」検索等";
  EXPECT_EQ( program.Dialogs().Texts(), ( QStringList { conditionError, conditionError } ) );
  // The box for closing after a run is ticked, so a dialog that is still open shows that a failed
  // run does not count as done.
  EXPECT_TRUE( Dialog()->isVisible() );

  // a field the layer lacks, an expression that does not parse: named in the error box
  program.Dialogs().messages.clear();
  Dialog()->ckCloseSearchForm->setChecked( false );
  Dialog()->cmbField->setEditText( "NOPE" );
  Dialog()->cmbJoken->setCurrentIndex( 0 );
  Search( "1" );
  Dialog()->radiogrpJoken->SetItemIndex( 1 );
  Dialog()->editTargetKeyword2->setText( "NAME = = 'a'" );
  Dialog()->bbtnStart->click();
  // One message from the basic run with the unknown field and one from the expression, in that
  // order.
  ASSERT_EQ( program.Dialogs().messages.size(), 2 );
  EXPECT_TRUE( program.Dialogs().messages.at( 0 ).text.contains( "NOPE" ) );
  EXPECT_TRUE( program.Dialogs().messages.at( 1 ).text.contains( "NAME = = 'a'" ) );
  EXPECT_EQ( window->StringGrid2->RowCount(), 2 ) << "no rows from a failed run, nor those of the run before";
  EXPECT_EQ( window->StatusBar2->currentMessage(), "検索できませんでした" );

  // a number condition on the number field, and "実行後に閉じる"
  Dialog()->radiogrpJoken->SetItemIndex( 0 );
  Dialog()->ckCloseSearchForm->setChecked( true );
  Dialog()->cmbField->setEditText( "AREA" );
  Dialog()->cmbJoken->setCurrentIndex( 2 );
  Search( "300" );
  // 300 itself is listed, so condition 2 includes its bound. The info column shows the values of
  // the field that was searched.
  EXPECT_EQ( found(), ( QStringList { "300", "400" } ) );
  EXPECT_FALSE( Dialog()->isVisible() );
}

TEST( Search, AProjectDroppedWhileTheSearchRunsIsRefusedAndTheSearchEnds )
{
  SearchProgram program;
  MapWindow *window = program.Window( 1 );
  window->bbtnSearchClick();
  ASSERT_TRUE( Dialog()->isVisible() );
  // the drop arrives while the search's progress window lets events through
  bool dropped = false;
  // A timer of 0 fires the next time events are processed. Nothing between here and the click does
  // that, so the drop lands inside the run. With the window as context, the call is dropped if the
  // window goes first.
  QTimer::singleShot( 0, window, [&] {
    dropped = true;
    window->HandleDroppedFiles( { DemoPath( "new.ttkproject" ) } );
  } );
  Search( "駅前" );
  ASSERT_TRUE( dropped );
  EXPECT_EQ( program.Dialogs().Texts(), QStringList { "検索などの処理中のため、プロジェクトを開けません。処理が終わってから、もう一度開いてください" } );
  // The refused drop must not disturb the run: all three hits are still counted and the old
  // project stays open.
  EXPECT_EQ( window->StatusBar2->currentMessage(), "3 件見つかりました" );
  EXPECT_EQ( Shared().Window( 1 ).projectPath, DemoPath( "old.ttkproject" ) );
  // once it has ended, the same drop opens
  window->HandleDroppedFiles( { DemoPath( "new.ttkproject" ) } );
  WaitUntilDrawn();
  EXPECT_EQ( Shared().Window( 1 ).projectPath, DemoPath( "new.ttkproject" ) );
}


TEST( Search, TheInfoColumnShowsTheChosenFieldOrItsComputedValue )
{
  SearchProgram program;
  MapWindow *window = program.Window( 1 );
  window->bbtnSearchClick();
  ASSERT_TRUE( Dialog()->isVisible() );
  QgsVectorLayer *buildings = Layer( 1, "建物" );
  StringGrid *grid = window->StringGrid2;
  // two of the public buildings selected, one of them hidden
  const QgsFeatureIds selected { 1, 503 };
  const QgsFeatureIds hidden { 503 };
  // The ids are captured by value, since the returned function outlives this call. It asks the
  // fixed set and not the layer's selection, because by the time the rows are checked the run has
  // already reduced that selection to its first hit.
  const auto oneIfIn = []( const QgsFeatureIds &ids ) {
    return [ids]( const QgsFeature &f ) -> QVariant { return ids.contains( f.id() ) ? "1" : "0"; };
  };

  // The cases below fill these fields by position. With mode 1 the condition is not used and the
  // text is a whole expression; with mode 0 the text is the value that the field and condition are
  // applied to.
  struct InfoCase
  {
      int mode;
      QString field;
      int condition;
      QString text; // the keyword, or the query in advanced mode
      std::function<QVariant( const QgsFeature & )> expected; // a double compares as a measure
  };
  const QList<InfoCase> cases = {
    { 1, "階数", 0, "用途 = '公共'", []( const QgsFeature &f ) -> QVariant { return ShapeFieldText( f, "階数" ); } },
    // no field chosen, or one the layer lacks: its first text field
    { 1, "", 0, "用途 = '公共'", []( const QgsFeature &f ) -> QVariant { return ShapeFieldText( f, "名称" ); } },
    { 1, "NOPE", 0, "用途 = '公共'", []( const QgsFeature &f ) -> QVariant { return ShapeFieldText( f, "名称" ); } },
    { 1, "GIS_UID", 0, "用途 = '公共'", []( const QgsFeature &f ) -> QVariant { return QString::number( f.id() ); } },
    { 1, "GIS_AREA", 0, "用途 = '公共'", []( const QgsFeature &f ) -> QVariant { return f.geometry().area(); } },
    { 1, "GIS_LENGTH", 0, "用途 = '公共'", []( const QgsFeature &f ) -> QVariant { return f.geometry().constGet()->perimeter(); } },
    { 1, "GIS_SELECTED", 0, "用途 = '公共'", oneIfIn( selected ) },
    { 1, "GIS_HIDDEN", 0, "用途 = '公共'", oneIfIn( hidden ) },
    { 0, "GIS_AREA", 1, "300", []( const QgsFeature &f ) -> QVariant { return f.geometry().area(); } },
  };
  for ( const InfoCase &c : cases )
  {
    SCOPED_TRACE( ( c.field + " " + c.text ).toStdString() );
    // the run selects its first hit: the state the query sees is set before each
    buildings->selectByIds( selected );
    for ( QgsFeatureId uid : hidden )
      SetShapeHidden( buildings, uid, true );
    SetMode( c.mode );
    Dialog()->cmbField->setEditText( c.field );
    if ( c.mode == 0 )
    {
      Dialog()->cmbJoken->setCurrentIndex( c.condition );
      Search( c.text );
    }
    else
      RunQuery( c.text );
    // Without at least one hit the loop below would check nothing and still pass.
    ASSERT_GT( grid->RowCount(), 2 );
    ExpectCountOfRows( window );
    // Stops before the empty last row, whose id text would convert to 0 and find no shape of its
    // own.
    for ( int row = 1; row < grid->RowCount() - 1; ++row )
    {
      const std::optional<QgsFeature> shape = ShapeByUid( buildings, grid->Cell( 1, row ).toLongLong() );
      ASSERT_TRUE( shape );
      const QVariant expected = c.expected( *shape );
      const QString info = grid->Cell( 2, row );
      EXPECT_FALSE( info.isEmpty() ) << row;
      // The type of the expected value picks the comparison: measures come as doubles and are
      // compared as numbers, as their text in the grid may be rounded; anything else must match
      // letter for letter.
      if ( expected.type() == QVariant::Double )
      {
        EXPECT_NEAR( info.toDouble(), expected.toDouble(), 1e-3 ) << row;
      }
      else
      {
        EXPECT_EQ( info, expected.toString() ) << row;
      }
    }
  }
  EXPECT_TRUE( program.Dialogs().messages.isEmpty() ) << program.Dialogs().Texts().join( "\n" ).toStdString();

  // the searched layer shows in advanced mode too, and follows the legend
  SetMode( 1 );
  EXPECT_TRUE( Dialog()->LabelTargetLayername->isVisible() );
  EXPECT_EQ( Dialog()->LabelTargetLayername->text(), "建物" );
  window->GIS_ControlLegendLayer->SetSelectedLayer( Layer( 1, "筆界" ) );
  EXPECT_TRUE( Dialog()->LabelTargetLayername->isVisible() );
  EXPECT_EQ( Dialog()->LabelTargetLayername->text(), "筆界" );
  RunQuery( "面積 > 700" );
  ASSERT_GT( grid->RowCount(), 2 );
  ExpectCountOfRows( window );
  EXPECT_EQ( grid->Cell( 0, 1 ), "筆界" );
  // Choosing the parcels in the legend emptied the field box, so the info column falls back to a
  // text field of the new layer, here 地番.
  EXPECT_EQ( grid->Cell( 2, 1 ), ShapeFieldText( *ShapeByUid( Layer( 1, "筆界" ), grid->Cell( 1, 1 ).toLongLong() ), "地番" ) );
}

TEST( Search, TheCountAndTheDisplayBoxAgreeWithTheRows )
{
  SearchProgram program;
  MapWindow *window = program.Window( 1 );
  StringGrid *grid = window->StringGrid2;
  // Starts from the detailed view, so that the 0 expected after the search is a change the search
  // has made.
  window->cmbResultDisplay->setCurrentIndex( 1 );
  window->cmbResultDisplayChange();
  window->bbtnSearchClick();
  ASSERT_TRUE( Dialog()->isVisible() );

  // found: the count of the rows, and "シンプル" hides the layer and id columns
  Search( "駅前" );
  ASSERT_EQ( grid->RowCount(), 5 );
  ExpectCountOfRows( window );
  EXPECT_EQ( window->cmbResultDisplay->currentIndex(), 0 );
  // Hidden means a width of 0; the columns stay in the grid, and their cells can still be read.
  EXPECT_EQ( grid->ColWidth( 0 ), 0 );
  EXPECT_EQ( grid->ColWidth( 1 ), 0 );
  // columns shown from elsewhere (a click on the map) turn the box to "詳細"
  SetResultGridColumns( grid, 1 );
  // Only the grid was told to change its columns; the box has to follow by itself.
  EXPECT_EQ( window->cmbResultDisplay->currentIndex(), 1 );

  // a failed query clears the rows of the search before, and the count says so
  SetMode( 1 );
  // Three ways to fail: a doubled operator, a field that does not exist and a quote that is never
  // closed.
  const QStringList failing = { "名称 = = 'a'", "ないフィールド = 1", "名称 = 'a" };
  for ( const QString &query : failing )
  {
    SCOPED_TRACE( query.toStdString() );
    program.Dialogs().messages.clear();
    // Each round first lists three hits again, so that the 2 rows afterwards show a clearing by
    // this query and not by the one before.
    RunQuery( "名称 Like '%駅前%'" );
    ASSERT_EQ( grid->RowCount(), 5 );
    RunQuery( query );
    EXPECT_EQ( program.Dialogs().messages.size(), 1 );
    EXPECT_EQ( grid->RowCount(), 2 );
    EXPECT_EQ( Column( grid, 2 ), QStringList { "" } );
    EXPECT_EQ( window->StatusBar2->currentMessage(), "検索できませんでした" );
  }

  // nothing found keeps the rows and their count; listed differences stay differences
  RunQuery( "名称 Like '%駅前%'" );
  // Set by hand after the good search, so that the flag belongs to the rows which the next run,
  // finding nothing, leaves in place.
  grid->setProperty( "orvanta/diffRows", true );
  program.Dialogs().messages.clear();
  RunQuery( "名称 = '存在しない名前'" );
  EXPECT_EQ( program.Dialogs().messages.size(), 1 );
  EXPECT_EQ( grid->RowCount(), 5 );
  ExpectCountOfRows( window );
  EXPECT_TRUE( grid->property( "orvanta/diffRows" ).toBool() );
}

TEST( Search, EveryCaptionFitsAtTheDefaultSize )
{
  SearchProgram program;
  program.Window( 1 )->bbtnSearchClick();
  ASSERT_TRUE( Dialog()->isVisible() );
  // Mode 0 comes twice, so the layout is also checked after a return from mode 1.
  for ( int mode : { 0, 1, 0 } )
  {
    // Clicks the radio button itself, unlike SetMode, so the controls have to switch without an
    // explicit refresh.
    Dialog()->radiogrpJoken->Item( mode )->click();
    QApplication::processEvents();
    const QRect inside = Dialog()->rect();
    for ( QWidget *widget : Dialog()->findChildren<QWidget *>() )
    {
      // The controls of the other mode are hidden and have no valid place in the current layout.
      if ( !widget->isVisible() )
        continue;
      const QString name = widget->metaObject()->className() + QStringLiteral( " " ) + widget->property( "text" ).toString();
      // The widget's own corner is mapped to the dialog first, because a nested widget's position
      // is relative to its parent.
      EXPECT_TRUE( inside.contains( QRect( widget->mapTo( Dialog(), QPoint() ), widget->size() ) ) ) << mode << name.toStdString();
      auto *label = qobject_cast<QLabel *>( widget );
      if ( label && label->wordWrap() )
      {
        // A wrapping label can be narrower than its text, so it is the height needed at its
        // present width that counts.
        EXPECT_GE( label->height(), label->heightForWidth( label->width() ) ) << mode << name.toStdString();
      }
      else if ( label || qobject_cast<QAbstractButton *>( widget ) )
      {
        EXPECT_GE( widget->width(), widget->sizeHint().width() ) << mode << name.toStdString();
      }
      else if ( auto *group = qobject_cast<QGroupBox *>( widget ) )
      {
        // Only the title is measured here; the widgets inside the group are visited by the loop on
        // their own.
        EXPECT_GE( group->width(), group->fontMetrics().horizontalAdvance( group->title() ) ) << mode << group->title().toStdString();
      }
    }
  }
}
