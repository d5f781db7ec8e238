// "情報": a click lists the features there in its own window and at the same ground in
// the other, whose system may differ.

#include "kit/layer_style.h"
#include "kit/map_viewer.h"
#include "mapwin/identify_across.h"
#include "mapwin/map_window.h"
#include "mapwin/working_layers.h"
#include "support/fixtures.h"
#include "support/program_fixture.h"
#include "widgets/forms.h"

#include <gtest/gtest.h>

#include <qgscoordinatetransform.h>
#include <qgsfeatureiterator.h>
#include <qgsfeaturerequest.h>
#include <qgsgeometry.h>
#include <qgsmapcanvas.h>
#include <qgsvectorlayer.h>

#include <QRegularExpression>
#include <QTreeWidget>

#include <cmath>
#include <set>

namespace
{
MapViewer *Viewer( int n )
{
  return Forms().Map( n )->Viewer();
}

QgsVectorLayer *Buildings( int n )
{
  return qobject_cast<QgsVectorLayer *>( Viewer( n )->Get( "建物" ) );
}

TfrmIdentify *Box()
{
  return Forms().mainFrame->findChild<TfrmIdentify *>( "frmIdentify" );
}

// window 1 in plane rectangular zone IX (metres), window 2 in degrees
struct TwoSystems : ProgramFixture
{
    TwoSystems() { Start( { DemoPath( "old.ttkproject" ), DemoPath( "new_geographic.ttkproject" ) } ); }
};

// Window 1's ground in window n's system, by a transform of the test's own.
QgsPointXY InWindow( int n, const QgsPointXY &ground )
{
  if ( n == 1 )
    return ground;
  return QgsCoordinateTransform( Viewer( 1 )->Frame().crs, Viewer( n )->Frame().crs, Viewer( 1 )->Frame().context ).transform( ground );
}

// The buildings of window n that the ground lies on, asked of the layer directly.
std::set<QgsFeatureId> BuildingsAt( int n, const QgsPointXY &ground )
{
  QgsVectorLayer *layer = Buildings( n );
  const QgsCoordinateTransform transform( Viewer( 1 )->Frame().crs, layer->crs(), Viewer( 1 )->Frame().context );
  const QgsPointXY point = transform.transform( ground );
  const double half = layer->crs().isGeographic() ? 1e-8 : 1e-3;
  QgsFeatureRequest request( QgsRectangle( point.x() - half, point.y() - half, point.x() + half, point.y() + half ) );
  request.setFlags( QgsFeatureRequest::ExactIntersect );
  std::set<QgsFeatureId> ids;
  QgsFeature feature;
  for ( QgsFeatureIterator it = layer->getFeatures( request ); it.nextFeature( feature ); )
    ids.insert( feature.id() );
  return ids;
}

// Centres window n on the point (its own system) at 1:1000 and clicks there.
void IdentifyThere( int n, const QgsPointXY &point, const QPointF &offsetPixels = QPointF() )
{
  Viewer( n )->SetCenter( point );
  Viewer( n )->SetScaleAsText( "1:1000" );
  ASSERT_TRUE( WaitUntilDrawn() );
  const QPointF pixel = Viewer( n )->Canvas()->mapSettings().mapToPixel().transform( point ).toQPointF() + offsetPixels;
  IdentifyAt( n, pixel.toPoint() );
}

QTreeWidgetItem *Head( int side )
{
  QTreeWidget *tree = Box()->Tree( side );
  return tree->topLevelItemCount() == 1 ? tree->topLevelItem( 0 ) : nullptr;
}

QStringList Lines( int side )
{
  QStringList lines;
  if ( QTreeWidgetItem *head = Head( side ) )
    for ( int i = 0; i < head->childCount(); ++i )
      lines << head->child( i )->text( 0 );
  return lines;
}

// The features a side lists, by layer name and id.
std::set<std::pair<QString, QgsFeatureId>> Listed( int side )
{
  static const QRegularExpression node( "^(.+) \\(要素ID (-?\\d+)\\)$" );
  std::set<std::pair<QString, QgsFeatureId>> listed;
  for ( const QString &line : Lines( side ) )
  {
    const QRegularExpressionMatch match = node.match( line );
    if ( match.hasMatch() )
      listed.insert( { match.captured( 1 ), match.captured( 2 ).toLongLong() } );
  }
  return listed;
}

// The rows of a feature's node: field name to value.
QMap<QString, QString> Rows( int side, const QString &layerName, QgsFeatureId id )
{
  QMap<QString, QString> rows;
  QTreeWidgetItem *head = Head( side );
  for ( int i = 0; head && i < head->childCount(); ++i )
  {
    QTreeWidgetItem *node = head->child( i );
    if ( node->text( 0 ) == QStringLiteral( "%1 (要素ID %2)" ).arg( layerName ).arg( id ) )
      for ( int row = 0; row < node->childCount(); ++row )
        rows.insert( node->child( row )->text( 0 ), node->child( row )->text( 1 ) );
  }
  return rows;
}

// The ground a side's head names, in that window's system.
QgsPointXY HeadGround( int side )
{
  const QStringList numbers = Head( side )->text( 1 ).section( ' ', 1 ).split( ", " );
  return numbers.size() == 2 ? QgsPointXY( numbers[0].toDouble(), numbers[1].toDouble() ) : QgsPointXY();
}

TEST( Identify, ABuildingIsListedInBothWindowsFromEitherSide )
{
  TwoSystems program;
  // renamed in the new survey: the two sides show the two surveys' values
  QgsFeature building;
  Buildings( 1 )->getFeatures( QgsFeatureRequest().setFilterExpression( "\"名称\" = '中央公民館'" ) ).nextFeature( building );
  ASSERT_TRUE( building.hasGeometry() );
  const QgsPointXY ground = building.geometry().pointOnSurface().asPoint();
  const std::set<QgsFeatureId> there[] = { BuildingsAt( 1, ground ), BuildingsAt( 2, ground ) };
  ASSERT_EQ( there[0], std::set<QgsFeatureId>{ building.id() } );
  ASSERT_EQ( there[1].size(), 1u );
  const QgsFeatureId newId = *there[1].begin();

  for ( const int clicked : { 1, 2 } )
  {
    // a working layer's shape on the very ground is not map content
    for ( int n = 1; n <= 2; ++n )
    {
      const QgsPointXY point = InWindow( n, ground );
      MoveScopeMarker( Viewer( n ), point.x(), point.y() );
    }
    IdentifyThere( clicked, InWindow( clicked, ground ) );
    ASSERT_TRUE( Box() );
    EXPECT_TRUE( Box()->isVisible() );
    EXPECT_EQ( Box()->windowTitle(), "情報（両方のウィンドウ）" );
    for ( int side = 1; side <= 2; ++side )
    {
      SCOPED_TRACE( QStringLiteral( "clicked %1, side %2" ).arg( clicked ).arg( side ).toStdString() );
      ASSERT_TRUE( Head( side ) );
      EXPECT_EQ( Head( side )->text( 0 ), QStringLiteral( "%1: %2" ).arg( side == 1 ? "ウィンドウ１" : "ウィンドウ２", Forms().Map( side )->Caption() ) );
      EXPECT_TRUE( Head( side )->text( 1 ).startsWith( side == clicked ? "クリック地点 " : "同じ地点 " ) ) << Head( side )->text( 1 ).toStdString();
      // the ground within a pixel of the click, in the side's own system
      const double pixel = Viewer( side )->Canvas()->mapUnitsPerPixel();
      EXPECT_NEAR( HeadGround( side ).x(), InWindow( side, ground ).x(), pixel );
      EXPECT_NEAR( HeadGround( side ).y(), InWindow( side, ground ).y(), pixel );

      const std::set<std::pair<QString, QgsFeatureId>> listed = Listed( side );
      EXPECT_EQ( listed.count( { "建物", side == 1 ? building.id() : newId } ), 1u );
      for ( const auto &[layerName, id] : listed )
      {
        QgsMapLayer *layer = Viewer( side )->Get( layerName );
        ASSERT_TRUE( layer ) << layerName.toStdString();
        EXPECT_FALSE( IsHiddenFromLegend( layer ) ) << layerName.toStdString();
      }
    }
    QgsFeature newBuilding = Buildings( 2 )->getFeature( newId );
    const QMap<QString, QString> rows[] = { Rows( 1, "建物", building.id() ), Rows( 2, "建物", newId ) };
    for ( const char *field : { "名称", "用途", "階数" } )
    {
      EXPECT_EQ( rows[0].value( field ), building.attribute( field ).toString() ) << field;
      EXPECT_EQ( rows[1].value( field ), newBuilding.attribute( field ).toString() ) << field;
    }
    EXPECT_EQ( rows[0].value( "名称" ), "中央公民館" );
    EXPECT_EQ( rows[1].value( "名称" ), "中央市民センター" );
  }
}

TEST( Identify, OnlyTheShapeWithinFivePixelsCountsAndAnEmptySideSaysSo )
{
  TwoSystems program;
  // a diagonal line north of the town, where window 2 has nothing
  Viewer( 1 )->Add( MakeLayer( "窓1だけ", "LineString", { "LineString(-5500 -33100, -5300 -32900)" } ) );
  const QgsPointXY middle( -5400, -33000 );
  struct Case
  {
      double pixelsOff; // across the line, still inside its bounding box
      bool found;
  };
  for ( const Case c : { Case{ 0, true }, Case{ 3, true }, Case{ 8, false } } )
  {
    SCOPED_TRACE( c.pixelsOff );
    IdentifyThere( 1, middle, QPointF( c.pixelsOff / std::sqrt( 2.0 ), c.pixelsOff / std::sqrt( 2.0 ) ) );
    ASSERT_TRUE( Box() );
    if ( c.found )
    {
      EXPECT_EQ( Lines( 1 ), QStringList{ "窓1だけ (要素ID 1)" } );
      EXPECT_EQ( Rows( 1, "窓1だけ", 1 ).value( "NAME" ), "窓1だけ-1" );
      EXPECT_EQ( Rows( 1, "窓1だけ", 1 ).value( "AREA" ), "100" );
    }
    else
      EXPECT_EQ( Lines( 1 ), QStringList{ "（なし）" } );
    EXPECT_EQ( Lines( 2 ), QStringList{ "（なし）" } );
    EXPECT_TRUE( Head( 2 )->text( 1 ).startsWith( "同じ地点 " ) );
  }
}
} // namespace
