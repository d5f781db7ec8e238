// Everything a person can hand the program, wrong, given to the real program as a child
// process: the message the person sees (on standard error in a run without a person),
// an end without a hang, and nothing lost: inputs and the files the program must not
// touch byte for byte the same, the other window still drawn.

#include "support/child_program.h"
#include "app/user_database.h"
#include "platform/private_profile.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <qgsgeometry.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>

#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <cmath>
#include <functional>
#include <random>

#include <unistd.h>

namespace
{
QString DemoPath( const QString &name )
{
  return QDir( QStringLiteral( ORVANTA_DEMO_DIR ) ).filePath( name );
}

// A file that cannot be opened reads as empty bytes, so a missing file and an empty one compare
// equal here.
QByteArray ReadBytes( const QString &path )
{
  QFile file( path );
  return file.open( QIODevice::ReadOnly ) ? file.readAll() : QByteArray();
}

void WriteBytes( const QString &path, const QByteArray &bytes )
{
  QFile file( path );
  // gtest's ASSERT macros need a function that returns void, which is why nothing is handed back.
  // A failure leaves this function alone; the caller goes on with its next line. The file is
  // closed, and so flushed, on return, before a child process can look at it.
  ASSERT_TRUE( file.open( QIODevice::WriteOnly | QIODevice::Truncate ) ) << path.toStdString();
  file.write( bytes );
}

QByteArray RandomBytes( int size, unsigned seed )
{
  // A fixed seed makes the junk repeatable: the binary junk case calls this a second time with the
  // same size and seed to get the bytes it expects to find.
  std::mt19937 random( seed );
  QByteArray bytes( size, '\0' );
  for ( char &b : bytes )
    b = static_cast<char>( random() & 0xff );
  return bytes;
}

// The demo's settings, with the photo folder made absolute: the copy runs elsewhere.
QByteArray DemoSettings()
{
  QByteArray bytes = ReadBytes( DemoPath( "orvanta_sync.ini" ) );
  // The equals sign is part of the search text, so a path is changed where it begins a value and
  // not in the middle of one. The photo folder case later searches for the absolute form written
  // here.
  bytes.replace( "=photos/jpg", "=" + DemoPath( "photos/jpg" ).toUtf8() );
  return bytes;
}

// Window 1 shows a drawn map: many colours where its map lies, not a blank.
bool Window1Drawn( const QImage &shot )
{
  // A null image means the picture is missing or cannot be decoded, as after a run that ended
  // before saving it.
  if ( shot.isNull() )
    return false;
  // Samples every third pixel of the middle half of the height and of a strip in the left half of
  // the width. In a picture of 1600 by 800 that is x from 100 to 699 and y from 200 to 599, which
  // leaves out the borders and the right half.
  QSet<QRgb> colours;
  for ( int y = shot.height() / 4; y < shot.height() * 3 / 4; y += 3 )
  {
    for ( int x = shot.width() / 16; x < shot.width() * 7 / 16; x += 3 )
      colours.insert( shot.pixel( x, y ) );
  }
  return colours.size() > 40;
}

// One run's set-up: the program's folder and what must come through unchanged.
struct Inputs
{
    ChildProgram program;
    // Path to the bytes the file had when Keep was called; RunCases reads each path again after
    // the run and compares.
    QMap<QString, QByteArray> kept;
    // Starts as the old project alone; a case appends to it or replaces it, and RunCase adds the
    // screenshot option at the end.
    QStringList arguments;
    QString shot; // the picture; its folder holds the home of an unprivileged run
    bool unprivileged = false; // run as nobody: root writes where others may not
    bool folderWritable = true; // for nobody: the program's folder

