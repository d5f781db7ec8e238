// Layers from a PostGIS database, end to end: a throwaway server holds the demo's new
// survey, window 2 opens a project whose layers all come from it, beside the old
// survey from files in window 1.

#include "app/main_window.h"
#include "kit/layer_kind.h"
#include "kit/map_viewer.h"
#include "kit/project_file.h"
#include "kit/vector_shapes.h"
#include "mapwin/map_window.h"
#include "mapwin/shared_state.h"
#include "search/result_actions.h"
#include "search/search_dialog.h"
#include "support/program_fixture.h"
#include "throwaway_database.h"
#include "widgets/forms.h"
#include "widgets/string_grid.h"

#include <gtest/gtest.h>

#include <qgsfeatureiterator.h>
#include <qgsfeaturerequest.h>
#include <qgsmapcanvas.h>
#include <qgsvectorlayer.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include <algorithm>

namespace
{
MapViewer *Viewer( int n )
{
  return Forms().Map( n )->Viewer();
}

void Activate( int n )
{
  Forms().main->MdiArea()->setActiveSubWindow( qobject_cast<QMdiSubWindow *>( Forms().Map( n )->parentWidget() ) );
}

QgsPointXY ScopePoint( int n )
{
  auto *layer = qobject_cast<QgsVectorLayer *>( Viewer( n )->Get( "_Generate_Scope" ) );
  const auto shape = layer ? ShapeByUid( layer, LastUid( layer ) ) : std::nullopt;
  return shape ? shape->geometry().asPoint() : QgsPointXY();
}

// Pixels of the drawn view of window n in exactly this colour (a line's core, a
// fill's inside).
int PixelsOfColour( int n, const QColor &colour )
{
  const QImage image = Viewer( n )->Canvas()->viewport()->grab().toImage().convertToFormat( QImage::Format_RGB32 );
  int count = 0;
  for ( int y = 0; y < image.height(); ++y )
  {
    const QRgb *line = reinterpret_cast<const QRgb *>( image.constScanLine( y ) );
    for ( int x = 0; x < image.width(); ++x )
      count += qRgb( qRed( line[x] ), qGreen( line[x] ), qBlue( line[x] ) ) == colour.rgb() ? 1 : 0;
  }
  return count;
}

// The demo's file layer of the new survey behind a database table.
QString DemoSource( const QString &table )
{
  return table == QLatin1String( "sheets" ) ? DemoPath( "data/sheets.shp" ) : DemoPath( "data/new.gpkg" ) + QStringLiteral( "|layername=" ) + table;
}

QList<QgsFeatureId> IdsWhere( QgsVectorLayer *layer, const QString &expression )
{
  QList<QgsFeatureId> ids;
  QgsFeatureIterator it = layer->getFeatures( QgsFeatureRequest().setFilterExpression( expression ).setFlags( QgsFeatureRequest::NoGeometry ) );
  for ( QgsFeature feature; it.nextFeature( feature ); )
    ids << feature.id();
  std::sort( ids.begin(), ids.end() );
  return ids;
}

// The server with the demo's new survey, its layers named as in the file project,
// and a project of the program whose layers all come from it.
class Postgis : public DatabaseTest
{
  protected:
    void SetUp() override
    {
      DatabaseTest::SetUp();
      if ( IsSkipped() || HasFatalFailure() )
        return;
      QString error;
      const QStringList asLoaded = { "-lco", "GEOMETRY_NAME=geom", "-lco", "FID=fid", "-lco", "LAUNDER=NO", "-preserve_fid" };
      ASSERT_TRUE( mServer.Load( QStringList { DemoPath( "data/new.gpkg" ) } + asLoaded, &error ) ) << error.toStdString();
      ASSERT_TRUE( mServer.Load( QStringList { DemoPath( "data/sheets.shp" ), "-nln", "sheets" } + asLoaded, &error ) ) << error.toStdString();

      ProjectDescription project = ReadProjectFile( DemoPath( "new.ttkproject" ) );
      for ( ProjectLayerEntry &entry : project.layers )
      {
        const QString table = entry.source.startsWith( "data/sheets" ) ? QStringLiteral( "sheets" ) : entry.source.section( "layername=", 1 );
        mTables.insert( entry.name, table );
        entry.provider = QStringLiteral( "postgres" );
        entry.source = QStringLiteral( "service='%1' key='fid' table=\"public\".\"%2\" (geom)" ).arg( mServer.Service(), table );
      }
      mProjectPath = mServer.Folder() + QStringLiteral( "/new_postgis.ttkproject" );
      WriteProjectFile( mProjectPath, project );
    }

