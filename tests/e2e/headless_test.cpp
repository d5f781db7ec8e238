// The program as a process, without a person in front of it, and the reports of
// damaged input a person sees.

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
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace
{
void WriteText( const QString &path, const QByteArray &text )
{
  QFile file( path );
  ASSERT_TRUE( file.open( QIODevice::WriteOnly | QIODevice::Truncate ) );
  file.write( text );
}

// A folder with a project whose layers are whole, truncated, without index, missing.
struct DamagedFiles
{
    QTemporaryDir dir;
    QString project;
    QString broken;

    DamagedFiles()
    {
      QStringList squares;
      for ( int i = 0; i < 400; ++i )
        squares << QStringLiteral( "Polygon((%1 %2, %3 %2, %3 %4, %1 %4, %1 %2))" ).arg( i % 20 * 10 ).arg( i / 20 * 10 ).arg( i % 20 * 10 + 8 ).arg( i / 20 * 10 + 8 );
      auto layer = MakeLayer( "squares", "Polygon", squares );
      for ( const char *name : { "whole", "cut", "noindex" } )
        WriteVector( layer.get(), dir.filePath( QStringLiteral( "%1.shp" ).arg( name ) ), "ESRI Shapefile" );
      QFile cut( dir.filePath( "cut.shp" ) );
      cut.resize( cut.size() / 3 );
      QFile::remove( dir.filePath( "noindex.shx" ) );
      project = dir.filePath( "damaged.ttkproject" );
      WriteText( project, "[project]\nformat=orvanta-project 1\ncrs=EPSG:6677\n\n"
                          "[layer]\nname=whole\nsource=whole.shp\n\n"
                          "[layer]\nname=cut\nsource=cut.shp\n\n"
                          "[layer]\nname=noindex\nsource=noindex.shp\n\n"
                          "[layer]\nname=missing\nsource=nothere.shp\n" );
      broken = dir.filePath( "broken.ttkproject" );
      WriteText( broken, "[nothing]\n" );
    }
};

struct ProcessRun
{
    bool ended = false;
    int exitCode = -1;
    QString errors;
};

// The program copied into its own folder (where it keeps its settings), run offscreen.
ProcessRun RunProgram( const QTemporaryDir &folder, const QStringList &arguments )
{
  ProcessRun run;
  const QString program = folder.filePath( "orvanta-sync" );
  if ( !QFile::exists( program ) )
  {
    QFile::copy( QStringLiteral( ORVANTA_PROGRAM ), program );
    QFile::setPermissions( program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner );
  }
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert( "QT_QPA_PLATFORM", "offscreen" );
  child.setProcessEnvironment( environment );
  child.start( program, arguments );
  run.ended = child.waitForFinished( 90000 );
  if ( !run.ended )
    child.kill();
  run.exitCode = child.exitCode();
  run.errors = QString::fromLocal8Bit( child.readAllStandardError() );
  return run;
}
} // namespace

TEST( Headless, ScreenshotRunsAnswerTheirBoxesOnStandardError )
{
  DamagedFiles files;
  QTemporaryDir folder;
  struct Case
  {
      QString project;
      QStringList expected;
  };
  const Case cases[] = {
    // a project file that is no project: the error box
    { files.broken, { "error: " } },
    // damaged layers: one warning naming each, and GDAL's complaints once, not per shape
    { files.project, { "warning: ", "cut: cut.shp が途中で切れています", "noindex: 索引ファイル noindex.shx がないため開けません", "missing: ファイルがありません" } },
  };
  for ( const Case &c : cases )
  {
    const QString shot = folder.filePath( "shot.png" );
    QFile::remove( shot );
    const ProcessRun run = RunProgram( folder, { "--screenshot", shot, c.project } );
    EXPECT_TRUE( run.ended ) << c.project.toStdString();
    EXPECT_EQ( run.exitCode, 0 ) << run.errors.toStdString();
    for ( const QString &text : c.expected )
      EXPECT_TRUE( run.errors.contains( text ) ) << text.toStdString() << "\n" << run.errors.toStdString();
    EXPECT_LE( run.errors.count( "GDAL:" ), 3 ) << run.errors.toStdString();
    EXPECT_FALSE( QImage( shot ).isNull() ) << "the picture is written all the same";
  }
}

TEST( Headless, OneWarningListsTheDamagedLayersOfAnOpen )
{
  DamagedFiles files;
  ProgramFixture program;
  program.Start();
  program.Dialogs().files.enqueue( files.project );
  Forms().main->N11Click();
  ASSERT_EQ( program.Dialogs().messages.size(), 1 );
  const QString text = program.Dialogs().messages.first().text;
  for ( const char *name : { "cut: ", "noindex: ", "missing: " } )
    EXPECT_TRUE( text.contains( QString::fromUtf8( name ) ) ) << name << "\n" << text.toStdString();
  EXPECT_FALSE( text.contains( "whole:" ) );
  // what can be read is shown
  QStringList names;
  for ( QgsMapLayer *layer : Forms().map1->Viewer()->Items() )
    names << layer->name();
  EXPECT_TRUE( names.contains( "whole" ) && names.contains( "cut" ) ) << names.join( "," ).toStdString();
}
