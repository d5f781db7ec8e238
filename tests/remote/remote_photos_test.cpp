// Aerial photos from a web server: a real nginx on a loopback port serving the demo's
// photos (JPEG with world files, and its GeoTIFFs made cloud-optimised), shown by
// click and by view in the real forms.

#include "throwaway_web_server.h"

#include "kit/map_viewer.h"
#include "mapwin/map_window.h"
#include "mapwin/photo_display.h"
#include "photos/photo_layers.h"
#include "photos/remote_photos.h"
#include "settings/settings_dialog.h"
#include "support/program_fixture.h"
#include "support/qt_printers.h"
#include "widgets/forms.h"
#include "widgets/status_panels.h"

#include <gtest/gtest.h>

#include <gdal.h>
#include <gdal_utils.h>
#include <qgsmapcanvas.h>
#include <qgsrasterlayer.h>

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTest>

namespace
{
// Sheet 09LD3522, the middle one of the demo's nine, and 09LD3523 east of it.
const QgsPointXY kMiddle( -5400, -35850 );
const QgsPointXY kEast( -5000, -35850 );

// The demo's JPEG photos as they are, and its GeoTIFFs as cloud-optimised GeoTIFFs
// (tiled, with overviews, lossless), under jpg/ and tif/ of the server.
bool FillServer( const ThrowawayWebServer &server, QString *error )
{
  QDir root( server.Root() );
  root.mkpath( "jpg" );
  root.mkpath( "tif" );
  QDir jpg( DemoPath( "photos/jpg" ) );
  for ( const QString &name : jpg.entryList( QDir::Files ) )
  {
    if ( !QFile::copy( jpg.filePath( name ), root.filePath( "jpg/" + name ) ) )
    {
      *error = "cannot copy " + name;
      return false;
    }
  }
  QDir tif( DemoPath( "photos/tif" ) );
  const char *options[] = { "-of", "COG", "-co", "COMPRESS=DEFLATE", "-co", "BLOCKSIZE=256", "-co", "OVERVIEWS=AUTO", nullptr };
  GDALTranslateOptions *translate = GDALTranslateOptionsNew( const_cast<char **>( options ), nullptr );
  for ( const QString &name : tif.entryList( { "*.tif" }, QDir::Files ) )
  {
    GDALDatasetH source = GDALOpen( tif.filePath( name ).toUtf8().constData(), GA_ReadOnly );
    GDALDatasetH written = source ? GDALTranslate( root.filePath( "tif/" + name ).toUtf8().constData(), source, translate, nullptr ) : nullptr;
    if ( written )
      GDALClose( written );
    if ( source )
      GDALClose( source );
    if ( !written )
    {
      *error = "cannot write the COG of " + name;
      GDALTranslateOptionsFree( translate );
      return false;
    }
  }
  GDALTranslateOptionsFree( translate );
  return true;
}

void SetText( const char *name, const QString &text )
{
  if ( auto *combo = Forms().settings->Control<QComboBox>( name ) )
    combo->setEditText( text );
  else
    Forms().settings->Control<QLineEdit>( name )->setText( text );
}

MapViewer *Viewer( int n )
{
  return Forms().Map( n )->Viewer();
}

QStringList PhotoNames( int n, PhotoKind kind )
{
  QStringList names;
  for ( QgsMapLayer *layer : Viewer( n )->Items() )
  {
    if ( IsPhotoLayer( kind, layer ) )
      names << layer->name();
  }
  names.sort();
  return names;
}

QgsRasterLayer *Photo( int n, const QString &name )
{
  for ( QgsMapLayer *layer : Viewer( n )->Items() )
  {
    if ( layer->name() == name )
      return qobject_cast<QgsRasterLayer *>( layer );
  }
  return nullptr;
}

QString Status()
{
  return Forms().mainStatusBar->PanelText( 1 );
}

void ShowAt( int n, const QgsPointXY &centre, const QString &scale )
{
  Viewer( n )->SetCenter( centre );
  Viewer( n )->SetScaleAsText( scale );
  WaitUntilDrawn();
}

// The answers of the server taken, the displays they bring run and drawn.
void WaitForPhotos()
{
  RemotePhotos::Instance().WaitForAnswers();
  QElapsedTimer waited;
  waited.start();
  // the display again comes a moment after the last answer
  while ( waited.elapsed() < 600 )
    QTest::qWait( 50 );
  WaitUntilDrawn();
}

QImage MapImage( int n )
{
  return Viewer( n )->Canvas()->viewport()->grab().toImage().convertToFormat( QImage::Format_RGB32 );
}

// Window 1 takes JPEG photos, window 2 TIF ones, both from folder texts of the test's.
struct PhotoServerProgram : ProgramFixture
{
    ThrowawayWebServer server;