    QString ProjectText() const
    {
      QFile file( mProjectPath );
      return file.open( QIODevice::ReadOnly ) ? QString::fromUtf8( file.readAll() ) : QString();
    }

    //! Starts the program: the old survey from files in window 1, the database project in
    //! window 2, whose searches go to its buildings by name ("(含む)").
    void StartProgram()
    {
      mProgram.WriteSettings(
          "[作業環境]\r\n指定がないときの検索時優先レイヤー名２=建物\r\n指定がないときの検索時優先フィールド名２=名称\r\n検索条件２=5\r\n" );
      mProgram.Start( { DemoPath( "old.ttkproject" ), mProjectPath } );
    }

    //! Searches the dialog's target for keyword: true when the search ended without a
    //! message.
    bool SearchCleanly( TfrmSearchElement *dialog, const QString &keyword )
    {
      dialog->editTargetKeyword1->setText( keyword );
      dialog->bbtnStart->click();
      const bool drawn = WaitUntilDrawn();
      EXPECT_TRUE( mProgram.Dialogs().messages.isEmpty() ) << mProgram.Dialogs().Texts().join( "\n" ).toStdString();
      return drawn && mProgram.Dialogs().messages.isEmpty();
    }

    //! No message of the program may carry the password.
    void ExpectNoPasswordShown()
    {
      for ( const QString &text : mProgram.Dialogs().Texts() )
        EXPECT_FALSE( text.contains( mServer.Password() ) ) << text.toStdString();
    }

    // the server is the base's: it goes after the program, whose layers hold connections
    ProgramFixture mProgram;
    QString mProjectPath;
    QMap<QString, QString> mTables;
};
} // namespace

