/*
 * Checks that a legend bound to a viewer lists its layers from top to bottom and passes drags and
 * check marks back to it, and that the scale bar settles on a round length that fits. Changes to
 * the layer list reach the legend through queued events, so the test processes events before it
 * reads the names. The scale bar part first tries the rounding alone, then a bar bound to a shown
 * viewer.
 */
#include "kit/layer_style.h"
#include "kit/map_legend.h"
#include "kit/map_viewer.h"
#include "kit/scale_bar.h"
#include "support/fixtures.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <qgslayertree.h>
#include <qgsproject.h>
#include <qgsvectorlayer.h>

#include <QApplication>
#include <QListWidget>
#include <QSignalSpy>

TEST( MapLegend, LayerPageListsReordersAndSwitches )
{
  MapViewer viewer;
  MapLegend legend( MapLegend::Mode::Layers );
  legend.SetViewer( &viewer );
  viewer.Add( MakeLayer( "a", "Point", {} ) );
  viewer.Add( MakeLayer( "b", "Point", {} ) );
  auto hidden = MakeLayer( "working", "Point", {} );
  SetHiddenFromLegend( hidden.get(), true );
  viewer.Add( std::move( hidden ) );
  viewer.Add( MakeLayer( "c", "Point", {} ) );
  QApplication::processEvents();
  EXPECT_EQ( legend.ListedNames(), ( QStringList { "c", "b", "a" } ) ) << "top first, without layers hidden from the legend";

  // drag "a" (the bottom) to the top
  auto *list = legend.findChild<QListWidget *>();
  // Row 2 is "a" in c, b, a. The unlisted "working" layer keeps its place between "b" and "c" in
  // the drawing order.
  ASSERT_TRUE( list->model()->moveRow( QModelIndex(), 2, QModelIndex(), 0 ) );
  QApplication::processEvents();
  EXPECT_EQ( LayerNames( viewer ), ( QStringList { "b", "working", "c", "a" } ) );
  EXPECT_EQ( legend.ListedNames(), ( QStringList { "a", "c", "b" } ) );

  // switching a layer off
  list->item( 1 )->setCheckState( Qt::Unchecked );
  // Row 1 is "c", since the drag left the list as a, c, b.
  EXPECT_FALSE( viewer.IsLayerVisible( viewer.Get( "c" ) ) );

  QSignalSpy selected( &legend, &MapLegend::layerSelected );
  legend.SetSelectedLayer( viewer.Get( "b" ) );
  EXPECT_EQ( legend.SelectedLayer(), viewer.Get( "b" ) );
  EXPECT_EQ( selected.count(), 1 );

  // a new project rebinds the legend
  viewer.Clear();
  QApplication::processEvents();
  EXPECT_TRUE( legend.ListedNames().isEmpty() );
  EXPECT_EQ( legend.SelectedLayer(), nullptr );
}

TEST( ScaleBar, RoundLengths )
{
  struct Case
  {
      double max;
      double length;
  };
  // The result is 1, 2 or 5 times a power of ten and does not exceed the limit: 199 gives 100
  // because 200 would be too long.
  const Case cases[] = { { 7, 5 }, { 1, 1 }, { 199, 100 }, { 250, 200 }, { 0.3, 0.2 }, { 0, 0 } };
  for ( const Case &c : cases )
    EXPECT_DOUBLE_EQ( ScaleBar::RoundLength( c.max ), c.length ) << c.max;

  MapViewer viewer;
  viewer.resize( 400, 300 );
  viewer.show();
  viewer.Project()->setCrs( QgsCoordinateReferenceSystem( "EPSG:6677" ) );
  viewer.Add( MakeLayer( "area", "Polygon", { "Polygon((0 0, 1000 0, 1000 500, 0 500, 0 0))" } ) );
  // The width limits the fit: 400 / 1000 = 0.4 pixels per metre, against 300 / 500 = 0.6 for the
  // height.
  viewer.FullExtent();
  ScaleBar bar;
  bar.resize( 200, 30 );
  bar.SetViewer( &viewer );
  // 2/3 of (200 - 20) pixels at 0.4 pixels per metre is 300 m: the bar shows 200 m
  EXPECT_DOUBLE_EQ( bar.BarLength(), 200 );
  EXPECT_EQ( bar.BarLabel(), "200 m" );
}