    PhotoServerProgram()
    {
      QString error;
      if ( !ThrowawayWebServer::MissingPrograms().isEmpty() )
        return;
      EXPECT_TRUE( server.Start( &error ) ) << error.toStdString();
      EXPECT_TRUE( FillServer( server, &error ) ) << error.toStdString();
      QByteArray ini = "[作業環境]\r\n";
      for ( const char *n : { "１", "２" } )
      {
        ini += QByteArray( "航空写真自動表示" ) + n + "：レイヤー名=図郭\r\n";
        ini += QByteArray( "航空写真自動表示" ) + n + "：フィールド名=図郭番号\r\n";
        ini += QByteArray( "航空写真自動表示" ) + n + "：縮尺（個別）=5000\r\n";
        ini += QByteArray( "航空写真自動表示" ) + n + "：縮尺=10000\r\n";
        ini += QByteArray( "航空写真自動表示" ) + n + "：ビュー範囲が変更されると自動表示を実行=0\r\n";
      }
      WriteSettings( ini );
      Start( { DemoPath( "old.ttkproject" ), DemoPath( "new.ttkproject" ) } );
      RemotePhotos::Instance().Forget();
    }

    ~PhotoServerProgram() { RemotePhotos::Instance().Forget(); }
};

#define SKIP_WITHOUT_NGINX()                                                                                                                                   \
  if ( !ThrowawayWebServer::MissingPrograms().isEmpty() )                                                                                                      \
  GTEST_SKIP() << "not installed: " << ThrowawayWebServer::MissingPrograms().toStdString()
} // namespace

TEST( RemotePhotos, AddressesAndTheirPaths )
{
  EXPECT_TRUE( IsPhotoAddress( "http://host/photos" ) );
  EXPECT_TRUE( IsPhotoAddress( " HTTPS://host/photos/ " ) );
  EXPECT_FALSE( IsPhotoAddress( "photos/http://" ) );
  EXPECT_FALSE( IsPhotoAddress( "ftp://host/photos" ) );
  EXPECT_FALSE( IsPhotoAddress( "" ) );
  // a sheet number stays one file name under the address: no other folder, no query
  const struct
  {
      const char *address;
      const char *name;
      const char *path;
  } cases[] = {
      { "http://h/p", "09LD3522.jpg", "/vsicurl/http://h/p/09LD3522.jpg" },
      { "http://h/p//", "09LD3522.tif", "/vsicurl/http://h/p/09LD3522.tif" },
      { "http://h/p", "../../etc/x.jpg", "/vsicurl/http://h/p/..%2F..%2Fetc%2Fx.jpg" },
      { "http://h/p", "a?b=1#c.jpg", "/vsicurl/http://h/p/a%3Fb%3D1%23c.jpg" },
      { "http://h/p", "図郭 1.jpg", "/vsicurl/http://h/p/%E5%9B%B3%E9%83%AD%201.jpg" },
  };
  for ( const auto &c : cases )
    EXPECT_EQ( RemotePhotoPath( c.address, QString::fromUtf8( c.name ) ), c.path ) << c.name;
}