TEST_F( Postgis, DatabaseLayersDrawSyncSearchAndShowAttributesBesideFileLayers )
{
  // the project names the service only; the password stays in the password file
  const QString text = ProjectText();
  EXPECT_EQ( text.count( "provider=postgres" ), 4 ) << text.toStdString();
  EXPECT_FALSE( text.contains( mServer.Password() ) );
  EXPECT_FALSE( text.contains( "password", Qt::CaseInsensitive ) );

  StartProgram();
  ASSERT_TRUE( WaitUntilDrawn() );
  EXPECT_TRUE( mProgram.Dialogs().messages.isEmpty() ) << mProgram.Dialogs().Texts().join( "\n" ).toStdString();
  EXPECT_TRUE( Viewer( 2 )->OpenWarnings().isEmpty() ) << Viewer( 2 )->OpenWarnings().join( "\n" ).toStdString();

  // every layer of window 2 is a database table holding what the demo's file holds
  for ( auto table = mTables.cbegin(); table != mTables.cend(); ++table )
  {
    auto *layer = qobject_cast<QgsVectorLayer *>( Viewer( 2 )->Get( table.key() ) );
    ASSERT_NE( layer, nullptr ) << table.key().toStdString();
    EXPECT_EQ( layer->providerType(), "postgres" );
    EXPECT_EQ( LayerKindOf( layer ), LayerKind::PostGIS );
    QgsVectorLayer file( DemoSource( table.value() ), "file", "ogr" );
    ASSERT_TRUE( file.isValid() );
    EXPECT_EQ( layer->featureCount(), file.featureCount() ) << table.key().toStdString();
  }

  // both windows draw: the old survey's roads from its file, the new survey's roads and
  // building outlines from the database
  const QColor oldRoads( "#7c7c7c" ), newRoads( "#5a5a66" ), newBuildings( "#34557e" );
  EXPECT_GT( PixelsOfColour( 1, oldRoads ), 500 );
  EXPECT_GT( PixelsOfColour( 2, newRoads ), 500 );
  EXPECT_GT( PixelsOfColour( 2, newBuildings ), 30 );
  EXPECT_EQ( PixelsOfColour( 2, oldRoads ), 0 );

  // the extent follows either way
  for ( int leader : { 2, 1 } )
  {
    const int other = 3 - leader;
    Activate( leader );
    ASSERT_EQ( Shared().activeWindowIndex, leader );
    Viewer( leader )->SetScaleAsText( "1:2500" );
    const QgsPointXY centre = Viewer( leader )->Center();
    Viewer( leader )->SetCenter( QgsPointXY( centre.x() + 40, centre.y() - 25 ) );
    ASSERT_TRUE( WaitUntilDrawn() );
    EXPECT_NEAR( Viewer( other )->Center().x(), Viewer( leader )->Center().x(), 1e-6 ) << leader;
    EXPECT_NEAR( Viewer( other )->Center().y(), Viewer( leader )->Center().y(), 1e-6 ) << leader;
    EXPECT_TRUE( Viewer( other )->VisibleExtent().contains( Viewer( leader )->VisibleExtent().buffered( -1e-6 ) ) ) << leader;
  }
  EXPECT_GT( PixelsOfColour( 2, newRoads ), 100 ) << "window 2 drew its new view from the database";

  // a check place stamped in the database window lands at the same ground in both
  Forms().Map( 2 )->Button( "bbtnCheckPlace" )->click();
  const QPoint pixel( 80, 120 );
  const QgsPointXY stamped = Viewer( 2 )->ScreenToMap( pixel );
  QTest::mouseClick( Viewer( 2 )->Canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, pixel );
  for ( int n = 1; n <= 2; ++n )
  {
    EXPECT_NEAR( ScopePoint( n ).x(), stamped.x(), 1e-6 ) << n;
    EXPECT_NEAR( ScopePoint( n ).y(), stamped.y(), 1e-6 ) << n;
  }

  // the search: the condition reaches the server as the query's filter
  auto *buildings = qobject_cast<QgsVectorLayer *>( Viewer( 2 )->Get( "建物" ) );
  ASSERT_NE( buildings, nullptr );
  QgsVectorLayer buildingsFile( DemoSource( "buildings" ), "file", "ogr" );
  const QList<QgsFeatureId> expected = IdsWhere( &buildingsFile, "\"名称\" LIKE '%駅前%'" );
  ASSERT_FALSE( expected.isEmpty() );
  MapWindow *window = mProgram.Window( 2 );
  window->bbtnSearchClick();
  TfrmSearchElement *dialog = Forms().search;
  ASSERT_TRUE( dialog->isVisible() ) << mProgram.Dialogs().Texts().join( "\n" ).toStdString();
  EXPECT_EQ( dialog->LabelTargetLayername->text(), "建物" );
  EXPECT_EQ( dialog->cmbField->currentText(), "名称" );
  const int logBefore = mServer.Log().size();
  ASSERT_TRUE( SearchCleanly( dialog, "駅前" ) );
  StringGrid *results = window->StringGrid2;
  ASSERT_EQ( results->RowCount(), expected.size() + 2 );
  QList<QgsFeatureId> found;
  for ( int row = 1; row <= expected.size(); ++row )
  {
    found << results->Cell( 1, row ).toLongLong();
    EXPECT_TRUE( results->Cell( 2, row ).contains( "駅前" ) ) << results->Cell( 2, row ).toStdString();
  }
  std::sort( found.begin(), found.end() );
  EXPECT_EQ( found, expected );
  EXPECT_EQ( window->StatusBar2->currentMessage(), QStringLiteral( "%1 件見つかりました" ).arg( expected.size() ) );
  bool filtered = false;
  for ( const QString &line : mServer.Log().mid( logBefore ).split( '\n' ) )
    filtered = filtered || ( line.contains( "statement:" ) && line.contains( "buildings" ) && line.contains( "WHERE" ) && line.contains( "駅前" ) );
  EXPECT_TRUE( filtered ) << mServer.Log().mid( logBefore ).toStdString();

  // the first hit is selected and shown in both windows
  const QgsFeatureId first = results->Cell( 1, 1 ).toLongLong();
  EXPECT_EQ( buildings->selectedFeatureIds(), QgsFeatureIds { first } );
  const QgsPointXY centroid = ShapeCentroid( ShapeByUid( buildings, first )->geometry() );
  EXPECT_TRUE( Viewer( 1 )->VisibleExtent().contains( QgsRectangle( centroid, centroid ) ) );

  // the attribute grid reads the row's feature from the database, by its key
  const QgsFeature expectedShape = buildingsFile.getFeature( first );
  window->cmbDoWhenDoubleClick->setCurrentIndex( 0 );
  results->SetRow( 1 );
  const int logBeforeGrid = mServer.Log().size();
  StringGrid2DblClick( 2 );
  EXPECT_TRUE( mServer.Log().mid( logBeforeGrid ).contains( QStringLiteral( "\"fid\"=%1" ).arg( first ) ) ) << mServer.Log().mid( logBeforeGrid ).toStdString();
  EXPECT_EQ( window->PageControlAttr->currentIndex(), 0 );
  QMap<QString, QString> shown;
  for ( int row = 1; row < window->StringGrid1->RowCount(); ++row )
    shown.insert( window->StringGrid1->Cell( 0, row ), window->StringGrid1->Cell( 1, row ) );
  for ( const char *field : { "名称", "用途", "階数" } )
    EXPECT_EQ( shown.value( field ), ShapeFieldText( expectedShape, field ) ) << field;

  ExpectNoPasswordShown();
  EXPECT_FALSE( mServer.Log().contains( mServer.Password() ) );
}