    QString Path( const QString &name ) const { return program.FilePath( name ); }
    // Takes the snapshot at once, so call it after the file has its final content. A second call
    // for the same path replaces the first snapshot.
    void Keep( const QString &path ) { kept.insert( path, ReadBytes( path ) ); }
    void Settings( const QByteArray &bytes ) { WriteBytes( Path( "orvanta_sync.ini" ), bytes ); }
};

// The tests fill this by position, so a new field belongs at the end, with a default. prepare runs
// before the child starts, check after it has ended, while the program's folder and the picture
// folder still exist.
struct Case
{
    const char *name;
    std::function<void( Inputs & )> prepare;
    QStringList expected; //!< texts standard error must hold
    // False skips the look at the picture; it does not demand a blank one.
    bool window1Drawn = true;
    std::function<void( const Inputs & )> check = {};
    int exitCode = 0;
};

// A project of the demo's new survey whose sheet layer is one polygon of many vertices.
QString WriteSheetProject( const QString &folder, int vertices )
{
  QString ring;
  // Runs one step past the last vertex: at i = vertices the remainder is 0 again, so the ring ends
  // on its starting point, -5250.000 -35850.000, and is closed exactly.
  for ( int i = 0; i <= vertices; ++i )
  {
    const double angle = 2 * M_PI * ( i % vertices ) / vertices;
    // An ellipse with half-axes of 150 and 400. With 50000 vertices neighbours lie about 0.02 to
    // 0.05 apart, so three decimals still keep them distinct.
    ring += QStringLiteral( "%1%2 %3" ).arg( i ? ", " : "" ).arg( -5400 + 150 * std::cos( angle ), 0, 'f', 3 ).arg( -35850 + 400 * std::sin( angle ), 0, 'f', 3 );
  }
  QgsVectorLayer layer( QStringLiteral( "Polygon?crs=EPSG:6677&field=図郭番号:string" ), "sheets", "memory" );
  QgsFeature feature( layer.fields() );
  feature.setGeometry( QgsGeometry::fromWkt( QStringLiteral( "Polygon((%1))" ).arg( ring ) ) );
  feature.setAttribute( 0, QStringLiteral( "09LD3511" ) );
  layer.dataProvider()->addFeature( feature );
  WriteVector( &layer, QDir( folder ).filePath( "round.gpkg" ), "GPKG" );
  QString text = QString::fromUtf8( ReadBytes( DemoPath( "new.ttkproject" ) ) );
  // Must come before the general replacement below, which would otherwise turn this source into
  // the demo's own sheet file. The new name does not start with data/, so the next line leaves it
  // alone.
  text.replace( "source=data/sheets.shp", "source=round.gpkg" );
  text.replace( "source=data/", "source=" + DemoPath( "data/" ) );
  const QString project = QDir( folder ).filePath( "round.ttkproject" );
  WriteBytes( project, text.toUtf8() );
  return project;
}

// A folder of shapefiles: whole, cut short, without index; and a project naming them
// and a missing one.
QString WriteDamagedProject( const QString &folder )
{
  QStringList squares;
  // Squares 8 wide on a grid of 10, twenty to a row: number 25 spans x 50 to 58 and y 10 to 18.
  for ( int i = 0; i < 400; ++i )
    squares << QStringLiteral( "Polygon((%1 %2, %3 %2, %3 %4, %1 %4, %1 %2))" ).arg( i % 20 * 10 ).arg( i / 20 * 10 ).arg( i % 20 * 10 + 8 ).arg( i / 20 * 10 + 8 );
  auto layer = MakeLayer( "squares", "Polygon", squares );
  for ( const char *name : { "whole", "cut", "noindex" } )
    WriteVector( layer.get(), QDir( folder ).filePath( QStringLiteral( "%1.shp" ).arg( name ) ), "ESRI Shapefile" );
  QFile cut( QDir( folder ).filePath( "cut.shp" ) );
  // Only the geometry file is shortened. Its .shx still lists all the records, so some of them
  // point past the new end.
  cut.resize( cut.size() / 3 );
  QFile::remove( QDir( folder ).filePath( "noindex.shx" ) );
  const QString project = QDir( folder ).filePath( "damaged.ttkproject" );
  WriteBytes( project, "[project]\nformat=orvanta-project 1\ncrs=EPSG:6677\n\n"
                       "[layer]\nname=whole\nsource=whole.shp\n\n"
                       "[layer]\nname=cut\nsource=cut.shp\n\n"
                       "[layer]\nname=noindex\nsource=noindex.shp\n\n"
                       "[layer]\nname=missing\nsource=nothere.shp\n" );
  return project;
}

// An ordinary case goes straight through ChildProgram::Run. An unprivileged one first sets the
// modes of the folders and the program, gets a home inside the picture folder, runs as the current
// user or, under root, through setpriv, and has the folder's write permission restored at the end.
ChildRun RunCase( Inputs &inputs, const QString &shot )
{
  QStringList arguments = inputs.arguments;
  arguments << "--screenshot" << shot;
  // File modes are left untouched on this path, so folderWritable has no effect unless
  // unprivileged is set too.
  if ( !inputs.unprivileged )
    return inputs.program.Run( arguments, 120000 );
  // an unprivileged run has a home of its own, and the files keep their own modes;
  // root runs the program as nobody, who must reach the folder and the program
  const bool root = geteuid() == 0;
  // The child runs without root's groups, so to files owned by root it counts as "other"; that is
  // why the rights are given to owner and other, and not to the group.
  const QFile::Permissions all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
  const QFile::Permissions folder = root ? all : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
  // Both write bits go: the owner's matters when the tests run as an ordinary user, the other's
  // when root starts the child as nobody. Without write permission on the folder no file can be
  // created, renamed or removed in it, though files there keep their own modes.
  const QFile::Permissions noWrite = QFile::WriteOwner | QFile::WriteOther;
  QFile::setPermissions( inputs.program.Folder(), inputs.folderWritable ? folder : folder & ~noWrite );
  // Adds to the modes the program already has instead of replacing them, so its owner's rights
  // stay.
  QFile::setPermissions( inputs.program.Program(), QFile::permissions( inputs.program.Program() ) | QFile::ReadOther | QFile::ExeOther );
  // RunCases has already made this folder beside the picture; setting permissions does not create
  // it.
  const QString home = QFileInfo( shot ).path() + QStringLiteral( "/home" );
  // QTemporaryDir makes its folder for the owner alone, and the child must be able to save its
  // picture there.
  QFile::setPermissions( QFileInfo( shot ).path(), folder );
  QFile::setPermissions( home, folder );
  QProcessEnvironment environment;
  // With these three variables the per-user files of the run land in the temporary home, where the
  // read-only folder case looks for them, and not in the home of whoever runs the tests.
  environment.insert( "HOME", home );
  environment.insert( "XDG_CONFIG_HOME", home + QStringLiteral( "/.config" ) );
  environment.insert( "XDG_RUNTIME_DIR", home );
  ChildRun run;
  if ( !root )
    run = inputs.program.Run( arguments, 120000, environment );
  else
  {
    QProcess child;
    child.setProcessEnvironment( ChildProgram::Environment( environment ) );
    // setpriv changes the user and then becomes the program in the same process, so the kill and
    // the exit code below concern the program itself.
    child.start( QStringLiteral( "/usr/bin/setpriv" ), QStringList { "--reuid=65534", "--regid=65534", "--clear-groups", inputs.program.Program() } + arguments );
    run.ended = child.waitForFinished( 120000 );
    // On a timeout the child is killed and waited for, so that its exit status and error output
    // are final when read.
    if ( !run.ended )
    {
      child.kill();
      child.waitForFinished();
    }
    // A crash or a kill gives -1, which matches neither of the exit codes the cases expect, 0 and
    // 1.
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    run.errors = QString::fromLocal8Bit( child.readAllStandardError() );
  }
  // Makes the folder writable again, since an ordinary user could not remove the files in it
  // otherwise.
  QFile::setPermissions( inputs.program.Folder(), folder );
  return run;
}

// Per case: write the demo's settings, let prepare change them, run the child, then compare exit
// code, messages, kept files and picture, and call check last. The checks are EXPECTs, so one
// failure does not hide the others.
void RunCases( const std::vector<Case> &cases )
{
  for ( const Case &c : cases )
  {
    SCOPED_TRACE( c.name );
    // A new set-up for each case, so that changed settings or modes do not reach the next one.
    Inputs inputs;
    inputs.Settings( DemoSettings() );
    inputs.arguments = QStringList { DemoPath( "old.ttkproject" ) };
    // The child opens the demo's data in place, not as copies, so a write to it would spoil later
    // cases as well.
    for ( const char *data : { "data/old.gpkg", "data/new.gpkg", "data/sheets.shp", "data/sheets.dbf" } )
      inputs.Keep( DemoPath( data ) );
    c.prepare( inputs );
    // Lives until the end of the loop body, because check may still read the home folder inside
    // it.
    QTemporaryDir pictures;
    QDir( pictures.path() ).mkpath( "home" );
    const QString shot = pictures.filePath( "shot.png" );
    inputs.shot = shot;
    const ChildRun run = RunCase( inputs, shot );
    EXPECT_TRUE( run.ended ) << "no hang";
    EXPECT_EQ( run.exitCode, c.exitCode ) << run.errors.toStdString();
    EXPECT_LE( run.errors.count( "GDAL:" ), 3 ) << "GDAL's complaints once, not per shape";
    for ( const QString &text : c.expected )
      EXPECT_TRUE( run.errors.contains( text ) ) << "missing: " << text.toStdString() << "\n" << run.errors.toStdString();
    for ( auto it = inputs.kept.constBegin(); it != inputs.kept.constEnd(); ++it )
      EXPECT_TRUE( ReadBytes( it.key() ) == it.value() ) << it.key().toStdString() << " changed";
    if ( c.window1Drawn )
    {
      EXPECT_TRUE( Window1Drawn( QImage( shot ) ) ) << "window 1 keeps its map";
    }
    if ( c.check )
      c.check( inputs );
  }
}
} // namespace