TEST( RemotePhotos, ClickAndViewShowTheServersPhotosAsTheLocalOnesDraw )
{
  SKIP_WITHOUT_NGINX();
  PhotoServerProgram program;
  SetText( "editAutoRasterReadFolder1", program.server.Address( "jpg" ) );
  SetText( "editAutoRasterReadFolder2", program.server.Address( "tif/" ) );
  SetText( "cmbAutoRasterFileExt2", "TIF" );

  // a click: the photo is asked for in the background, then shows by itself
  ShowAt( 1, kMiddle, "1:2500" );
  ShowPhotoAtPoint( 1, Viewer( 1 ), Viewer( 1 )->Canvas()->viewport()->rect().center() );
  EXPECT_EQ( Status(), "航空写真を取得中 (1 枚)" );
  WaitForPhotos();
  ASSERT_EQ( PhotoNames( 1, PhotoKind::Jpg ), QStringList{ "09LD3522" } );
  EXPECT_EQ( Photo( 1, "09LD3522" )->source(), "/vsicurl/" + program.server.Address( "jpg/09LD3522.jpg" ) );
  EXPECT_EQ( Status(), "表示完了." );
  EXPECT_TRUE( program.Dialogs().messages.isEmpty() ) << program.Dialogs().Texts().join( "\n" ).toStdString();

  // the view display: every sheet in view that the server has
  QFile::remove( program.server.Root() + "/tif/09LD3523.tif" );
  ShowAt( 2, kMiddle, "1:10000" );
  ShowPhotosForView( 2, Viewer( 2 ), 1 );
  WaitForPhotos();
  const QStringList shown = PhotoNames( 2, PhotoKind::Tif );
  EXPECT_TRUE( shown.contains( "09LD3522" ) );
  EXPECT_FALSE( shown.contains( "09LD3523" ) ) << "not on the server";
  EXPECT_EQ( Status(), QStringLiteral( "表示完了. (%1 枚)" ).arg( shown.size() ) );
  EXPECT_TRUE( program.Dialogs().messages.isEmpty() ) << program.Dialogs().Texts().join( "\n" ).toStdString();
  // a click on the missing sheet says so
  ShowAt( 2, kEast, "1:2500" );
  ShowPhotoAtPoint( 2, Viewer( 2 ), Viewer( 2 )->Canvas()->viewport()->rect().center() );
  WaitForPhotos();
  EXPECT_EQ( Status(), "表示なし: 図郭 09LD3523 の航空写真がありません" );

  // what the server's photos draw is what the same photos draw from a folder
  ShowAt( 2, kMiddle, "1:1000" );
  ShowPhotosForView( 2, Viewer( 2 ), 1 );
  WaitForPhotos();
  ASSERT_TRUE( Photo( 2, "09LD3522" ) );
  const QImage fromServer = MapImage( 2 );
  ShowPhotosForView( 2, Viewer( 2 ), 0 );
  SetText( "editAutoRasterReadFolder2", DemoPath( "photos/tif" ) );
  ShowPhotosForView( 2, Viewer( 2 ), 1 );
  WaitUntilDrawn();
  ASSERT_TRUE( Photo( 2, "09LD3522" ) );
  EXPECT_FALSE( Photo( 2, "09LD3522" )->source().startsWith( "/vsicurl/" ) );
  EXPECT_EQ( MapImage( 2 ), fromServer );
}

TEST( RemotePhotos, AServerThatStopsGivesOneMessageAndTheMapGoesOn )
{
  SKIP_WITHOUT_NGINX();
  PhotoServerProgram program;
  const QString address = program.server.Address( "jpg" );
  SetText( "editAutoRasterReadFolder1", address );
  ShowAt( 1, kMiddle, "1:1000" );
  ShowPhotosForView( 1, Viewer( 1 ), 1 );
  WaitForPhotos();
  ASSERT_EQ( PhotoNames( 1, PhotoKind::Jpg ), QStringList{ "09LD3522" } );

  // the server goes away mid-pan: one message for the address, whatever the number
  // of photos and moves; the map keeps drawing
  program.server.Stop();
  for ( const QgsPointXY &centre : { kEast, QgsPointXY( -5800, -35850 ), QgsPointXY( -5400, -35600 ), kMiddle } )
  {
    ShowAt( 1, centre, "1:1000" );
    ShowPhotosForView( 1, Viewer( 1 ), 1 );
    WaitForPhotos();
  }
  const QStringList messages = program.Dialogs().Texts();
  ASSERT_EQ( messages.size(), 1 ) << messages.join( "\n" ).toStdString();
  EXPECT_TRUE( messages.first().startsWith( "航空写真のサーバーに接続できません: " + address + "\n" ) ) << messages.first().toStdString();
  EXPECT_TRUE( WaitUntilDrawn() );

  // once it is back, photos come again after the pause before asking again
  QString error;
  ASSERT_TRUE( program.server.Start( &error ) ) << error.toStdString();
  RemotePhotos::Instance().SetRetryAfter( 0 );
  ShowAt( 1, kEast, "1:1000" );
  ShowPhotosForView( 1, Viewer( 1 ), 1 );
  WaitForPhotos();
  RemotePhotos::Instance().SetRetryAfter( RemotePhotos::kRetryAfterMs );
  EXPECT_TRUE( PhotoNames( 1, PhotoKind::Jpg ).contains( "09LD3523" ) );
  EXPECT_EQ( program.Dialogs().Texts().size(), 1 );
}
