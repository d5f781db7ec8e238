// The report of damaged layers a person sees when opening a project. The same input
// given to the program as a child process is in the bad-input table.

#include "app/main_window.h"
#include "kit/map_viewer.h"
#include "mapwin/map_window.h"
#include "support/fixtures.h"
#include "support/program_fixture.h"
#include "support/qt_printers.h"
#include "widgets/forms.h"

#include <gtest/gtest.h>

#include <qgsvectorlayer.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace
{
// The assertion leaves this helper alone, so a caller carries on after a failed open. The file is
// closed when it goes out of scope, so the text is on disk before the program reads it.
void WriteText( const QString &path, const QByteArray &text )
{
  QFile file( path );
  ASSERT_TRUE( file.open( QIODevice::WriteOnly | QIODevice::Truncate ) );
  file.write( text );
}

// A folder with a project whose layers are whole, truncated, without index, missing.
struct DamagedFiles
{
    // Removes the folder and its files when destroyed, so a test must declare this struct before
    // its program to have it outlive the program.
    QTemporaryDir dir;
    QString project;

    DamagedFiles()
    {
      QStringList squares;
      // Lays the squares out in 20 columns and 20 rows, 10 apart and 8 wide, so that none touch: i
      // = 21 spans 10 to 18 in both directions.
      for ( int i = 0; i < 400; ++i )
        squares << QStringLiteral( "Polygon((%1 %2, %3 %2, %3 %4, %1 %4, %1 %2))" ).arg( i % 20 * 10 ).arg( i / 20 * 10 ).arg( i % 20 * 10 + 8 ).arg( i / 20 * 10 + 8 );
      auto layer = MakeLayer( "squares", "Polygon", squares );
      for ( const char *name : { "whole", "cut", "noindex" } )
        WriteVector( layer.get(), dir.filePath( QStringLiteral( "%1.shp" ).arg( name ) ), "ESRI Shapefile" );
      QFile cut( dir.filePath( "cut.shp" ) );
      // Keeps the first third of the shapes, while the .shx beside it still lists all 400. The
      // layer therefore opens but is not whole.
      cut.resize( cut.size() / 3 );
      QFile::remove( dir.filePath( "noindex.shx" ) );
      project = dir.filePath( "damaged.ttkproject" );
      WriteText( project, "[project]\nformat=orvanta-project 1\ncrs=EPSG:6677\n\n"
                          "[layer]\nname=whole\nsource=whole.shp\n\n"
                          "[layer]\nname=cut\nsource=cut.shp\n\n"
                          "[layer]\nname=noindex\nsource=noindex.shp\n\n"
                          "[layer]\nname=missing\nsource=nothere.shp\n" );
    }
};

} // namespace

TEST( Headless, OneWarningListsTheDamagedLayersOfAnOpen )
{
  DamagedFiles files;
  ProgramFixture program;
  program.Start();
  // The answer to the file dialog has to be queued before the click that asks for it.
  program.Dialogs().files.enqueue( files.project );
  Forms().main->N11Click();
  ASSERT_EQ( program.Dialogs().messages.size(), 1 );
  const QString text = program.Dialogs().messages.first().text;
  // The colon and space tie the match to the start of a report entry; a path such as cut.shp would
  // not satisfy it.
  for ( const char *name : { "cut: ", "noindex: ", "missing: " } )
    EXPECT_TRUE( text.contains( QString::fromUtf8( name ) ) ) << name << "\n" << text.toStdString();
  EXPECT_FALSE( text.contains( "whole:" ) );
  // what can be read is shown
  QStringList names;
  for ( QgsMapLayer *layer : Forms().map1->Viewer()->Items() )
    names << layer->name();
  EXPECT_TRUE( names.contains( "whole" ) && names.contains( "cut" ) ) << names.join( "," ).toStdString();
}

TEST( Headless, ALayerThatFailsToDrawIsNamedOnceUntilItDrawsAgain )
{
  // a photo whose pixels stop half-way: it opens, but cannot be drawn
  QTemporaryDir dir;
  const QString photo = dir.filePath( "cut.tif" );
  WriteRaster( photo, "GTiff", QgsRectangle( 0, 0, 400, 300 ), 400, 300 );
  QFile cut( photo );
  cut.resize( cut.size() / 2 );
  const QString project = dir.filePath( "photo.ttkproject" );
  WriteText( project, "[project]\nformat=orvanta-project 1\ncrs=EPSG:6677\n\n"
                      "[layer]\nname=写真\nsource=cut.tif\n" );
  ProgramFixture program;
  program.Start( { project } );
  MapViewer *viewer = Forms().map1->Viewer();
  ASSERT_NE( viewer->Get( "写真" ), nullptr ) << program.Dialogs().Texts().join( "\n" ).toStdString();
  // The layer opened above, so the fault shows up in drawing: counting the messages before the
  // canvas has finished would be too early.
  WaitUntilDrawn();
  ASSERT_EQ( program.Dialogs().messages.size(), 1 ) << program.Dialogs().Texts().join( "\n" ).toStdString();
  const QString text = program.Dialogs().messages.first().text;
  EXPECT_TRUE( text.contains( "写真 (" + photo ) ) << text.toStdString();
  EXPECT_FALSE( text.contains( "データベース" ) ) << text.toStdString();

  // failing again at another view: not named again
  const QgsPointXY centre = viewer->Center();
  // Moving the centre forces another drawing of the same broken photo. The message list is not
  // cleared in between, so a count of 1 means that nothing was added.
  viewer->SetCenter( QgsPointXY( centre.x() + 30, centre.y() - 20 ) );
  WaitUntilDrawn();
  EXPECT_EQ( program.Dialogs().messages.size(), 1 ) << program.Dialogs().Texts().join( "\n" ).toStdString();
}
