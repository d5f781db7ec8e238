// Places: named views of both windows, kept beside window 1's project and taken up
// again in each window's own system.

#include "app/main_window.h"
#include "kit/map_viewer.h"
#include "mapwin/map_window.h"
#include "mapwin/shared_state.h"
#include "mapwin/view_places_dialog.h"
#include "support/program_fixture.h"
#include "widgets/forms.h"

#include <gtest/gtest.h>

#include <qgscoordinatetransform.h>
#include <qgsmapcanvas.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>

namespace
{
MapViewer *Viewer( int n )
{
  return Forms().Map( n )->Viewer();
}

// Null until the dialog has been created. Looked up on each call, so after a restart it finds the
// new program's dialog and not a stale pointer.
TfrmViewPlaces *Box()
{
  return Forms().mainFrame->findChild<TfrmViewPlaces *>( "frmViewPlaces" );
}

void Activate( int n )
{
  // If the parent is no sub window the cast gives null and the window is not activated, which the
  // check below reports.
  Forms().main->MdiArea()->setActiveSubWindow( qobject_cast<QMdiSubWindow *>( Forms().Map( n )->parentWidget() ) );
  ASSERT_EQ( Shared().activeWindowIndex, n );
}

// What the list shows, in its order. The dialog must exist.
QStringList Names()
{
  QStringList names;
  for ( int row = 0; row < Box()->listViewPlaces->count(); ++row )
    names << Box()->listViewPlaces->item( row )->text();
  return names;
}

// A missing file reads as empty, so it equals the empty content of a case that wrote none.
QByteArray Bytes( const QString &path )
{
  QFile file( path );
  return file.open( QIODevice::ReadOnly ) ? file.readAll() : QByteArray();
}

// A view as the window shows it: the edges within a pixel.
void ExpectShows( int n, const QgsRectangle &extent, const char *what )
{
  const QgsRectangle shown = Viewer( n )->VisibleExtent();
  // In the window's own map units, so the same check works in metres and in degrees. A view 200 m
  // wide on 1000 pixels may be off by 0.2 m.
  const double pixel = Viewer( n )->Canvas()->mapUnitsPerPixel();
  EXPECT_NEAR( shown.xMinimum(), extent.xMinimum(), pixel ) << what << " window " << n;
  EXPECT_NEAR( shown.yMinimum(), extent.yMinimum(), pixel ) << what << " window " << n;
  EXPECT_NEAR( shown.xMaximum(), extent.xMaximum(), pixel ) << what << " window " << n;
  EXPECT_NEAR( shown.yMaximum(), extent.yMaximum(), pixel ) << what << " window " << n;
}

// Places kept in the program folder, where the settings file lies, and not beside the
// demo projects.
struct PlacesProgram : ProgramFixture
{
    // Folder() is usable here because the base class is built first. The setting is static and
    // outlasts the program, so the destructor sets it once more.
    PlacesProgram() { TfrmViewPlaces::SetFileFolder( Folder() ); }
    ~PlacesProgram() { TfrmViewPlaces::SetFileFolder( QString() ); }
    // Named after window 1's project: old.ttkproject gives old_places.json.
    QString File() const { return QDir( Folder() ).filePath( "old_places.json" ); }
};

// Window 1 is in EPSG:6677 (metres) and window 2 in EPSG:6668 (degrees).
const QStringList kTwoSystems = { DemoPath( "old.ttkproject" ), DemoPath( "new_geographic.ttkproject" ) };

// Two places in window 1's metres, window 2 following in degrees.
struct Stored
{
    const char *name;
    QgsRectangle window1;
};
// The two areas do not overlap, x ending at -5300 in one and starting at -5200 in the other, so
// going to the wrong place cannot pass for the right one.
const Stored kPlaces[] = {
    { "駅前", QgsRectangle( -5500, -35900, -5300, -35800 ) },
    { "北の畑", QgsRectangle( -5200, -35600, -4900, -35450 ) },
};

// Fills shown[place][window - 1] with the views as they were stored. Window 1 is made active first
// so that it leads and window 2 follows.
void AddPlaces( PlacesProgram &program, QgsRectangle shown[][2] )
{
  Activate( 1 );
  for ( int i = 0; i < 2; ++i )
  {
    Viewer( 1 )->SetVisibleExtent( kPlaces[i].window1 );
    ASSERT_TRUE( WaitUntilDrawn() );
    // Read back and not taken from kPlaces, because a window of another shape shows more than the
    // extent asked for.
    shown[i][0] = Viewer( 1 )->VisibleExtent();
    shown[i][1] = Viewer( 2 )->VisibleExtent();
    // Queued before the click, since the name is asked for while the click is handled.
    program.Dialogs().inputs.enqueue( QString::fromUtf8( kPlaces[i].name ) );
    Box()->bbtnPlaceAdd->click();
  }
}
} // namespace

