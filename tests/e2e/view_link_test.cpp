// The view link ("表示範囲を連動") decides everywhere whether the other window follows:
// a jump to a search hit, to a difference, or to a check place moves the window of the
// hit itself, and the other one only while the views are linked.

#include "app/main_window.h"
#include "kit/map_viewer.h"
#include "kit/vector_shapes.h"
#include "mapwin/check_place_dock.h"
#include "mapwin/map_window.h"
#include "mapwin/shared_state.h"
#include "review/diff_dialog.h"
#include "search/search_dialog.h"
#include "settings/settings_dialog.h"
#include "support/program_fixture.h"
#include "widgets/forms.h"
#include "widgets/string_grid.h"

#include <gtest/gtest.h>

#include <qgsvectorlayer.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableWidget>

#include <functional>

namespace
{
MapViewer *Viewer( int n )
{
  return Forms().Map( n )->Viewer();
}

QgsPointXY CentroidOf( int n, const QString &layerName, QgsFeatureId uid )
{
  auto *layer = qobject_cast<QgsVectorLayer *>( Viewer( n )->Get( layerName ) );
  const auto shape = layer ? ShapeByUid( layer, uid ) : std::nullopt;
  EXPECT_TRUE( shape ) << layerName.toStdString() << " " << uid;
  return shape ? ShapeCentroid( shape->geometry() ) : QgsPointXY();
}

using Move = std::function<QgsPointXY()>;

// Window 1 searches its buildings for "駅前"; the first hit is where it goes.
Move SearchHit()
{
  Forms().Map( 1 )->bbtnSearchClick();
  TfrmSearchElement *search = Forms().search;
  search->editTargetKeyword1->setText( "駅前" );
  return [search] {
    search->bbtnStart->click();
    const QString first = Forms().Map( 1 )->StringGrid2->Cell( 1, 1 );
    EXPECT_FALSE( first.isEmpty() ) << "a hit";
    return CentroidOf( 1, "建物", first.toLongLong() );
  };
}

// The differences of the buildings; the first house built is double-clicked in window 2.
Move DifferenceRow()
{
  TfrmDiff *dialog = TfrmDiff::Open( Forms().mainFrame );
  dialog->cmbLayer1->setCurrentText( "建物" );
  dialog->cmbLayer2->setCurrentText( "建物" );
  dialog->cmbKeyField->setCurrentIndex( 0 );
  EXPECT_TRUE( dialog->bbtnRunClick() );
  StringGrid *grid = Forms().Map( 2 )->StringGrid2;
  int added = -1;
  for ( int row = 1; row < grid->RowCount() && added < 0; ++row )
  {
    if ( grid->Cell( 2, row ) == "追加" )
      added = row;
  }
  EXPECT_GT( added, 0 );
  return [grid, added] {
    emit grid->cellDoubleClicked( added - 1, 1 );
    return CentroidOf( 2, "建物", grid->Cell( 1, added ).toLongLong() );
  };
}

// An entry in the middle of window 1's data, chosen in the list and moved to.
Move CheckPlaceEntry()
{
  Forms().main->findChild<QAction *>( "CheckPlaces1" )->trigger();
  TfrmCheckPlaces *checks = Forms().checkPlaces;
  const QgsPointXY point = Viewer( 1 )->Extent().center();
  checks->Record( point, point );
  return [checks, point] {
    checks->gridCheckPlaces->selectRow( 0 );
    checks->bbtnCheckGo->click();
    return point;
  };
}
} // namespace

TEST( ViewLink, OnlyLinkedViewsTakeTheOtherWindowAlong )
{
  struct Place
  {
      const char *name;
      int own; // the window of the hit or the entry
      Move ( *ready )();
  };
  const Place places[] = { { "search", 1, &SearchHit }, { "difference", 2, &DifferenceRow }, { "check place", 1, &CheckPlaceEntry } };
  for ( const Place &place : places )
  {
    for ( const bool linked : { false, true } )
    {
      SCOPED_TRACE( std::string( place.name ) + ( linked ? ", linked" : ", not linked" ) );
      ProgramFixture program;
      program.WriteSettings( "[作業環境]\r\n指定がないときの検索時優先レイヤー名１=建物\r\n指定がないときの検索時優先フィールド名１=名称\r\n検索条件１=5\r\n" );
      program.Start( { DemoPath( "old.ttkproject" ), DemoPath( "new.ttkproject" ) } );
      const Move move = place.ready();
      Forms().settings->Control<QCheckBox>( "ckLinkExtent" )->setChecked( linked );
      ASSERT_TRUE( WaitUntilDrawn() );

      // the other window leads, so that only an explicit move can take it along; both
      // look at empty ground beyond the data
      const int other = place.own == 1 ? 2 : 1;
      Forms().main->MdiArea()->setActiveSubWindow( qobject_cast<QMdiSubWindow *>( Forms().Map( other )->parentWidget() ) );
      ASSERT_EQ( Shared().activeWindowIndex, other );
      const QgsRectangle data = Viewer( 1 )->Extent();
      const QgsPointXY beyond( data.xMaximum() + data.width(), data.yMaximum() + data.height() );
      for ( const int n : { place.own, other } )
      {
        Viewer( n )->SetScaleAsText( "1:1000" );
        Viewer( n )->SetCenter( beyond );
      }
      ASSERT_TRUE( WaitUntilDrawn() );
      const QgsRectangle before = Viewer( other )->VisibleExtent();

      const QgsPointXY target = move();
      ASSERT_TRUE( WaitUntilDrawn() );
      ASSERT_FALSE( before.contains( target ) );
      EXPECT_TRUE( Viewer( place.own )->VisibleExtent().contains( target ) ) << "the window of the hit goes there";
      if ( linked )
        EXPECT_TRUE( Viewer( other )->VisibleExtent().contains( target ) ) << "the other window follows";
      else
        EXPECT_EQ( Viewer( other )->VisibleExtent(), before ) << "the other window stays put";
      EXPECT_TRUE( program.Dialogs().messages.isEmpty() ) << program.Dialogs().Texts().join( "\n" ).toStdString();
    }
  }
}
