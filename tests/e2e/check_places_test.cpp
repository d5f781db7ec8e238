// The check-place list: stamps as numbered entries, kept beside window 1's project as
// they are made, drawn in both windows, and back after a new start or a kill.

#include "app/main_window.h"
#include "kit/layer_style.h"
#include "kit/map_viewer.h"
#include "kit/vector_shapes.h"
#include "mapwin/check_place_dock.h"
#include "widgets/elided_label.h"
#include "mapwin/linked_views.h"
#include "mapwin/map_actions.h"
#include "mapwin/map_window.h"
#include "support/program_fixture.h"
#include "support/qt_printers.h"
#include "widgets/forms.h"

#include <gtest/gtest.h>

#include <qgscoordinatetransform.h>
#include <qgsmapcanvas.h>
#include <qgsvectorlayer.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <sys/types.h>

namespace
{
MapViewer *Viewer( int n )
{
  // Looked up anew on each call, so a test that ends one program and starts another doesn't hold
  // on to the old window's viewer.
  return Forms().Map( n )->Viewer();
}

TfrmCheckPlaces *Checks()
{
  return Forms().checkPlaces;
}

// The demo projects with their data copied into a folder of their own, so that the
// check-place file lands there and not in the repository.
struct ProjectCopies
{
    // Removed together with this struct. The tests declare the copies before the ProgramFixture,
    // and since locals are destroyed in reverse order, the folder outlives the program that has
    // its files open.
    QTemporaryDir dir;

    ProjectCopies()
    {
      const QDir demo( DemoPath( "" ) );
      for ( const char *name : { "old.ttkproject", "new.ttkproject", "new_geographic.ttkproject" } )
        QFile::copy( demo.filePath( name ), dir.filePath( name ) );
      // Takes only the files directly in "data"; subfolders aren't entered.
      QDirIterator files( demo.filePath( "data" ), QDir::Files );
      // QFile::copy doesn't create folders, so the target has to exist before the loop.
      QDir( dir.path() ).mkdir( "data" );
      while ( files.hasNext() )
      {
        const QString path = files.next();
        QFile::copy( path, dir.filePath( "data/" + QFileInfo( path ).fileName() ) );
      }
    }
    QString Project( const char *name ) const { return dir.filePath( name ); }
    // Named after window 1's project: old.ttkproject gives old_checks.gpkg. It holds only while
    // that project is the one in window 1.
    QString ChecksFile() const { return dir.filePath( "old_checks.gpkg" ); }
};

void Stamp( int n, const QPoint &pixel )
{
  // Picks the tool before each click, so a stamp doesn't depend on which tool the window had
  // before. The pixel counts from the top left of the canvas viewport.
  Forms().Map( n )->Button( "bbtnCheckPlace" )->click();
  QTest::mouseClick( Viewer( n )->Canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, pixel );
}

void ExpectNear( const QgsPointXY &a, const QgsPointXY &b, double tolerance )
{
  // The tolerance is in the units of the points' own system: 1e-3 is a millimetre in metres, while
  // in degrees about the same distance is 1e-8.
  EXPECT_NEAR( a.x(), b.x(), tolerance );
  EXPECT_NEAR( a.y(), b.y(), tolerance );
}

QgsVectorLayer *Markers( int n )
{
  for ( QgsMapLayer *layer : Viewer( n )->Items() )
  {
    // Found by its custom property, not by its name or position among the items. The result is
    // null while there is no marker layer, which is what the tests expect of an empty list.
    if ( layer->customProperty( "orvanta/workingLayer" ).toString() == QLatin1String( "checks" ) )
      return qobject_cast<QgsVectorLayer *>( layer );
  }
  return nullptr;
}

// The numbers the markers of window n carry, with their points.
QMap<int, QgsPointXY> MarkerPoints( int n )
{
  // Stays empty without a marker layer. A QMap sorts its keys, so keys() can be compared with an
  // ascending list whatever order the features come in.
  QMap<int, QgsPointXY> points;
  if ( QgsVectorLayer *layer = Markers( n ) )
    LoopShapes( layer, QgsRectangle(), QString(),
                [&]( const QgsFeature &feature )
                {
                  // Returning true keeps the loop going to the next feature.
                  points.insert( feature.attribute( "number" ).toInt(), feature.geometry().asPoint() );
                  return true;
                } );
  return points;
}

QgsPointXY ScopePoint( int n )
{
  auto *layer = qobject_cast<QgsVectorLayer *>( Viewer( n )->Get( "_Generate_Scope" ) );
  // The newest shape in the layer counts, the one with the last uid. Without a shape, a default
  // point comes back and the comparison in the test fails instead of the program crashing.
  const auto shape = ShapeByUid( layer, LastUid( layer ) );
  return shape ? shape->geometry().asPoint() : QgsPointXY();
}

QString Cell( int row, int column )
{
  // A cell without an item reads as empty text.
  const QTableWidgetItem *item = Checks()->gridCheckPlaces->item( row, column );
  return item ? item->text() : QString();
}

struct Click
{
    int window;
    QPoint pixel;
};
// The middle click is made in window 2, so the other window's coordinates have to be worked out in
// both directions. Its entry is number 2, in row 1 of the grid.
const Click kThreeClicks[] = { { 1, { 120, 90 } }, { 2, { 200, 160 } }, { 1, { 60, 220 } } };
} // namespace