TEST( Places, BothWindowsGoBackToTheirStoredViewsAlsoAfterARestart )
{
  PlacesProgram program;
  program.Start( kTwoSystems );
  // Opened from window 2's popup menu here and from the main menu further down, so both ways are
  // covered.
  Forms().Map( 2 )->PopupMenuGISView->findChild<QAction *>( "popMenuPlaces" )->trigger();
  ASSERT_TRUE( Box() && Box()->isVisible() );
  QgsRectangle shown[2][2];
  AddPlaces( program, shown );
  ASSERT_EQ( Names(), ( QStringList{ "駅前", "北の畑" } ) );
  // each window's extent in its own system
  const QString json = QString::fromUtf8( Bytes( program.File() ) );
  EXPECT_TRUE( json.contains( "\"EPSG:6677\"" ) && json.contains( "\"EPSG:6668\"" ) ) << json.toStdString();

  // elsewhere, window 2 leading: window 1 leads on the way back all the same
  Box()->close();
  // Moves both windows away first, otherwise they would still show a stored view and the return
  // would prove nothing.
  Viewer( 1 )->FullExtent();
  ASSERT_TRUE( WaitUntilDrawn() );
  Activate( 2 );
  Forms().main->findChild<QAction *>( "Places1" )->trigger();
  ASSERT_TRUE( Box()->isVisible() );
  Box()->listViewPlaces->setCurrentRow( 0 );
  Box()->bbtnPlaceGo->click();
  ASSERT_TRUE( WaitUntilDrawn() );
  for ( int n = 1; n <= 2; ++n )
    ExpectShows( n, shown[0][n - 1], "駅前" );
  emit Box()->listViewPlaces->itemDoubleClicked( Box()->listViewPlaces->item( 1 ) );
  ASSERT_TRUE( WaitUntilDrawn() );
  for ( int n = 1; n <= 2; ++n )
    ExpectShows( n, shown[1][n - 1], "北の畑" );
  EXPECT_TRUE( program.Dialogs().Texts().isEmpty() ) << program.Dialogs().Texts().join( "\n" ).toStdString();

  // another project in window 1 has its own places; the first brings its own back
  program.Dialogs().files.enqueue( DemoPath( "new.ttkproject" ) );
  // Opens the queued project in window 1. The places file goes by that project's name, so the list
  // empties and fills again with the first project.
  Forms().main->N11Click();
  ASSERT_TRUE( WaitUntilDrawn() );
  EXPECT_TRUE( Names().isEmpty() );
  program.Dialogs().files.enqueue( DemoPath( "old.ttkproject" ) );
  Forms().main->N11Click();
  ASSERT_TRUE( WaitUntilDrawn() );
  EXPECT_EQ( Names(), ( QStringList{ "駅前", "北の畑" } ) );

  // a new run, window 2 now in metres and the views apart: window 2 takes the stored
  // ground in its new system
  program.End();
  program.Start( { DemoPath( "old.ttkproject" ), DemoPath( "new.ttkproject" ) } );
  // Takes the link off, so window 2 cannot just follow window 1 and has to use its own stored
  // view.
  Forms().main->findChild<QAction *>( "LinkExtent1" )->trigger();
  Forms().main->findChild<QAction *>( "Places1" )->trigger();
  ASSERT_EQ( Names(), ( QStringList{ "駅前", "北の畑" } ) );
  Box()->listViewPlaces->setCurrentRow( 0 );
  Box()->bbtnPlaceGo->click();
  ASSERT_TRUE( WaitUntilDrawn() );
  ExpectShows( 1, shown[0][0], "駅前" );
  // The expected ground is the stored box in degrees turned into metres. The result is the box
  // around the turned shape and window 2 may have to show more, so only the centre and the
  // containment are checked, not the edges.
  const QgsRectangle ground =
      QgsCoordinateTransform( QgsCoordinateReferenceSystem( "EPSG:6668" ), QgsCoordinateReferenceSystem( "EPSG:6677" ), Viewer( 2 )->Frame().context )
          .transformBoundingBox( shown[0][1] );
  const double pixel = Viewer( 2 )->Canvas()->mapUnitsPerPixel();
  EXPECT_NEAR( Viewer( 2 )->Center().x(), ground.center().x(), pixel );
  EXPECT_NEAR( Viewer( 2 )->Center().y(), ground.center().y(), pixel );
  EXPECT_TRUE( Viewer( 2 )->VisibleExtent().buffered( pixel ).contains( ground ) );
  EXPECT_TRUE( program.Dialogs().Texts().isEmpty() ) << program.Dialogs().Texts().join( "\n" ).toStdString();
}

