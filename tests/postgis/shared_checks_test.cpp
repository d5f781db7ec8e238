// The check-place list shared by a team, through the real program: entries of others
// come into the list and both windows' markers, stamps made while the server is away
// wait in the local file and go when it is back, and ten programs stamping at once
// through two server stops end with every entry once, numbered once.

#include "throwaway_database.h"

#include "app/program.h"
#include "kit/map_viewer.h"
#include "kit/vector_shapes.h"
#include "mapwin/check_place_dock.h"
#include "widgets/elided_label.h"
#include "mapwin/map_window.h"
#include "platform/shared_check_list.h"
#include "settings/settings_dialog.h"
#include "support/program_fixture.h"
#include "widgets/forms.h"
#include "widgets/status_panels.h"

#include <gtest/gtest.h>

#include <qgsmapcanvas.h>
#include <qgsvectorlayer.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSet>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace
{
TfrmCheckPlaces *Checks()
{
  return Forms().checkPlaces;
}

MapViewer *Viewer( int n )
{
  return Forms().Map( n )->Viewer();
}

void Stamp( int n, const QPoint &pixel )
{
  Forms().Map( n )->Button( "bbtnCheckPlace" )->click();
  QTest::mouseClick( Viewer( n )->Canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, pixel );
}

//! Lets events through until done() holds or the time is up.
bool WaitFor( const std::function<bool()> &done, int timeoutMs )
{
  QElapsedTimer clock;
  clock.start();
  while ( !done() )
  {
    if ( clock.elapsed() > timeoutMs )
      return false;
    QCoreApplication::processEvents( QEventLoop::AllEvents, 20 );
    QThread::msleep( 5 );
  }
  return true;
}

//! The numbers the markers of window n carry.
QList<int> MarkerNumbers( int n )
{
  QList<int> numbers;
  for ( QgsMapLayer *layer : Viewer( n )->Items() )
  {
    if ( layer->customProperty( "orvanta/workingLayer" ).toString() != QLatin1String( "checks" ) )
      continue;
    LoopShapes( qobject_cast<QgsVectorLayer *>( layer ), QgsRectangle(), QString(),
                [&]( const QgsFeature &feature )
                {
                  numbers << feature.attribute( "number" ).toInt();
                  return true;
                } );
  }
  std::sort( numbers.begin(), numbers.end() );
  return numbers;
}

int IndexOfId( const QString &id )
{
  const QList<CheckPlace> &places = Checks()->Places();
  for ( int i = 0; i < places.size(); ++i )
  {
    if ( places.at( i ).id == id )
      return i;
  }
  return -1;
}

QString MainStatus()
{
  return Forms().mainStatusBar->PanelText( 3 );
}

QByteArray SharedListSettings( const QString &service, const QString &listName )
{
  return "[作業環境]\r\nチェック箇所：PostgreSQLサービス名=" + service.toUtf8() + "\r\nチェック箇所：一覧名=" + listName.toUtf8() + "\r\n";
}

// Runs in the child processes of TenProgramsThroughTwoServerStops only.
const char *const kChildVariable = "ORVANTA_SHARED_CHECKS_CHILD";

class SharedChecks : public DatabaseTest
{
  protected:
    void SetUp() override
    {
      if ( qEnvironmentVariableIsSet( kChildVariable ) )
        GTEST_SKIP() << "a child of the ten-program run";
      DatabaseTest::SetUp();
    }

    //! The list as another client sees it.
    QList<SharedCheckEntry> TableEntries( const QString &listName )
    {
      SharedCheckList list;
      QString error;
      EXPECT_TRUE( list.Open( mServer.Service(), listName, &error ) ) << error.toStdString();
      const std::optional<QList<SharedCheckEntry>> entries = list.ReadAll( &error );
      EXPECT_TRUE( entries ) << error.toStdString();
      return entries.value_or( QList<SharedCheckEntry>() );
    }
};

TEST_F( SharedChecks, OthersEntriesNotesAndRemovalsArriveInTheListAndBothWindows )
{
  ProgramFixture program;
  program.WriteSettings( SharedListSettings( mServer.Service(), "町丁目A" ) );
  program.Start( { DemoPath( "old.ttkproject" ), DemoPath( "new_geographic.ttkproject" ) } );
  ASSERT_TRUE( Checks()->IsShared() );

  // a stamp here gets its number from the database and carries its author
  Stamp( 1, QPoint( 120, 90 ) );
  ASSERT_TRUE( WaitFor( [] { return Checks()->Places().size() == 1 && Checks()->UnsentCount() == 0; }, 10000 ) );
  EXPECT_EQ( Checks()->Places().at( 0 ).number, 1 );
  QList<SharedCheckEntry> table = TableEntries( "町丁目A" );
  ASSERT_EQ( table.size(), 1 );
  EXPECT_EQ( table.at( 0 ).id, Checks()->Places().at( 0 ).id );
  EXPECT_EQ( table.at( 0 ).author, SystemUserName() );
  EXPECT_EQ( table.at( 0 ).srid1, 6677 );
  EXPECT_EQ( table.at( 0 ).srid2, 6668 );
  EXPECT_NEAR( table.at( 0 ).x1, Checks()->Places().at( 0 ).point1.x(), 1e-6 );

  // a colleague stamps: it comes into the list and both windows without a refresh
  SharedCheckList colleague;
  QString error;
  ASSERT_TRUE( colleague.Open( mServer.Service(), "町丁目A", &error ) ) << error.toStdString();
  SharedCheckEntry entry;
  entry.id = QUuid::createUuid().toString( QUuid::WithoutBraces );
  entry.author = "suzuki";
  entry.time = QDateTime::currentDateTime();
  // in degrees: window 1 shows it in its own plane system
  entry.x1 = 139.7737;
  entry.y1 = 35.6769;
  entry.srid1 = 6668;
  entry.project1 = "new_geographic.ttkproject";
  ASSERT_TRUE( colleague.Insert( entry, &error ) ) << error.toStdString();
  ASSERT_TRUE( WaitFor( [] { return Checks()->Places().size() == 2; }, 2000 ) ) << "not within 2 s";
  const int index = IndexOfId( entry.id );
  ASSERT_GE( index, 0 );
  const CheckPlace place = Checks()->Places().at( index );
  EXPECT_EQ( place.number, 2 );
  EXPECT_EQ( place.author, "suzuki" );
  EXPECT_TRUE( Viewer( 1 )->Extent().contains( place.point1 ) ) << place.point1.toString().toStdString();
  EXPECT_EQ( MarkerNumbers( 1 ), QList<int>( { 1, 2 } ) );
  EXPECT_EQ( MarkerNumbers( 2 ), QList<int>( { 1, 2 } ) );
  EXPECT_EQ( Checks()->gridCheckPlaces->item( index, 9 )->text(), "suzuki" );

  // the colleague writes a note, then removes the entry
  ASSERT_TRUE( colleague.SetNote( entry.id, "舗装の境界を確認", &error ) ) << error.toStdString();
  ASSERT_TRUE( WaitFor( [&] { return Checks()->Places().at( index ).note == "舗装の境界を確認"; }, 2000 ) ) << "not within 2 s";
  ASSERT_TRUE( colleague.Remove( entry.id, &error ) ) << error.toStdString();
  ASSERT_TRUE( WaitFor( [] { return Checks()->Places().size() == 1; }, 2000 ) ) << "not within 2 s";
  EXPECT_EQ( MarkerNumbers( 2 ), QList<int>( { 1 } ) );

  // and a note written here reaches the colleague
  Checks()->SetNote( 1, "ここを現地確認" );
  ASSERT_TRUE( WaitFor( [] { return Checks()->UnsentCount() == 0; }, 5000 ) );
  const std::optional<SharedCheckEntry> back = colleague.Read( Checks()->Places().at( 0 ).id, &error );
  ASSERT_TRUE( back ) << error.toStdString();
  EXPECT_EQ( back->note, "ここを現地確認" );
  EXPECT_TRUE( program.Dialogs().Texts().isEmpty() ) << program.Dialogs().Texts().join( "\n" ).toStdString();

  // the service taken out of the options: the project's own list again, at once
  QLineEdit *service = Forms().settings->Control<QLineEdit>( "editCheckService" );
  service->setText( QString() );
  service->setModified( true );
  emit service->editingFinished();
  EXPECT_FALSE( Checks()->IsShared() );
  EXPECT_TRUE( Checks()->FilePath().endsWith( "old_checks.gpkg" ) ) << Checks()->FilePath().toStdString();
  EXPECT_TRUE( Checks()->Places().isEmpty() );
  EXPECT_TRUE( MarkerNumbers( 1 ).isEmpty() );
}

TEST_F( SharedChecks, StampsWhileTheServerIsAwayWaitInTheFileAndGoWhenItIsBack )
{
  ProgramFixture program;
  program.WriteSettings( SharedListSettings( mServer.Service(), "現地調査" ) );
  program.Start( { DemoPath( "old.ttkproject" ), DemoPath( "new.ttkproject" ) } );
  Stamp( 1, QPoint( 100, 100 ) );
  ASSERT_TRUE( WaitFor( [] { return Checks()->UnsentCount() == 0 && Checks()->Places().size() == 1; }, 10000 ) );

  Checks()->show();
  WaitFor( [] { return false; }, 300 ); // the list laid out
  const int width = Forms().mainFrame->width();
  mServer.Stop();
  Stamp( 1, QPoint( 140, 110 ) );
  Stamp( 2, QPoint( 160, 120 ) );
  Checks()->SetNote( 1, "歩道" );
  Checks()->Remove( Checks()->Places().at( 1 ).number ); // made while away: never sent
  ASSERT_TRUE( WaitFor( [&] { return !program.Dialogs().Texts().isEmpty(); }, 10000 ) ) << MainStatus().toStdString();
  EXPECT_EQ( MainStatus(), "チェック箇所: 未送信 2 件（接続が戻ると送信します）" );
  EXPECT_EQ( Checks()->UnsentCount(), 2 );
  EXPECT_EQ( Checks()->gridCheckPlaces->item( 1, 0 )->text(), "未送信" );
  // the list's long state line, the server's words and the file, widens no window
  QCoreApplication::sendPostedEvents( nullptr, QEvent::LayoutRequest );
  EXPECT_TRUE( Checks()->lblCheckFile->text().contains( "サーバーに接続できません" ) ) << Checks()->lblCheckFile->text().toStdString();
  EXPECT_EQ( Forms().mainFrame->width(), width );
  // one message, naming the list and the server's words; the status bar says the rest
  ASSERT_EQ( program.Dialogs().Texts().size(), 1 );
  EXPECT_TRUE( program.Dialogs().Texts().at( 0 ).startsWith( "チェック箇所の共有一覧「現地調査」に接続できません: " ) )
      << program.Dialogs().Texts().at( 0 ).toStdString();

  // what waits is in the file: a program ended now loses none of it
  const QString file = Checks()->FilePath();
  const QList<CheckPlace> kept = CheckPlaceFile( file ).Read();
  ASSERT_EQ( kept.size(), 2 );
  int waiting = 0;
  for ( const CheckPlace &place : kept )
    waiting += place.pending != CheckPending::None ? 1 : 0;
  EXPECT_EQ( waiting, 2 );
  program.End();

  // started again while the server is still away, and the server comes back
  program.Start( { DemoPath( "old.ttkproject" ), DemoPath( "new.ttkproject" ) } );
  EXPECT_EQ( Checks()->UnsentCount(), 2 );
  QString error;
  ASSERT_TRUE( mServer.Start( &error ) ) << error.toStdString();
  ASSERT_TRUE( WaitFor( [] { return Checks()->UnsentCount() == 0; }, 40000 ) ) << MainStatus().toStdString();
  EXPECT_EQ( MainStatus(), "チェック箇所: 未送信だった 2 件を送信しました" );
  const QList<SharedCheckEntry> table = TableEntries( "現地調査" );
  ASSERT_EQ( table.size(), 2 );
  EXPECT_EQ( table.at( 0 ).note, "歩道" );
  EXPECT_EQ( table.at( 1 ).number, 2 );
  ASSERT_EQ( Checks()->Places().size(), 2 );
  EXPECT_EQ( Checks()->Places().at( 1 ).number, 2 );
  EXPECT_EQ( MarkerNumbers( 1 ), QList<int>( { 1, 2 } ) );

  // a server restarted while the program idles: the next stamp goes without a word
  const int told = program.Dialogs().Texts().size();
  mServer.Stop();
  ASSERT_TRUE( mServer.Start( &error ) ) << error.toStdString();
  Stamp( 1, QPoint( 180, 130 ) );
  ASSERT_TRUE( WaitFor( [] { return Checks()->UnsentCount() == 0; }, 20000 ) ) << MainStatus().toStdString();
  EXPECT_EQ( program.Dialogs().Texts().size(), told ) << program.Dialogs().Texts().join( "\n" ).toStdString();
  EXPECT_EQ( Checks()->Places().size(), 3 );
}

// A child of the ten-program run: stamps at random moments once the go file is there,
// then waits until its list holds every entry of all the programs, numbered, and
// writes "<number> <id>" lines, then what it saw of the server's absence.
TEST( SharedChecksChild, StampsAndWaitsForAll )
{
  if ( !qEnvironmentVariableIsSet( kChildVariable ) )
    GTEST_SKIP() << "runs as a child of the ten-program run";
  const QStringList values = qEnvironmentVariable( kChildVariable ).split( QLatin1Char( '\t' ) );
  ASSERT_EQ( values.size(), 6 );
  const QString service = values.at( 0 ), listName = values.at( 1 ), go = values.at( 2 ), out = values.at( 3 );
  const int stamps = values.at( 4 ).toInt(), total = values.at( 5 ).toInt();

  ProgramFixture program;
  program.WriteSettings( SharedListSettings( service, listName ) );
  program.Start( { DemoPath( "old.ttkproject" ), DemoPath( "new_geographic.ttkproject" ) } );
  ASSERT_TRUE( Checks()->IsShared() );
  std::printf( "ready\n" );
  std::fflush( stdout );
  ASSERT_TRUE( WaitFor( [&] { return QFile::exists( go ); }, 600000 ) );

  QRandomGenerator random( QRandomGenerator::global()->generate() );
  int mostUnsent = 0;
  bool saidUnsent = false;
  const auto look = [&]
  {
    mostUnsent = std::max( mostUnsent, Checks()->UnsentCount() );
    saidUnsent = saidUnsent || MainStatus().contains( "未送信" );
  };
  const QSize size = Viewer( 1 )->Canvas()->viewport()->size();
  for ( int i = 0; i < stamps; ++i )
  {
    const int pause = random.bounded( 300 );
    WaitFor(
        [&]
        {
          look();
          return false;
        },
        pause );
    Stamp( 1 + random.bounded( 2 ), QPoint( 10 + random.bounded( size.width() - 20 ), 10 + random.bounded( size.height() - 20 ) ) );
  }
  const bool all = WaitFor(
      [&]
      {
        look();
        return Checks()->Places().size() == total && Checks()->UnsentCount() == 0;
      },
      600000 );
  QFile file( out );
  ASSERT_TRUE( file.open( QIODevice::WriteOnly ) );
  for ( const CheckPlace &place : Checks()->Places() )
    file.write( QStringLiteral( "%1 %2\n" ).arg( place.number ).arg( place.id ).toUtf8() );
  file.write( QStringLiteral( "unsent %1 %2\n" ).arg( mostUnsent ).arg( saidUnsent ? 1 : 0 ).toUtf8() );
  file.close();
  ASSERT_TRUE( all ) << Checks()->Places().size() << " entries, " << Checks()->UnsentCount() << " unsent";
  EXPECT_TRUE( program.Dialogs().Texts().size() <= 1 ) << program.Dialogs().Texts().join( "\n" ).toStdString();
}

TEST_F( SharedChecks, TenProgramsThroughTwoServerStops )
{
  const int kPrograms = 10;
  const int kStamps = 100;
  QTemporaryDir folder;
  const QString go = folder.filePath( "go" );
  const QString list = "十人の一覧";
  std::vector<std::unique_ptr<QProcess>> children;
  for ( int i = 0; i < kPrograms; ++i )
  {
    auto child = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert( "QT_QPA_PLATFORM", "offscreen" );
    environment.insert( kChildVariable, QStringList( { mServer.Service(), list, go, folder.filePath( QString::number( i ) ), QString::number( kStamps ),
                                                       QString::number( kPrograms * kStamps ) } )
                                            .join( QLatin1Char( '\t' ) ) );
    child->setProcessEnvironment( environment );
    child->setProcessChannelMode( QProcess::SeparateChannels );
    child->start( QCoreApplication::applicationFilePath(), { "--gtest_filter=SharedChecksChild.*" } );
    children.push_back( std::move( child ) );
  }
  // all ten up before the first stamp
  for ( auto &child : children )
  {
    QByteArray said;
    ASSERT_TRUE( WaitFor(
        [&]
        {
          said += child->readAllStandardOutput();
          return said.contains( "ready" ) || child->state() == QProcess::NotRunning;
        },
        600000 ) );
    ASSERT_EQ( child->state(), QProcess::Running ) << child->readAllStandardError().toStdString();
  }
  QFile( go ).open( QIODevice::WriteOnly );

  // two stops while they stamp (each program stamps for about 15 s)
  QString error;
  for ( int stop = 0; stop < 2; ++stop )
  {
    WaitFor( [] { return false; }, 3000 );
    mServer.Stop();
    WaitFor( [] { return false; }, 2500 );
    ASSERT_TRUE( mServer.Start( &error ) ) << error.toStdString();
  }

  for ( auto &child : children )
  {
    ASSERT_TRUE( WaitFor( [&] { return child->state() == QProcess::NotRunning; }, 700000 ) );
    EXPECT_EQ( child->exitCode(), 0 ) << child->readAllStandardOutput().right( 3000 ).toStdString()
                                      << child->readAllStandardError().right( 3000 ).toStdString();
  }

  // exactly the thousand entries, numbered 1 to 1000
  const QList<SharedCheckEntry> table = TableEntries( list );
  ASSERT_EQ( table.size(), kPrograms * kStamps );
  std::map<QString, int> numbers;
  QSet<int> used;
  for ( const SharedCheckEntry &entry : table )
  {
    numbers[entry.id] = entry.number;
    used.insert( entry.number );
  }
  EXPECT_EQ( numbers.size(), size_t( kPrograms * kStamps ) );
  EXPECT_EQ( used.size(), kPrograms * kStamps );
  EXPECT_EQ( *std::max_element( used.cbegin(), used.cend() ), kPrograms * kStamps ) << "a number was used up";

  // and each program's list shows them all, with the database's numbers
  int sawAway = 0;
  int mostUnsent = 0;
  for ( int i = 0; i < kPrograms; ++i )
  {
    QFile file( folder.filePath( QString::number( i ) ) );
    ASSERT_TRUE( file.open( QIODevice::ReadOnly ) ) << i;
    const QList<QByteArray> lines = file.readAll().split( '\n' );
    int shown = 0;
    for ( const QByteArray &line : lines )
    {
      const QList<QByteArray> words = line.split( ' ' );
      if ( words.size() != 2 && words.size() != 3 )
        continue;
      if ( words.at( 0 ) == "unsent" )
      {
        sawAway += words.at( 2 ) == "1" ? 1 : 0;
        mostUnsent = std::max( mostUnsent, words.at( 1 ).toInt() );
        continue;
      }
      ++shown;
      const auto found = numbers.find( QString::fromUtf8( words.at( 1 ) ) );
      ASSERT_NE( found, numbers.end() ) << "program " << i << " shows an entry the table lacks";
      EXPECT_EQ( found->second, words.at( 0 ).toInt() ) << "program " << i;
    }
    EXPECT_EQ( shown, kPrograms * kStamps ) << "program " << i;
  }
  // the stops came while they stamped: programs kept stamps back and said so
  EXPECT_GT( sawAway, 0 );
  std::printf( "%d of %d programs said they kept stamps back; at most %d waited in one\n", sawAway, kPrograms, mostUnsent );
}
} // namespace