// The bad project is appended after the old one, so it is the second argument, and window 1 must
// still draw the first.
TEST( BadInput, Projects )
{
  RunCases( {
    { "a project path that does not exist", []( Inputs &in ) { in.arguments << "/nothere/new.ttkproject"; },
      { "warning: プロジェクトファイルが見つかりません: /nothere/new.ttkproject" } },
    { "random bytes as a project",
      []( Inputs &in ) {
        WriteBytes( in.Path( "junk.ttkproject" ), RandomBytes( 64 * 1024, 1 ) );
        in.Keep( in.Path( "junk.ttkproject" ) );
        in.arguments << in.Path( "junk.ttkproject" );
      },
      { "error: プロジェクトファイルの形式が正しくありません", "1 行目: " } },
    { "a missing layer, a truncated shapefile, one without its index",
      []( Inputs &in ) {
        in.arguments << WriteDamagedProject( in.program.Folder() );
        // The snapshot is taken after the damage, so a program that repaired cut.shp in place
        // would fail the case.
        for ( const char *name : { "cut.shp", "cut.dbf", "noindex.shp", "whole.shp", "damaged.ttkproject" } )
          in.Keep( in.Path( name ) );
      },
      { "warning: 次のレイヤーは読み込めないか、壊れています:", "cut: cut.shp が途中で切れています", "noindex: 索引ファイル noindex.shx がないため開けません", "missing: ファイルがありません" } },
    { "a sheet polygon of 50 000 vertices",
      []( Inputs &in ) {
        // No message is expected; the case asks that the run ends in time and that window 1 is
        // drawn.
        in.arguments << WriteSheetProject( in.program.Folder(), 50000 );
        in.Keep( in.Path( "round.gpkg" ) );
      },
      {} },
  } );
}

