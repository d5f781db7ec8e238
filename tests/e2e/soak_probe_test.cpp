// What the soak test's driver aims at: the probe's file names the controls a click
// reaches, an open menu's items only, and a modal box's controls only.

#include "app/soak_probe.h"
#include "support/program_fixture.h"
#include "widgets/forms.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace
{
QStringList Names( const QJsonObject &state, const QString &kind )
{
  QStringList names;
  for ( const QJsonValue &target : state["targets"].toArray() )
    if ( target["k"].toString() == kind )
      names << target["n"].toString();
  return names;
}
} // namespace

TEST( SoakProbe, NamesWhatAClickReachesOpenMenuAndModalBox )
{
  ProgramFixture program;
  program.Start( { DemoPath( "old.ttkproject" ), DemoPath( "new.ttkproject" ) } );
  QWidget *main = Forms().mainFrame;
  ASSERT_TRUE( QTest::qWaitForWindowExposed( main ) );
  // controls off the screen are no target: the whole window on the screen
  main->setGeometry( QGuiApplication::primaryScreen()->availableGeometry() );
  QTest::qWait( 100 );
  QTemporaryDir dir;
  const QString path = dir.filePath( "probe.json" );
  SoakProbe probe( path, 20, nullptr );

  // the file is written by the event loop, whole each time
  ASSERT_TRUE( QTest::qWaitFor( [&] { return QFile::exists( path ); }, 5000 ) );
  QFile file( path );
  ASSERT_TRUE( file.open( QIODevice::ReadOnly ) );
  const QJsonObject written = QJsonDocument::fromJson( file.readAll() ).object();
  EXPECT_GT( written["t"].toDouble(), 0 );
  // the program's own heap, which the soak's growth check reads
  EXPECT_GT( written["heap"].toDouble(), 1e6 );

  QJsonObject state = probe.Snapshot();
  EXPECT_TRUE( Names( state, "canvas" ).contains( "GIS1" ) && Names( state, "canvas" ).contains( "GIS2" ) )
      << Names( state, "canvas" ).join( "," ).toStdString();
  EXPECT_EQ( Names( state, "menubar" ), QStringList( { "F1", "O1", "T1", "H1" } ) );
  EXPECT_TRUE( Names( state, "button" ).contains( "bbtnPrint" ) );
  EXPECT_FALSE( state.contains( "popup" ) || state.contains( "modal" ) );

  // an open menu: its items and nothing behind it
  auto *menu = main->findChild<QMenu *>( "F1" );
  ASSERT_NE( menu, nullptr );
  menu->popup( main->mapToGlobal( QPoint( 10, 30 ) ) );
  ASSERT_TRUE( QTest::qWaitForWindowExposed( menu ) );
  state = probe.Snapshot();
  EXPECT_EQ( state["popup"].toObject()["name"].toString(), "F1" );
  EXPECT_EQ( Names( state, "item" ), QStringList( { "N11", "N21", "Pictures1" } ) );
  EXPECT_TRUE( Names( state, "canvas" ).isEmpty() );
  menu->hide();

  // a modal box: its buttons only; moved off the screen, nobody can reach it
  QMessageBox box( QMessageBox::Warning, "確認", "テスト", QMessageBox::Ok, main );
  box.setWindowModality( Qt::ApplicationModal );
  box.show();
  ASSERT_TRUE( QTest::qWaitForWindowExposed( &box ) );
  state = probe.Snapshot();
  EXPECT_TRUE( state["modal"].toObject()["reachable"].toBool() );
  EXPECT_EQ( Names( state, "button" ).size(), 1 );
  EXPECT_TRUE( Names( state, "canvas" ).isEmpty() );
  box.move( -5000, -5000 );
  EXPECT_FALSE( probe.Snapshot()["modal"].toObject()["reachable"].toBool() );
}
