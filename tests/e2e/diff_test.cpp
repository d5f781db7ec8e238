// Differences between the demo's old and new surveys in the real program: the counts
// the demo generator reports, the rows in both result grids, the colours in both
// maps, the double click moving both windows, export, and a cancelled run.

#include "kit/map_viewer.h"
#include "mapwin/map_window.h"
#include "mapwin/shared_state.h"
#include "review/diff_dialog.h"
#include "review/diff_markers.h"
#include "support/program_fixture.h"
#include "widgets/forms.h"
#include "widgets/string_grid.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include <gdal.h>
#include <qgscoordinatetransform.h>
#include <qgsmapcanvas.h>
#include <qgsvectorlayer.h>

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>

namespace
{
// What scripts/make_demo.py changed in the buildings between the two surveys (it prints
// them as "differences of buildings"): houses built and demolished, one renamed.
constexpr int kBuilt = 25;
constexpr int kDemolished = 15;
constexpr int kRenamed = 1;

// The demo's new survey in a folder of its own, its buildings keyed beyond 32 bits.
struct BigKeyedSurvey
{
    // The folder goes when this struct does, so the survey has to outlive a program that has its
    // project open. The double click test makes it ahead of its loop for that reason.
    QTemporaryDir dir;
    QString project;

    BigKeyedSurvey()
    {
      // QFile::copy makes no folders, so data has to exist before the first file goes in.
      QDir( dir.path() ).mkdir( "data" );
      QDirIterator files( DemoPath( "data" ), QDir::Files );
      while ( files.hasNext() )
      {
        const QString path = files.next();
        QFile::copy( path, dir.filePath( "data/" + QFileInfo( path ).fileName() ) );
      }
      project = dir.filePath( "new.ttkproject" );
      QFile::copy( DemoPath( "new.ttkproject" ), project );
      // Opened for update, as the SQL below rewrites the copy. The demo's own file stays
      // untouched.
      GDALDatasetH data = GDALOpenEx( dir.filePath( "data/new.gpkg" ).toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr );
      EXPECT_TRUE( data );
      if ( !data )
        return;
      // An UPDATE normally hands back no result set, and only one that exists may be released. The
      // shift turns id 7 into 5000000007, above the 4294967296 values that 32 bits can tell apart.
      if ( OGRLayerH result = GDALDatasetExecuteSQL( data, "UPDATE buildings SET fid = fid + 5000000000", nullptr, nullptr ) )
        GDALDatasetReleaseResultSet( data, result );
      // Closing writes the changed ids out, which has to happen before the program reads the file.
      GDALClose( data );
    }
};

//! How many pixels of window n's map show a difference colour.
int MarkedPixels( int n )
{
  // The grab takes what the widget shows at this moment, so callers that changed the map wait for
  // the drawing first. RGB32 gives the pixels one known layout whatever the screen's format is.
  const QImage image = Forms().Map( n )->Viewer()->Canvas()->viewport()->grab().toImage().convertToFormat( QImage::Format_RGB32 );
  int marked = 0;
  for ( int y = 0; y < image.height(); ++y )
  {
    for ( int x = 0; x < image.width(); ++x )
    {
      const QColor pixel( image.pixel( x, y ) );
      for ( const DiffKind kind : { DiffKind::Added, DiffKind::Removed, DiffKind::Changed } )
      {
        const QColor colour = DiffKindColor( kind );
        // Each channel may be off by 6, so a colour channel of 200 accepts 194 to 206. The count
        // is a measure to compare before and after, not a number of markers.
        if ( std::abs( pixel.red() - colour.red() ) <= 6 && std::abs( pixel.green() - colour.green() ) <= 6 && std::abs( pixel.blue() - colour.blue() ) <= 6 )
          ++marked;
      }
    }
  }
  return marked;
}

// Runs the comparison on the buildings of both windows and hands back the dialog. A failed run is
// recorded but does not stop the caller. The export tests keep a dialog they opened earlier and
// use it after this call, so Open has to give back the same one.
TfrmDiff *RunOnBuildings()
{
  TfrmDiff *dialog = TfrmDiff::Open( Forms().mainFrame );
  dialog->cmbLayer1->setCurrentText( "建物" );
  dialog->cmbLayer2->setCurrentText( "建物" );
  // Pairing by place leaves the feature ids out. In the survey with shifted ids no building would
  // find its partner by id.
  dialog->cmbKeyField->setCurrentIndex( 0 ); // by place
  EXPECT_TRUE( dialog->bbtnRunClick() );
  return dialog;
}
} // namespace