TEST( BadInput, SettingsFiles )
{
  const QString settings = QStringLiteral( "orvanta_sync.ini" );
  // the lines a user wrote stay as they are, whatever the program makes of them
  const auto keepsLines = []( const QList<QByteArray> &lines ) {
    // Holds a copy of the lines: the list passed in is a temporary that is gone by the time
    // RunCases calls the check.
    return [lines]( const Inputs &in ) {
      const QByteArray after = ReadBytes( in.Path( "orvanta_sync.ini" ) );
      for ( const QByteArray &line : lines )
        EXPECT_TRUE( after.contains( line ) ) << line.left( 80 ).toStdString();
    };
  };
  // The byte 0xff occurs nowhere in valid UTF-8, so this line cannot be decoded and encoded again
  // without loss; it has to be carried over as bytes.
  const QByteArray badByteLine = QByteArray( "ウィンドウ２のタイトルカスタムテキスト=新" ) + char( 0xff ) + "測量";
  const QByteArray hugeLine = "ウィンドウ１のタイトルカスタムテキスト=" + QByteArray( 10 * 1024 * 1024, 'x' );
  const QByteArray odd = "フォーム幅=-500\nフォーム高=abc\nスコープサイズ=-99999\n2次元ズームイン率=abc\nビューイングボタンサイズ=7\n";
  RunCases( {
    { "a settings file of binary junk",
      [&]( Inputs &in ) { in.Settings( RandomBytes( 20000, 2 ) ); },
      {},
      true,
      []( const Inputs &in ) { EXPECT_TRUE( ReadBytes( in.Path( "orvanta_sync.ini" ) ).startsWith( RandomBytes( 20000, 2 ) ) ) << "the junk is kept"; } },
    { "a settings file with one bad byte",
      [&]( Inputs &in ) { in.Settings( DemoSettings().replace( "ウィンドウ２のタイトルカスタムテキスト=新測量", badByteLine ) ); },
      {},
      true,
      keepsLines( { badByteLine, "ウィンドウ１のタイトルカスタムテキスト=旧測量" } ) },
    { "a settings value of 10 MB",
      [&]( Inputs &in ) { in.Settings( DemoSettings().replace( "ウィンドウ１のタイトルカスタムテキスト=旧測量", hugeLine ) ); },
      {},
      true,
      keepsLines( { hugeLine + "\n" } ) },
    // the text a user wrote stays; sizes the program measures are written anew
    { "negative and non-numeric settings",
      [&]( Inputs &in ) {
        // The odd lines go in directly behind the section header, ahead of the demo's own lines;
        // the panel width is changed where it stands.
        in.Settings( DemoSettings().replace( "[作業環境]\n", "[作業環境]\n" + odd ).replace( "レイヤーレジェンドパネル１の幅=230", "レイヤーレジェンドパネル１の幅=-30" ) );
      },
      {},
      true,
      [&]( const Inputs &in ) {
        keepsLines( { "スコープサイズ=-99999", "2次元ズームイン率=abc" } )( in );
        // The defaults below are values that fail the comparison, 0 against more than 300 and -1
        // against at least 0, so a key that is absent fails like a bad one.
        const PrivateProfile after( in.Path( "orvanta_sync.ini" ) );
        EXPECT_GT( after.ReadInteger( "作業環境", "フォーム幅", 0 ), 300 );
        EXPECT_GT( after.ReadInteger( "作業環境", "フォーム高", 0 ), 200 );
        EXPECT_GE( after.ReadInteger( "作業環境", "レイヤーレジェンドパネル１の幅", -1 ), 0 );
      } },
    { "a read-only settings file",
      [&]( Inputs &in ) {
        // Needed because root may write a file whatever its mode says.
        in.unprivileged = true;
        QFile::setPermissions( in.Path( settings ), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther );
        // The folder stays writable, so the file could still be replaced by renaming another over
        // it; the snapshot demands that this does not happen either.
        in.Keep( in.Path( settings ) );
      },
      // the reason in Japanese too, not the C library's English
      { "設定ファイルに書き込めません", "アクセスが許可されていません" } },
    // an installed program keeps them per user, starting from the ones beside it
    { "a settings file in a read-only folder",
      [&]( Inputs &in ) {
        in.unprivileged = true;
        in.folderWritable = false;
        // The file beside the program must stay as it is; what the run saves has to go to the home
        // folder.
        in.Keep( in.Path( settings ) );
      },
      {},
      true,
      []( const Inputs &in ) {
        // The first part of this path is the XDG_CONFIG_HOME that RunCase sets.
        const PrivateProfile perUser( QFileInfo( in.shot ).path() + QStringLiteral( "/home/.config/orvanta-sync/orvanta_sync.ini" ) );
        // The title can only match if the new file took over the demo's settings, as the default
        // given here is empty.
        EXPECT_EQ( perUser.ReadString( "作業環境", "ウィンドウ１のタイトルカスタムテキスト", "" ), QStringLiteral( "旧測量" ) );
        EXPECT_GT( perUser.ReadInteger( "作業環境", "フォーム幅", 0 ), 300 ) << "and saved there";
      } },
  } );
}