// Works out where each click should land in both systems, stamps, and then compares the same three
// entries in the list, the grid, the markers and the file.
TEST( CheckPlaces, ThreeStampsGiveThreeEntriesWithBothCoordinates )
{
  // window 2 in another system: its coordinates are not window 1's
  ProjectCopies copies;
  ProgramFixture program;
  // Set before Start, so that it already holds when the projects are opened.
  program.KeepChecksBesideProjects();
  program.Start( { copies.Project( "old.ttkproject" ), copies.Project( "new_geographic.ttkproject" ) } );
  Forms().main->findChild<QAction *>( "CheckPlaces1" )->trigger();
  EXPECT_TRUE( Checks()->isVisible() );
  EXPECT_EQ( Markers( 1 ), nullptr ) << "no entries, no marker layer";

  QList<QgsPointXY> expected1;
  QList<QgsPointXY> expected2;
  for ( const Click &click : kThreeClicks )
  {
    // Read before the stamp, so the expected ground doesn't depend on anything the stamp may do to
    // the view.
    const QgsPointXY clicked = Viewer( click.window )->ScreenToMap( click.pixel );
    // For a click in window 1 this transform stays within one system; for the click in window 2 it
    // is the real conversion, and the next line is the other way round.
    expected1 << TransformPoint( Viewer( click.window ), Viewer( 1 ), clicked );
    expected2 << TransformPoint( Viewer( click.window ), Viewer( 2 ), clicked );
    Stamp( click.window, click.pixel );
  }
  EXPECT_TRUE( program.Dialogs().messages.isEmpty() ) << program.Dialogs().Texts().join( "\n" ).toStdString();

  const QList<CheckPlace> places = Checks()->Places();
  // An ASSERT, because the loop below reads entries 0 to 2 by index.
  ASSERT_EQ( places.size(), 3 );
  ASSERT_EQ( Checks()->gridCheckPlaces->rowCount(), 3 );
  for ( int i = 0; i < 3; ++i )
  {
    SCOPED_TRACE( i );
    EXPECT_EQ( places.at( i ).number, i + 1 );
    ExpectNear( places.at( i ).point1, expected1.at( i ), 1e-3 );
    // The second point is optional, so its presence is asserted before it is dereferenced.
    ASSERT_TRUE( places.at( i ).point2.has_value() );
    ExpectNear( *places.at( i ).point2, expected2.at( i ), 1e-8 );
    EXPECT_EQ( places.at( i ).project1, "old.ttkproject" );
    EXPECT_EQ( places.at( i ).project2, "new_geographic.ttkproject" );
    EXPECT_TRUE( places.at( i ).time.isValid() );
    // what the list shows
    EXPECT_EQ( Cell( i, 0 ), QString::number( i + 1 ) );
    EXPECT_EQ( Cell( i, 2 ), QString::asprintf( "%.3f", expected1.at( i ).x() ) );
    EXPECT_EQ( Cell( i, 3 ), QString::asprintf( "%.3f", expected1.at( i ).y() ) );
    EXPECT_FALSE( Cell( i, 4 ).isEmpty() );
  }

  // numbered markers in both windows, each in its own system, never in a legend
  for ( int n = 1; n <= 2; ++n )
  {
    // Stops here when the layer is missing, as the next lines dereference it.
    ASSERT_NE( Markers( n ), nullptr );
    EXPECT_TRUE( IsHiddenFromLegend( Markers( n ) ) );
    EXPECT_TRUE( Markers( n )->labelsEnabled() );
    const QMap<int, QgsPointXY> points = MarkerPoints( n );
    ASSERT_EQ( points.keys(), ( QList<int>{ 1, 2, 3 } ) );
    for ( int i = 0; i < 3; ++i )
      ExpectNear( points.value( i + 1 ), n == 1 ? expected1.at( i ) : expected2.at( i ), n == 1 ? 1e-3 : 1e-8 );
  }

  // on disk already, in window 1's system
  const QList<CheckPlace> stored = CheckPlaceFile( copies.ChecksFile() ).Read();
  ASSERT_EQ( stored.size(), 3 );
  // Opened through QGIS's own OGR provider as well, so the system and the field names are checked
  // without relying on CheckPlaceFile's reader.
  QgsVectorLayer file( copies.ChecksFile() + "|layername=" + CheckPlaceFile::LayerName(), "checks", "ogr" );
  ASSERT_TRUE( file.isValid() );
  EXPECT_EQ( file.crs().authid(), "EPSG:6677" );
  EXPECT_EQ( file.featureCount(), 3 );
  // indexOf gives -1 for a field that isn't there.
  for ( const char *field : { "number", "time", "x1", "y1", "x2", "y2", "project1", "project2", "note" } )
    EXPECT_GE( file.fields().indexOf( field ), 0 ) << field;
  EXPECT_TRUE( Checks()->lblCheckFile->text().contains( "old_checks.gpkg" ) );
}