TEST( Places, RenameDeleteAndReplaceAskFirst )
{
  PlacesProgram program;
  program.Start( kTwoSystems );
  ShowViewPlaces();
  ScriptedDialogs &dialogs = program.Dialogs();
  // Pass replace only where a question is expected. An answer nobody asks for would stay queued
  // and be taken by the next question.
  const auto add = [&]( const QString &name, std::optional<bool> replace = std::nullopt )
  {
    dialogs.inputs.enqueue( name );
    if ( replace )
      dialogs.answers.enqueue( *replace );
    Box()->bbtnPlaceAdd->click();
  };
  // Read from the file, so it shows that a change was saved at once, where Names() shows only the
  // list.
  const auto saved = [&]
  {
    QStringList names;
    for ( const ViewPlace &place : ReadViewPlaces( program.File() ) )
      names << place.name;
    return names;
  };
  // Cancel and an empty answer add nothing
  add( "南" );
  // No value stands for Cancel. The single blank further down counts as an empty name.
  dialogs.inputs.enqueue( std::nullopt );
  Box()->bbtnPlaceAdd->click();
  add( "北" );
  add( " " );
  EXPECT_EQ( Names(), ( QStringList{ "南", "北" } ) );

  // the same name again replaces only after Yes
  const QgsRectangle first = Box()->Places().at( 1 ).window[0]->extent;
  Activate( 1 );
  // Moves window 1 so that the new view differs from the stored one, or a replacement could not be
  // told from none.
  Viewer( 1 )->SetVisibleExtent( QgsRectangle( -5500, -35900, -5300, -35800 ) );
  ASSERT_TRUE( WaitUntilDrawn() );
  add( "北", false );
  EXPECT_EQ( Box()->Places().at( 1 ).window[0]->extent, first );
  add( "北", true );
  // One question for the refusal and one for the consent. The earlier adds with new names asked
  // nothing.
  EXPECT_EQ( dialogs.questions, ( QStringList{ "「北」を置き換えますか？", "「北」を置き換えますか？" } ) );
  EXPECT_EQ( Box()->Places().at( 1 ).window[0]->extent, Viewer( 1 )->VisibleExtent() );
  EXPECT_EQ( Names(), ( QStringList{ "南", "北" } ) );

  // renamed; a name in use is refused
  Box()->listViewPlaces->setCurrentRow( 0 );
  dialogs.inputs.enqueue( QString( "駅前" ) );
  Box()->bbtnPlaceRenameClick();
  // Row 0 is still current, so this tries to give the place just renamed to "駅前" the name of the
  // other one.
  dialogs.inputs.enqueue( QString( "北" ) );
  Box()->bbtnPlaceRenameClick();
  EXPECT_EQ( dialogs.Texts(), QStringList{ "「北」はすでにあります" } );
  EXPECT_EQ( saved(), ( QStringList{ "駅前", "北" } ) );

  // deleted after Yes only
  dialogs.questions.clear();
  Box()->listViewPlaces->setCurrentRow( 0 );
  dialogs.answers.enqueue( false );
  Box()->bbtnPlaceDelete->click();
  EXPECT_EQ( saved(), ( QStringList{ "駅前", "北" } ) );
  dialogs.answers.enqueue( true );
  Box()->bbtnPlaceDelete->click();
  EXPECT_EQ( dialogs.questions, ( QStringList{ "場所「駅前」を削除しますか？", "場所「駅前」を削除しますか？" } ) );
  EXPECT_EQ( Names(), QStringList{ "北" } );
  EXPECT_EQ( saved(), QStringList{ "北" } );
}