// The options act as a person's steps in the order given: open the dialog from window 1, fill in a
// field, press start. A case that puts --set ahead of the opening click would name a field of a
// dialog not yet open.
TEST( BadInput, DialogsAndFiles )
{
  const QStringList both { DemoPath( "old.ttkproject" ), DemoPath( "new.ttkproject" ) };
  const QString demoTemplate = DemoPath( "template_a4_landscape.qpt" );
  RunCases( {
    { "a search keyword with quotes and SQL words",
      [&]( Inputs &in ) {
        in.arguments = both;
        // The message must show every quote doubled, 1' OR '1' becoming 1'' OR ''1'', which proves
        // the keyword stayed one text value. The keyword has equals signs of its own, so the
        // option has to be split at the first one.
        in.arguments << "--click" << "frmChildGIS1/bbtnSearch" << "--set" << "editTargetKeyword1=1' OR '1'='1'; DROP TABLE buildings; --" << "--click" << "bbtnStart";
      },
      { "warning: （条件：名称='1'' OR ''1''=''1''; DROP TABLE buildings; --'）は見つかりませんでした" } },
    { "a print template that is not one",
      [&]( Inputs &in ) {
        // Well-formed XML on purpose: the parser accepts it, so the refusal has to come from
        // looking at the content.
        WriteBytes( in.Path( "bad.qpt" ), "<html><body>not a layout</body></html>\n" );
        in.Keep( in.Path( "bad.qpt" ) );
        in.arguments = both;
        in.arguments << "--click" << "frmChildGIS1/bbtnPrint" << "--set" << "editTemplateFname=" + in.Path( "bad.qpt" ) << "--click" << "bbtnStart";
      },
      { "は QGIS の印刷レイアウトのテンプレート (.qpt) ではありません" } },
    { "a print template without a map",
      [&]( Inputs &in ) {
        QDomDocument layout;
        QFile source( demoTemplate );
        ASSERT_TRUE( source.open( QIODevice::ReadOnly ) && layout.setContent( &source ) );
        const QDomNodeList items = layout.elementsByTagName( "LayoutItem" );
        // Goes backwards because the list follows the document: removing an item moves the later
        // ones down, and those have been dealt with already.
        for ( int i = items.size() - 1; i >= 0; --i )
        {
          if ( items.at( i ).toElement().attribute( "type" ) == QLatin1String( "65639" ) ) // a map
            items.at( i ).parentNode().removeChild( items.at( i ) );
        }
        WriteBytes( in.Path( "nomap.qpt" ), layout.toByteArray() );
        in.arguments = both;
        in.arguments << "--click" << "frmChildGIS1/bbtnPrint" << "--set" << "editTemplateFname=" + in.Path( "nomap.qpt" ) << "--click" << "bbtnStart";
      },
      { "に地図アイテム (MAP1) がありません" } },
    { "a print scale 1/0",
      [&]( Inputs &in ) {
        in.arguments = both;
        in.arguments << "--click" << "frmChildGIS1/bbtnPrint" << "--set" << "editTemplateFname=" + demoTemplate << "--set" << "cmbScale=1/0" << "--click" << "bbtnStart";
      },
      { "縮尺「1/0」の分母が 0 です" } },
    { "a photo folder that does not exist",
      [&]( Inputs &in ) {
        // the whole town in a small offscreen window lies beyond 1:10000, where no photo is
        // looked for
        in.Settings( DemoSettings().replace( "航空写真自動表示２：フォルダ名=" + DemoPath( "photos/jpg" ).toUtf8(), "航空写真自動表示２：フォルダ名=/nothere/jpg" ) +
                     "航空写真自動表示２：縮尺=50000\r\n" );
        // No click follows: showing the two projects has to be enough to bring up the warning.
        in.arguments = both;
      },
      { "warning: 航空写真のフォルダが見つかりません: /nothere/jpg" } },
  } );
}