TEST_F( Postgis, ALostConnectionIsReportedWithoutAHang )
{
  StartProgram();
  ASSERT_TRUE( WaitUntilDrawn() );
  ASSERT_TRUE( mProgram.Dialogs().messages.isEmpty() ) << mProgram.Dialogs().Texts().join( "\n" ).toStdString();
  MapWindow *window = mProgram.Window( 2 );
  window->bbtnSearchClick();
  TfrmSearchElement *dialog = Forms().search;
  ASSERT_TRUE( dialog->isVisible() );
  dialog->editTargetKeyword1->setText( "駅前" );

  mServer.Stop();
  const QString searchFailed = "レイヤー「建物」のデータソースに接続できないため、検索できませんでした";
  // the failing layers named, each once: the ones drawn at this view
  const auto drawFailed = []( const QString &text ) {
    return text.startsWith( "次のレイヤーを描画できません。データソースを確認してください:\n" ) && text.contains( "建物 (" ) && text.contains( "buildings" );
  };

  // the first search after the loss meets a pooled connection that only now fails: it
  // says the database is out of reach, not that nothing matched
  dialog->bbtnStart->click();
  ASSERT_TRUE( WaitUntilDrawn( 120000 ) );
  EXPECT_EQ( mProgram.Dialogs().Texts(), QStringList { searchFailed } );

  // a redraw says once that layers could not be drawn, however often it is repeated
  Activate( 2 );
  window->popMenuRefreshClick();
  ASSERT_TRUE( WaitUntilDrawn( 120000 ) );
  const QgsPointXY centre = Viewer( 2 )->Center();
  Viewer( 2 )->SetCenter( QgsPointXY( centre.x() + 30, centre.y() - 20 ) );
  ASSERT_TRUE( WaitUntilDrawn( 120000 ) );
  QStringList texts = mProgram.Dialogs().Texts();
  ASSERT_EQ( texts.size(), 2 ) << texts.join( "\n" ).toStdString();
  EXPECT_EQ( texts.at( 0 ), searchFailed );
  EXPECT_TRUE( drawFailed( texts.at( 1 ) ) ) << texts.at( 1 ).toStdString();

  // window 1 draws from its files and still follows
  EXPECT_NEAR( Viewer( 1 )->Center().x(), Viewer( 2 )->Center().x(), 1e-6 );
  EXPECT_NEAR( Viewer( 1 )->Center().y(), Viewer( 2 )->Center().y(), 1e-6 );
  EXPECT_GT( PixelsOfColour( 1, QColor( "#7c7c7c" ) ), 100 );

  // a later search fails alike
  dialog->bbtnStart->click();
  ASSERT_TRUE( WaitUntilDrawn( 120000 ) );
  texts = mProgram.Dialogs().Texts();
  ASSERT_EQ( texts.size(), 3 ) << texts.join( "\n" ).toStdString();
  EXPECT_EQ( texts.at( 2 ), searchFailed );

  ExpectNoPasswordShown();
  mProgram.End();
  EXPECT_FALSE( mProgram.Running() );
}