TEST( CheckPlaces, NotesAndDeletionsSurviveAnEndAndANewStart )
{
  ProjectCopies copies;
  const QStringList projects = { copies.Project( "old.ttkproject" ), copies.Project( "new.ttkproject" ) };
  {
    // The inner scope ends this program before the second one starts on the same folder, so what
    // the second shows has to come from the file.
    ProgramFixture program;
    program.KeepChecksBesideProjects();
    program.Start( projects );
    for ( const Click &click : kThreeClicks )
      Stamp( click.window, click.pixel );
    ASSERT_EQ( Checks()->Places().size(), 3 );
    // a note through the button, one typed into the grid, one entry deleted
    Checks()->gridCheckPlaces->selectRow( 0 );
    // The fixture's dialogs take their replies from queues, so each reply is put in before the
    // click that asks for it. This note has a comma and quotes to put the CSV escaping to work.
    program.Dialogs().inputs.enqueue( QStringLiteral( "境界杭が移動, \"要確認\"" ) );
    Checks()->bbtnCheckNote->click();
    // Column 6 is the note. Changing the item's text raises the table's change signal, as an edit
    // by hand does.
    Checks()->gridCheckPlaces->item( 2, 6 )->setText( "新築" );
    // Row 1 holds entry 2, so numbers 1 and 3 remain.
    Checks()->gridCheckPlaces->selectRow( 1 );
    program.Dialogs().answers.enqueue( true );
    Checks()->bbtnCheckDelete->click();
    EXPECT_TRUE( program.Dialogs().messages.isEmpty() ) << program.Dialogs().Texts().join( "\n" ).toStdString();

    // the CSV export through the save dialog
    const QString csv = copies.dir.filePath( "checks.csv" );
    program.Dialogs().files.enqueue( csv );
    Checks()->bbtnCheckCsv->click();
    // The notice about the finished export is the only message of the whole run so far.
    ASSERT_EQ( program.Dialogs().Texts(), QStringList{ "保存完了" } );
    QFile file( csv );
    ASSERT_TRUE( file.open( QIODevice::ReadOnly ) );
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE( bytes.startsWith( "\xEF\xBB\xBF" ) );
    // fromUtf8 drops the byte order mark checked above, so the header line compares without it.
    const QStringList lines = QString::fromUtf8( bytes ).split( "\r\n", Qt::SkipEmptyParts );
    ASSERT_EQ( lines.size(), 3 );
    EXPECT_EQ( lines.at( 0 ), QStringLiteral( "番号,日時,X1,Y1,X2,Y2,プロジェクト1,プロジェクト2,メモ" ) );
    EXPECT_TRUE( lines.at( 1 ).startsWith( "1," ) );
    // The note is wrapped in quotes and each quote inside it is doubled, so the line ends in
    // three: two for the note's own last quote and one that closes the field.
    EXPECT_TRUE( lines.at( 1 ).endsWith( QStringLiteral( ",old.ttkproject,new.ttkproject,\"境界杭が移動, \"\"要確認\"\"\"" ) ) ) << lines.at( 1 ).toStdString();
    EXPECT_TRUE( lines.at( 2 ).startsWith( "3," ) && lines.at( 2 ).endsWith( ",新築" ) ) << lines.at( 2 ).toStdString();
  }

  ProgramFixture again;
  again.KeepChecksBesideProjects();
  again.Start( projects );
  const QList<CheckPlace> places = Checks()->Places();
  ASSERT_EQ( places.size(), 2 );
  EXPECT_EQ( places.at( 0 ).number, 1 );
  EXPECT_EQ( places.at( 0 ).note, QStringLiteral( "境界杭が移動, \"要確認\"" ) );
  // The numbers stay with their entries: the gap left by 2 isn't closed when the file is read
  // back.
  EXPECT_EQ( places.at( 1 ).number, 3 );
  EXPECT_EQ( places.at( 1 ).note, "新築" );
  EXPECT_EQ( Cell( 0, 6 ), places.at( 0 ).note );
  for ( int n = 1; n <= 2; ++n )
    EXPECT_EQ( MarkerPoints( n ).keys(), ( QList<int>{ 1, 3 } ) ) << "window " << n;
  // numbering goes on after the highest
  Stamp( 2, QPoint( 150, 150 ) );
  // Entries 1 and 3 are listed, so the next number is 4; counting the entries would give 3 a
  // second time.
  EXPECT_EQ( Checks()->Places().last().number, 4 );

  // another project in window 1 has its own list; the first comes back with it
  again.Dialogs().files.enqueue( copies.Project( "new.ttkproject" ) );
  Forms().main->N11Click();
  EXPECT_TRUE( Checks()->Places().isEmpty() );
  EXPECT_TRUE( MarkerPoints( 2 ).isEmpty() );
  again.Dialogs().files.enqueue( copies.Project( "old.ttkproject" ) );
  Forms().main->N11Click();
  EXPECT_EQ( Checks()->Places().size(), 3 );
  // Number 4 was stamped in this run and saved at once, so it returns with the other two.
  EXPECT_EQ( MarkerPoints( 1 ).keys(), ( QList<int>{ 1, 3, 4 } ) );
  EXPECT_EQ( MarkerPoints( 2 ).keys(), ( QList<int>{ 1, 3, 4 } ) );
}