// The login guards everyone: also a user who may not write the program's folder, and a
// database nobody can read lets nobody in.
TEST( BadInput, UserDatabases )
{
  const QStringList login { "--set", "editUsername=taro", "--set", "maskeditPassword=secret", "--click", "bbtnOK" };
  const auto addUser = []( Inputs &in ) { AddUser( in.Path( "auth_user.sqlite" ), "taro", "Taro", "secret" ); };
  // Fills the place of check, so that the exit code after it can be given by position.
  const auto nothing = []( const Inputs & ) {};
  RunCases( {
    { "a user database that is a text file",
      [&]( Inputs &in ) {
        WriteBytes( in.Path( "auth_user.sqlite" ), "taro,secret\n" );
        in.Keep( in.Path( "auth_user.sqlite" ) );
        in.arguments << login;
      },
      { "error: ユーザーデータベース「", "auth_user.sqlite」を読み込めません" },
      false, nothing, 1 },
    { "a user database beside a folder the user cannot write, no login given",
      [&]( Inputs &in ) {
        // The database is written while the folder is still writable; RunCase takes the permission
        // away later, just before the start.
        addUser( in );
        in.unprivileged = true;
        in.folderWritable = false;
      },
      {},
      false },
    { "a user database beside a folder the user cannot write, logged in",
      [&]( Inputs &in ) {
        addUser( in );
        in.unprivileged = true;
        in.folderWritable = false;
        // The same set-up as the case before plus the login, and here window 1 must show its map.
        in.arguments << login;
      },
      {} },
    { "a user database the user may not read",
      [&]( Inputs &in ) {
        addUser( in );
        // No rights for anyone, the owner included; root would read the file all the same, hence
        // the unprivileged run.
        QFile::setPermissions( in.Path( "auth_user.sqlite" ), QFile::Permissions() );
        in.unprivileged = true;
        in.folderWritable = false;
        in.arguments << login;
      },
      { "error: ユーザーデータベース「", "auth_user.sqlite」を読み込めません" },
      false, nothing, 1 },
  } );
}