TEST_F( Postgis, KeysBeyondThirtyTwoBitsSearchJumpAndShowAttributes )
{
  const qint64 offset = 5000000000LL;
  QString error;
  ASSERT_TRUE( mServer.Sql( QStringLiteral( "ALTER TABLE buildings ALTER COLUMN fid TYPE bigint; UPDATE buildings SET fid = fid + %1;" ).arg( offset ), &error ) )
      << error.toStdString();
  // through GDAL's driver the table's own key is the feature id (the engine's PostGIS
  // provider would number the rows itself)
  ProjectDescription project = ReadProjectFile( mProjectPath );
  for ( ProjectLayerEntry &entry : project.layers )
  {
    if ( entry.name == QStringLiteral( "建物" ) )
    {
      entry.provider = QStringLiteral( "ogr" );
      entry.source = QStringLiteral( "PG:service=%1|layername=buildings" ).arg( mServer.Service() );
    }
  }
  WriteProjectFile( mProjectPath, project );
  StartProgram();
  ASSERT_TRUE( WaitUntilDrawn() );
  EXPECT_TRUE( mProgram.Dialogs().messages.isEmpty() ) << mProgram.Dialogs().Texts().join( "\n" ).toStdString();
  auto *buildings = qobject_cast<QgsVectorLayer *>( Viewer( 2 )->Get( "建物" ) );
  ASSERT_NE( buildings, nullptr );
  ASSERT_EQ( buildings->providerType(), "ogr" );
  QgsVectorLayer buildingsFile( DemoSource( "buildings" ), "file", "ogr" );
  QList<QgsFeatureId> expected = IdsWhere( &buildingsFile, "\"名称\" LIKE '%駅前%'" );
  ASSERT_FALSE( expected.isEmpty() );
  for ( QgsFeatureId &id : expected )
    id += offset;

  MapWindow *window = mProgram.Window( 2 );
  window->bbtnSearchClick();
  TfrmSearchElement *dialog = Forms().search;
  ASSERT_TRUE( dialog->isVisible() ) << mProgram.Dialogs().Texts().join( "\n" ).toStdString();
  Viewer( 2 )->SetScaleAsText( "1:500000" );
  ASSERT_TRUE( WaitUntilDrawn() );
  ASSERT_TRUE( SearchCleanly( dialog, "駅前" ) );
  StringGrid *results = window->StringGrid2;
  ASSERT_EQ( results->RowCount(), expected.size() + 2 );

  // the jump to the first hit: selected, and both windows at it
  const QgsFeatureId first = results->Cell( 1, 1 ).toLongLong();
  EXPECT_TRUE( expected.contains( first ) ) << first;
  EXPECT_EQ( buildings->selectedFeatureIds(), QgsFeatureIds { first } );
  const QgsPointXY centroid = ShapeCentroid( ShapeByUid( buildings, first )->geometry() );
  for ( int n = 1; n <= 2; ++n )
    EXPECT_TRUE( Viewer( n )->VisibleExtent().contains( QgsRectangle( centroid, centroid ) ) ) << n;

  // each double-click action on the last row: attributes, highlight, jump
  const int last = expected.size();
  const QgsFeatureId lastId = results->Cell( 1, last ).toLongLong();
  const QgsFeature expectedShape = buildingsFile.getFeature( lastId - offset );
  results->SetRow( last );
  window->cmbDoWhenDoubleClick->setCurrentIndex( 0 );
  StringGrid2DblClick( 2 );
  EXPECT_EQ( window->editLayerUID->text(), QString::number( lastId ) );
  QMap<QString, QString> shown;
  for ( int row = 1; row < window->StringGrid1->RowCount(); ++row )
    shown.insert( window->StringGrid1->Cell( 0, row ), window->StringGrid1->Cell( 1, row ) );
  EXPECT_EQ( shown.value( "名称" ), ShapeFieldText( expectedShape, "名称" ) );
  window->cmbDoWhenDoubleClick->setCurrentIndex( 3 );
  StringGrid2DblClick( 2 );
  ASSERT_TRUE( WaitUntilDrawn() );
  const QgsPointXY lastCentroid = ShapeCentroid( ShapeByUid( buildings, lastId )->geometry() );
  EXPECT_NEAR( Viewer( 2 )->Center().x(), lastCentroid.x(), 1e-3 );
  EXPECT_NEAR( Viewer( 2 )->Center().y(), lastCentroid.y(), 1e-3 );
  EXPECT_TRUE( buildings->selectedFeatureIds().contains( lastId ) );
  EXPECT_TRUE( mProgram.Dialogs().messages.isEmpty() ) << mProgram.Dialogs().Texts().join( "\n" ).toStdString();
}