TEST( CheckPlaces, AnEntryIsDeletedOnlyAfterYes )
{
  ProjectCopies copies;
  ProgramFixture program;
  program.KeepChecksBesideProjects();
  program.Start( { copies.Project( "old.ttkproject" ), copies.Project( "new.ttkproject" ) } );
  for ( const Click &click : kThreeClicks )
    Stamp( click.window, click.pixel );
  struct Case
  {
      bool yes;
      QList<int> left;
  };
  // The order matters, as both cases run on the same program: the "no" must leave all three
  // entries for the "yes" to delete from.
  const Case cases[] = { { false, { 1, 2, 3 } }, { true, { 1, 3 } } };
  for ( const Case &c : cases )
  {
    SCOPED_TRACE( c.yes ? "yes" : "no" );
    Checks()->gridCheckPlaces->selectRow( 1 );
    // Cleared so that the comparison below sees only this round's question.
    program.Dialogs().questions.clear();
    program.Dialogs().answers.enqueue( c.yes );
    Checks()->bbtnCheckDelete->click();
    EXPECT_EQ( program.Dialogs().questions, QStringList{ QStringLiteral( "チェック箇所 2 を削除しますか？" ) } );

    // The numbers are compared in four places, the list, the grid, the markers of both windows and
    // the file, so a deletion that misses one of them shows up.
    QList<int> listed;
    for ( const CheckPlace &place : Checks()->Places() )
      listed << place.number;
    EXPECT_EQ( listed, c.left );
    EXPECT_EQ( Checks()->gridCheckPlaces->rowCount(), c.left.size() );
    for ( int n = 1; n <= 2; ++n )
      EXPECT_EQ( MarkerPoints( n ).keys(), c.left ) << "window " << n;
    QList<int> stored;
    for ( const CheckPlace &place : CheckPlaceFile( copies.ChecksFile() ).Read() )
      stored << place.number;
    EXPECT_EQ( stored, c.left );
  }
  EXPECT_TRUE( program.Dialogs().messages.isEmpty() ) << program.Dialogs().Texts().join( "\n" ).toStdString();
}