TEST( Places, AFileThatCannotBeReadOrWrittenIsNamedAndLeftAsItWas )
{
  struct Case
  {
      const char *what;
      QByteArray content; // of old_places.json; empty for none
      bool folderUnwritable;
      const char *message;
  };
  // The first three are a text cut off in the middle, an object in place of the list and a view
  // with a system but no extent. Each has to be refused as a whole, with an empty list.
  const Case cases[] = {
      { "broken JSON", "[{\"name\": \"駅前\", \"window1\": {", false, "場所のファイル「%1」を読み込めません" },
      { "not a list", "{\"name\": \"駅前\"}", false, "場所のファイル「%1」を読み込めません" },
      { "a view without its corners", "[{\"name\": \"駅前\", \"window1\": {\"crs\": \"EPSG:6677\"}}]", false, "場所のファイル「%1」を読み込めません" },
      // the folder lies beneath a plain file: no one can write there
      { "folder beneath a file", "", true, "「%1」に書き込めません" },
  };
  for ( const Case &c : cases )
  {
    PlacesProgram program;
    QString folder = program.Folder();
    if ( c.folderUnwritable )
    {
      // Leaves an empty plain file, as the temporary QFile closes at the end of the statement.
      // This holds for root too, whom missing write permissions would not stop.
      QFile( QDir( folder ).filePath( "plain" ) ).open( QIODevice::WriteOnly );
      folder = QDir( folder ).filePath( "plain/places" );
      // Replaces the folder the constructor set, and has to come before the dialog looks for its
      // file.
      TfrmViewPlaces::SetFileFolder( folder );
    }
    const QString path = QDir( folder ).filePath( "old_places.json" );
    if ( !c.content.isEmpty() )
    {
      QFile file( path );
      ASSERT_TRUE( file.open( QIODevice::WriteOnly ) );
      file.write( c.content );
    }
    program.Start( kTwoSystems );
    ShowViewPlaces();
    EXPECT_TRUE( Names().isEmpty() ) << c.what;
    // two changes: told once
    for ( const char *name : { "駅前", "北" } )
    {
      program.Dialogs().inputs.enqueue( QString::fromUtf8( name ) );
      Box()->bbtnPlaceAdd->click();
    }
    // The places stay usable in the list although they cannot be saved.
    EXPECT_EQ( Names(), ( QStringList{ "駅前", "北" } ) ) << c.what;
    ASSERT_EQ( program.Dialogs().Texts().size(), 1 ) << c.what << ": " << program.Dialogs().Texts().join( "\n" ).toStdString();
    // Only the beginning is compared, with the full path put in for %1, so more text may follow
    // it.
    EXPECT_TRUE( program.Dialogs().Texts().at( 0 ).startsWith( QString::fromUtf8( c.message ).arg( path ) ) )
        << c.what << ": " << program.Dialogs().Texts().at( 0 ).toStdString();
    // The two adds must not have overwritten the unreadable file. In the last case both sides are
    // empty because no file came into being.
    EXPECT_EQ( Bytes( path ), c.content ) << c.what;
  }
}