TEST( BadInput, AnUpdateServerThatNeverAnswers )
{
  // it takes the connection and says nothing
  QTcpServer silent;
  // No port is given, so the system picks a free one, and the address below asks the server for
  // it.
  ASSERT_TRUE( silent.listen( QHostAddress::LocalHost ) );
  QList<QTcpSocket *> held;
  // Accepted sockets belong to the server and stay open until the test ends, so the child sees
  // neither an answer nor a closed connection.
  QObject::connect( &silent, &QTcpServer::newConnection, [&] { held << silent.nextPendingConnection(); } );
  Inputs inputs;
  inputs.Settings( DemoSettings() );
  inputs.Keep( inputs.Path( "orvanta_sync.ini" ) );
  inputs.program.SetUpdateAddress( QStringLiteral( "http://127.0.0.1:%1/package.zip" ).arg( silent.serverPort() ) );
  WriteBytes( inputs.Path( "_Updater" ), QByteArray() );
  QProcess child;
  child.setProcessEnvironment( ChildProgram::Environment() );
  QTemporaryDir pictures;
  child.start( inputs.program.Program(), { DemoPath( "old.ttkproject" ), "--screenshot", pictures.filePath( "shot.png" ) } );
  QElapsedTimer clock;
  clock.start();
  // The wait has to run the event loop: newConnection arrives through it, and a blocking
  // waitForFinished would leave the held list empty.
  while ( child.state() != QProcess::NotRunning && clock.elapsed() < 90000 )
    QTest::qWait( 20 );
  ASSERT_EQ( child.state(), QProcess::NotRunning ) << "the program ends while the server still says nothing";
  EXPECT_EQ( child.exitCode(), 0 );
  // Without this the test would also pass for a program that had not contacted the server at all.
  EXPECT_FALSE( held.isEmpty() ) << "the program asked";
  EXPECT_TRUE( Window1Drawn( QImage( pictures.filePath( "shot.png" ) ) ) );
}

TEST( BadInput, TheProgramStartedTwiceAtOnceOnOneFolder )
{
  // One set-up for both children, so they load and save the same settings file.
  Inputs inputs;
  inputs.Settings( DemoSettings() );
  QTemporaryDir pictures;
  QProcess first, second;
  // Both are started before either is waited for, so that their runs overlap; each has a picture
  // of its own.
  for ( QProcess *child : { &first, &second } )
  {
    child->setProcessEnvironment( ChildProgram::Environment() );
    child->start( inputs.program.Program(), { DemoPath( "old.ttkproject" ), DemoPath( "new.ttkproject" ), "--screenshot", pictures.filePath( child == &first ? "1.png" : "2.png" ) } );
  }
  for ( QProcess *child : { &first, &second } )
  {
    ASSERT_TRUE( child->waitForFinished( 120000 ) );
    EXPECT_EQ( child->exitCode(), 0 ) << child->readAllStandardError().constData();
  }
  // the settings are the one or the other run's, whole: every key of the demo still read
  const PrivateProfile after( inputs.Path( "orvanta_sync.ini" ) );
  // Neither run is given a reason to change the title or the photo folder, so both must read the
  // same whichever child saved last.
  EXPECT_EQ( after.ReadString( "作業環境", "ウィンドウ１のタイトルカスタムテキスト", "" ), QStringLiteral( "旧測量" ) );
  EXPECT_EQ( after.ReadString( "作業環境", "航空写真自動表示２：フォルダ名", "" ), DemoPath( "photos/jpg" ) );
  EXPECT_GT( after.ReadInteger( "作業環境", "フォーム幅", 0 ), 300 );
  // The pattern also matches names with something after .ini, such as a temporary copy, and the
  // list must hold exactly the one file.
  EXPECT_EQ( QDir( inputs.program.Folder() ).entryList( { "*.ini*" }, QDir::Files ), QStringList { "orvanta_sync.ini" } ) << "no half-written copy left";
}