// The second round has the same new survey in degrees. The counts have to stay the same, so a
// change of coordinate system alone must not show up as a difference.
TEST( Diff, TheDemoSurveysDifferByWhatTheGeneratorChanged )
{
  for ( const char *second : { "new.ttkproject", "new_geographic.ttkproject" } )
  {
    SCOPED_TRACE( second );
    ProgramFixture program;
    program.Start( { DemoPath( "old.ttkproject" ), DemoPath( second ) } );
    TfrmDiff *dialog = RunOnBuildings();
    const DiffResult &result = dialog->Result();
    EXPECT_EQ( result.Count( DiffKind::Added ), kBuilt );
    EXPECT_EQ( result.Count( DiffKind::Removed ), kDemolished );
    EXPECT_EQ( result.Count( DiffKind::Changed ), kRenamed );
    EXPECT_TRUE( dialog->labelSummary->text().startsWith( QStringLiteral( "追加 %1 件　削除 %2 件　変更 %3 件" ).arg( kBuilt ).arg( kDemolished ).arg( kRenamed ) ) );

    // window 1 lists what went or changed, window 2 what came or changed
    StringGrid *grid1 = program.Window( 1 )->StringGrid2;
    StringGrid *grid2 = program.Window( 2 )->StringGrid2;
    // Row 0 is the header, hence the minus one. Window 1 lists 15 + 1 = 16 rows and window 2 lists
    // 25 + 1 = 26; the renamed house stands in both.
    EXPECT_EQ( grid1->RowCount() - 1, kDemolished + kRenamed );
    EXPECT_EQ( grid2->RowCount() - 1, kBuilt + kRenamed );
    QStringList infos;
    for ( int row = 1; row < grid2->RowCount(); ++row )
      infos << grid2->Cell( 2, row );
    EXPECT_TRUE( infos.contains( "変更：名称" ) ) << infos.join( ' ' ).toStdString();

    // the rows are drawn in both maps
    for ( int n = 1; n <= 2; ++n )
    {
      QgsVectorLayer *markers = DiffMarkerLayer( program.Window( n )->Viewer() );
      ASSERT_TRUE( markers );
      // Each map has all 25 + 15 + 1 = 41 markers, also those of the kind its own grid leaves out.
      EXPECT_EQ( markers->featureCount(), kBuilt + kDemolished + kRenamed );
      EXPECT_GE( program.Window( n )->LegendPanelWidth(), 2 ) << "the panel with the rows is open";
    }
  }
}

TEST( Diff, ADoubleClickTakesBothWindowsToTheFeature )
{
  // the other system, and ids beyond 32 bits
  const BigKeyedSurvey bigKeys;
  for ( const QString &second : { DemoPath( "new_geographic.ttkproject" ), bigKeys.project } )
  {
    SCOPED_TRACE( second.toStdString() );
    ProgramFixture program;
    program.Start( { DemoPath( "old.ttkproject" ), second } );
    TfrmDiff *dialog = RunOnBuildings();
    StringGrid *grid2 = program.Window( 2 )->StringGrid2;
    // Stays -1 when no row matches, and the search ends at the first match. As row 0 is the
    // header, a found row is at least 1.
    int added = -1;
    for ( int row = 1; row < grid2->RowCount() && added < 0; ++row )
    {
      if ( grid2->Cell( 2, row ) == "追加" )
        added = row;
    }
    ASSERT_GT( added, 0 );
    if ( second == bigKeys.project )
    {
      // Cut down to 32 bits, 5000000007 would read as 705032711, so this shows the grid holds the
      // id whole.
      EXPECT_GT( grid2->Cell( 1, added ).toLongLong(), 5000000000LL );
    }
    auto *layer = qobject_cast<QgsVectorLayer *>( program.Window( 2 )->Viewer()->Get( "建物" ) );
    // Column 1 holds the feature id. The centroid comes in the layer's own coordinates and is
    // compared with window 2's view as it is.
    const QgsPointXY centre = layer->getFeature( grid2->Cell( 1, added ).toLongLong() ).geometry().centroid().asPoint();
    MapViewer *viewer2 = program.Window( 2 )->Viewer();
    MapViewer *viewer1 = program.Window( 1 )->Viewer();
    // both windows look elsewhere first
    viewer2->SetScaleAsText( "1:1000" );
    const QgsRectangle whole = viewer2->Extent();
    // Goes to the edge on the side away from the feature. With whole from 0 to 100 and the feature
    // at 30, the view centres on 100. The distance is at least half of whole's width, so a view
    // narrower than whole leaves the feature out.
    viewer2->SetCenter( QgsPointXY( centre.x() < whole.center().x() ? whole.xMaximum() : whole.xMinimum(), whole.center().y() ) );
    viewer1->SetScaleAsText( "1:1000" );
    viewer1->SetCenter( viewer1->Extent().center() );
    ASSERT_TRUE( WaitUntilDrawn() );
    // Without this the checks after the double click could pass although nothing had moved.
    ASSERT_FALSE( viewer2->VisibleExtent().contains( centre ) );

    // the row's double click as a person does it: the first click, then the second one
    grid2->scrollToItem( grid2->item( added - 1, 1 ) );
    // Cell takes column then row and counts the header as row 0, while the Qt calls take row then
    // column and start below the header. Cell( 1, 5 ) is therefore index( 4, 1 ).
    const QRect cell = grid2->visualRect( grid2->model()->index( added - 1, 1 ) );
    ASSERT_FALSE( cell.isEmpty() );
    QTest::mouseClick( grid2->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center() );
    QTest::mouseDClick( grid2->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center() );
    ASSERT_TRUE( WaitUntilDrawn() );
    // A negative buffer shrinks the view by a quarter of its width on each side: 400 by 300 leaves
    // the middle 200 by 100. The feature has to be near the centre, not just visible.
    EXPECT_TRUE( viewer2->VisibleExtent().buffered( -viewer2->VisibleExtent().width() / 4 ).contains( centre ) );
    const QgsCoordinateTransform toPlane( viewer2->Frame().crs, viewer1->Frame().crs, viewer1->Frame().context );
    EXPECT_TRUE( viewer1->VisibleExtent().buffered( -viewer1->VisibleExtent().width() / 4 ).contains( toPlane.transform( centre ) ) );

    // a search afterwards takes the grid back for its own rows
    dialog->bbtnClearClick();
    EXPECT_FALSE( DiffMarkerLayer( viewer1 ) );
    EXPECT_FALSE( DiffMarkerLayer( viewer2 ) );
    EXPECT_EQ( grid2->Cell( 1, 1 ), QString() );
  }
}