TEST( CheckPlaces, DoubleClickMovesBothWindowsAndStampsThere )
{
  ProjectCopies copies;
  ProgramFixture program;
  program.KeepChecksBesideProjects();
  program.Start( { copies.Project( "old.ttkproject" ), copies.Project( "new_geographic.ttkproject" ) } );
  for ( const Click &click : kThreeClicks )
    Stamp( click.window, click.pixel );
  // A copy of entry 2, the one stamped in window 2. It stays as it was recorded, whatever the
  // double click does to the list.
  const CheckPlace place = Checks()->Places().at( 1 );
  // window 1 leads, so that window 2 follows its view
  Forms().main->MdiArea()->setActiveSubWindow( qobject_cast<QMdiSubWindow *>( Forms().map1->parentWidget() ) );
  // Opens the list, since the mouse events below need a grid that is laid out and has a visible
  // cell.
  Forms().main->findChild<QAction *>( "CheckPlaces1" )->trigger();

  // somewhere else first, then the row's double click
  Viewer( 1 )->SetScaleAsText( "1:1000" );
  // Moves 150 and 200 metres off the entry, so the double click has a distance to cover and can't
  // pass by standing still.
  Viewer( 1 )->SetCenter( QgsPointXY( place.point1.x() + 150, place.point1.y() - 200 ) );
  ASSERT_TRUE( WaitUntilDrawn() );
  QTableWidget *grid = Checks()->gridCheckPlaces;
  const QRect cell = grid->visualRect( grid->model()->index( 1, 0 ) );
  ASSERT_FALSE( cell.isEmpty() );
  // as a person does it: the first click, then the second one of the double click
  QTest::mouseClick( grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center() );
  QTest::mouseDClick( grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center() );
  ASSERT_TRUE( WaitUntilDrawn() );

  ExpectNear( Viewer( 1 )->Center(), place.point1, 0.01 );
  // A view centre gets more room than the stamped points below: 1e-6 degrees is about a tenth of a
  // metre, 1e-8 about a millimetre.
  ExpectNear( Viewer( 2 )->Center(), *place.point2, 1e-6 );
  ExpectNear( ScopePoint( 1 ), place.point1, 1e-6 );
  ExpectNear( ScopePoint( 2 ), *place.point2, 1e-8 );
  EXPECT_EQ( Viewer( 1 )->ScaleAsText(), "1:1000" ) << "the scale stays";
  EXPECT_EQ( Checks()->Places().size(), 3 ) << "moving to an entry records none";
}

TEST( CheckPlaces, AnUnwritableFileGivesAMessageAndTheListStays )
{
  ProjectCopies copies;
  ProgramFixture program;
  program.KeepChecksBesideProjects();
  program.Start( { copies.Project( "old.ttkproject" ), copies.Project( "new.ttkproject" ) } );
  // Makes sure that the single message counted below comes from the stamps and not from the start.
  ASSERT_TRUE( program.Dialogs().messages.isEmpty() ) << program.Dialogs().Texts().join( "\n" ).toStdString();
  // a folder where the file should go: nothing can be written there
  ASSERT_TRUE( QDir( copies.dir.path() ).mkdir( "old_checks.gpkg" ) );

  Stamp( 1, QPoint( 100, 100 ) );
  Stamp( 2, QPoint( 140, 120 ) );
  // Both stamps fail to save, but only the first one is reported.
  ASSERT_EQ( program.Dialogs().messages.size(), 1 ) << "told once";
  EXPECT_EQ( program.Dialogs().messages.first().kind, MessageKind::Warning );
  EXPECT_TRUE( program.Dialogs().messages.first().text.contains( "old_checks.gpkg" ) ) << program.Dialogs().messages.first().text.toStdString();
  EXPECT_EQ( Checks()->Places().size(), 2 );
  EXPECT_EQ( Checks()->gridCheckPlaces->rowCount(), 2 );
  EXPECT_EQ( MarkerPoints( 1 ).size(), 2 );
  EXPECT_TRUE( Checks()->lblCheckFile->text().startsWith( "保存できません" ) );

  // once the way is free, the next change writes the whole list
  ASSERT_TRUE( QDir( copies.dir.path() ).rmdir( "old_checks.gpkg" ) );
  // The 1 is the entry's number, not its row: the changed note is expected on the first stored
  // entry.
  Checks()->SetNote( 1, "後で保存" );
  EXPECT_EQ( program.Dialogs().messages.size(), 1 );
  const QList<CheckPlace> stored = CheckPlaceFile( copies.ChecksFile() ).Read();
  // Neither entry could be saved when it was made, so finding both means that a change writes the
  // full list and not just the entry it touched.
  ASSERT_EQ( stored.size(), 2 );
  EXPECT_EQ( stored.first().note, "後で保存" );
  EXPECT_TRUE( Checks()->lblCheckFile->text().startsWith( "保存先" ) );
}

// Run by the kill test below as a child process: the program with three stamps, then
// waiting to be killed. Skipped in a normal run.
TEST( CheckPlaces, ChildStampsThreeTimesAndWaits )
{
  // The variable carries the folder that the parent test has already filled with project copies,
  // so the child makes none of its own.
  const QString folder = qEnvironmentVariable( "ORVANTA_CHECK_PLACES_CHILD" );
  if ( folder.isEmpty() )
    GTEST_SKIP() << "run by KilledAfterTheThirdEntryLosesNone";
  ProgramFixture program;
  program.KeepChecksBesideProjects();
  program.Start( { QDir( folder ).filePath( "old.ttkproject" ), QDir( folder ).filePath( "new.ttkproject" ) } );
  for ( const Click &click : kThreeClicks )
  {
    Stamp( click.window, click.pixel );
    const CheckPlace &place = Checks()->Places().last();
    // One line for each entry, in the form the parent splits at the spaces: the word, the number,
    // x and y.
    printf( "entry %d %.6f %.6f\n", place.number, place.point1.x(), place.point1.y() );
  }
  // Printed after the last stamp, as the parent's sign that it may kill.
  printf( "shown %d\n", Checks()->gridCheckPlaces->rowCount() );
  // Output to a pipe is held in a buffer; without the flush the parent would wait for lines that
  // stay in this process.
  fflush( stdout );
  // Doesn't return, so no orderly end can save anything: what the file holds was written by the
  // stamps themselves. qWait keeps events running meanwhile.
  for ( ;; )
    QTest::qWait( 100 );
}