TEST( Diff, TheListIsExportedAndBadInputIsRefused )
{
  ProgramFixture program;
  program.Start( { DemoPath( "old.ttkproject" ), DemoPath( "new.ttkproject" ) } );
  TfrmDiff *dialog = TfrmDiff::Open( Forms().mainFrame );
  // nothing to export yet
  dialog->bbtnExportCsvClick();
  // Messages add up over this test, so the refused run below has to bring the total to 2.
  ASSERT_EQ( program.Dialogs().messages.size(), 1 );
  dialog->editTolerance->setText( "-1" );
  EXPECT_FALSE( dialog->bbtnRunClick() );
  EXPECT_EQ( program.Dialogs().messages.size(), 2 );
  // The run below uses this same dialog, and the refused -1 would still be in its field.
  dialog->editTolerance->setText( "0.01" );

  RunOnBuildings();
  QTemporaryDir folder;
  // The queued path answers the file dialog the export opens, so it has to be there before the
  // click.
  program.Dialogs().files.enqueue( folder.filePath( "diff.csv" ) );
  dialog->bbtnExportCsvClick();
  program.Dialogs().files.enqueue( folder.filePath( "diff.gpkg" ) );
  dialog->bbtnExportGpkgClick();
  QFile csv( folder.filePath( "diff.csv" ) );
  ASSERT_TRUE( csv.open( QIODevice::ReadOnly ) );
  // One header line and 41 rows make 42 line ends, so the last row is ended too.
  EXPECT_EQ( csv.readAll().count( "\r\n" ), 1 + kBuilt + kDemolished + kRenamed );
  QgsVectorLayer gpkg( folder.filePath( "diff.gpkg" ) + "|layername=差分", "diff", "ogr" );
  ASSERT_TRUE( gpkg.isValid() );
  EXPECT_EQ( gpkg.featureCount(), kBuilt + kDemolished + kRenamed );
  EXPECT_EQ( program.Dialogs().Texts().count( "保存完了" ), 2 );
}

// A run lets events through while it works, so a project could be swapped under it. Both windows
// have to refuse, and the run has to finish with its full result.
TEST( Diff, AProjectOpenedWhileTheRunGoesIsRefusedAndTheRunEnds )
{
  ProgramFixture program;
  program.Start( { DemoPath( "old.ttkproject" ), DemoPath( "new.ttkproject" ) } );
  // the drop arrives while the run's progress window lets events through
  bool dropped = false;
  // A zero timer fires the next time events are handled. That happens inside RunOnBuildings, which
  // blocks this function, so the captured references are still alive.
  QTimer::singleShot( 0, program.Window( 1 ), [&] {
    dropped = true;
    program.Window( 1 )->HandleDroppedFiles( { DemoPath( "new.ttkproject" ) } );
    program.Window( 2 )->HandleDroppedFiles( { DemoPath( "old.ttkproject" ) } );
  } );
  TfrmDiff *dialog = RunOnBuildings();
  // If the drop had not come by now, the checks below would say nothing about a refusal.
  ASSERT_TRUE( dropped );
  const QString refused = "検索などの処理中のため、プロジェクトを開けません。処理が終わってから、もう一度開いてください";
  EXPECT_EQ( program.Dialogs().Texts(), ( QStringList { refused, refused } ) );
  EXPECT_EQ( dialog->Result().Count( DiffKind::Added ), kBuilt );
  // The drops offered each window the other's project, so a drop that was let in would show in
  // these paths.
  EXPECT_EQ( Shared().Window( 1 ).projectPath, DemoPath( "old.ttkproject" ) );
  EXPECT_EQ( Shared().Window( 2 ).projectPath, DemoPath( "new.ttkproject" ) );
}

TEST( Diff, TheClearTakesTheColoursOffBothMapsAtOnceAndTheCounts )
{
  ProgramFixture program;
  program.Start( { DemoPath( "old.ttkproject" ), DemoPath( "new.ttkproject" ) } );
  // the maps may hold a colour of their own close to a difference's
  const int unmarked[] = { MarkedPixels( 1 ), MarkedPixels( 2 ) };
  TfrmDiff *dialog = RunOnBuildings();
  ASSERT_TRUE( WaitUntilDrawn() );
  for ( int n = 1; n <= 2; ++n )
  {
    // The margin of 50 pixels over the map's own count keeps a few stray pixels from passing for
    // markers.
    ASSERT_GT( MarkedPixels( n ), unmarked[n - 1] + 50 ) << n;
    ASSERT_FALSE( program.Window( n )->StatusBar2->currentMessage().isEmpty() ) << n;
  }
  ASSERT_FALSE( dialog->labelSummary->text().isEmpty() );

  dialog->bbtnClear->click();
  for ( int n = 1; n <= 2; ++n )
  {
    MapViewer *viewer = program.Window( n )->Viewer();
    EXPECT_FALSE( DiffMarkerLayer( viewer ) ) << n;
    // the canvas lets the layer go before any event, and draws without being asked
    for ( const QgsMapLayer *layer : viewer->Canvas()->layers() )
      EXPECT_NE( layer->customProperty( "orvanta/workingLayer" ).toString(), "diff" ) << n;
    EXPECT_EQ( program.Window( n )->StatusBar2->currentMessage(), QString() ) << n;
    // An emptied grid keeps its header and one blank row.
    EXPECT_EQ( program.Window( n )->StringGrid2->RowCount(), 2 ) << n;
  }
  EXPECT_EQ( dialog->labelSummary->text(), QString() );
  ASSERT_TRUE( WaitUntilDrawn() );
  // Equal counts need the same view as at the start, so neither the run nor the clear may move the
  // maps.
  EXPECT_EQ( MarkedPixels( 1 ), unmarked[0] );
  EXPECT_EQ( MarkedPixels( 2 ), unmarked[1] );
}

TEST( Diff, ExportSaysWhetherTheRunFoundNothingOrNoRunWasMade )
{
  // the old survey against itself: a run without a difference
  ProgramFixture program;
  program.Start( { DemoPath( "old.ttkproject" ), DemoPath( "old.ttkproject" ) } );
  TfrmDiff *dialog = TfrmDiff::Open( Forms().mainFrame );
  const QString runFirst = "出力する差分がありません。先に実行してください";
  const QString nothing = "差分はありません。出力するものがありません";
  struct Case
  {
      const char *what;
      std::function<void()> before;
      QString said;
  };
  // The order matters, as the cases share one dialog and each starts from the state the one before
  // left: no run, then an empty result, then that result cleared away.
  const Case cases[] = {
    { "before any run", [] {}, runFirst },
    { "after a run without differences", [] { RunOnBuildings(); }, nothing },
    { "after the clear", [dialog] { dialog->bbtnClearClick(); }, runFirst },
  };
  for ( const Case &c : cases )
  {
    c.before();
    for ( QPushButton *button : { dialog->bbtnExportCsv, dialog->bbtnExportGpkg } )
    {
      program.Dialogs().messages.clear();
      // A path is offered although none should be taken. It is still queued after the click only
      // if the export stopped before asking for a file.
      program.Dialogs().files.enqueue( program.Folder() + "/never.out" );
      button->click();
      EXPECT_EQ( program.Dialogs().Texts(), QStringList { c.said } ) << c.what;
      EXPECT_EQ( program.Dialogs().files.size(), 1 ) << c.what << ": no file asked for";
      program.Dialogs().files.clear();
    }
  }
  EXPECT_TRUE( dialog->Result().rows.isEmpty() );
}