TEST( CheckPlaces, KilledAfterTheThirdEntryLosesNone )
{
  ProjectCopies copies;
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert( "QT_QPA_PLATFORM", "offscreen" );
  environment.insert( "ORVANTA_CHECK_PLACES_CHILD", copies.dir.path() );
  // the killed child leaves its temporary program folder behind: inside ours
  QDir( copies.dir.path() ).mkdir( "tmp" );
  environment.insert( "TMPDIR", copies.dir.filePath( "tmp" ) );
  child.setProcessEnvironment( environment );
  // Starts this same test program again, limited to the child test.
  child.start( QCoreApplication::applicationFilePath(), { "--gtest_filter=CheckPlaces.ChildStampsThreeTimesAndWaits" } );
  ASSERT_TRUE( child.waitForStarted() );
  QString output;
  // The output may come in pieces, so it is gathered until the sign is complete. A minute without
  // new output, or the child's end, stops the loop, and the assertion below then prints what had
  // arrived.
  while ( !output.contains( "shown 3" ) && child.waitForReadyRead( 60000 ) )
    output += QString::fromUtf8( child.readAllStandardOutput() );
  ASSERT_TRUE( output.contains( "shown 3" ) ) << output.toStdString() << child.readAllStandardError().toStdString();
  ::kill( static_cast<pid_t>( child.processId() ), SIGKILL );
  ASSERT_TRUE( child.waitForFinished( 10000 ) );
  // QProcess reports an end by a signal as CrashExit; a normal exit would mean that the child had
  // finished by itself.
  EXPECT_EQ( child.exitStatus(), QProcess::CrashExit );

  // every entry the list showed is in the file, as the list showed it
  QMap<int, QgsPointXY> shown;
  for ( const QString &line : output.split( '\n' ) )
  {
    const QStringList parts = line.split( ' ' );
    // The test framework prints to the same output, so only lines of four parts that begin with
    // "entry" are taken.
    if ( parts.size() == 4 && parts.at( 0 ) == "entry" )
      shown.insert( parts.at( 1 ).toInt(), QgsPointXY( parts.at( 2 ).toDouble(), parts.at( 3 ).toDouble() ) );
  }
  ASSERT_EQ( shown.size(), 3 );
  // Read before another program opens the folder, so this is the file just as the kill left it.
  const QList<CheckPlace> stored = CheckPlaceFile( copies.ChecksFile() ).Read();
  ASSERT_EQ( stored.size(), 3 );
  for ( const CheckPlace &place : stored )
  {
    ASSERT_TRUE( shown.contains( place.number ) ) << place.number;
    // Six printed decimals are off by at most 0.0000005, well within this tolerance.
    ExpectNear( place.point1, shown.value( place.number ), 1e-5 );
  }

  // and the program started again shows them
  ProgramFixture program;
  program.KeepChecksBesideProjects();
  program.Start( { copies.Project( "old.ttkproject" ), copies.Project( "new.ttkproject" ) } );
  EXPECT_EQ( Checks()->gridCheckPlaces->rowCount(), 3 );
  EXPECT_TRUE( program.Dialogs().messages.isEmpty() ) << program.Dialogs().Texts().join( "\n" ).toStdString();
}
