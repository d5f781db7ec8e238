// Aerial photos by map sheet in the map windows, on the demo's sheets and photos.

#include "kit/map_legend.h"
#include "kit/map_viewer.h"
#include "mapwin/map_window.h"
#include "mapwin/photo_display.h"
#include "mapwin/shared_state.h"
#include "photos/photo_layers.h"
#include "photos/sheet_lookup.h"
#include "settings/settings_dialog.h"
#include "support/program_fixture.h"
#include "support/qt_printers.h"
#include "widgets/forms.h"
#include "widgets/status_panels.h"

#include <gtest/gtest.h>

#include <qgsdataprovider.h>

#include <vector>

#include <memory>

#include <QSignalSpy>

#include <qgsmapcanvas.h>
#include <qgsmaprenderersequentialjob.h>
#include <qgsrasterlayer.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

namespace
{
// Both demo surveys; the photo options of both windows point at the demo's sheets and
// JPG photos, with the display on view changes off unless a test turns it on.
struct PhotoProgram : ProgramFixture
{
    //! viewScale: the automatic display's limit; the whole demo in the small windows of
    //! a test lies just beyond 1:10000.
    explicit PhotoProgram( bool byView = false, const QString &second = DemoPath( "new.ttkproject" ), const char *viewScale = "10000" )
    {
      QByteArray ini = "[作業環境]\r\n";
      for ( const char *n : { "１", "２" } )
      {
        ini += QByteArray( "航空写真自動表示" ) + n + "：レイヤー名=図郭\r\n";
        ini += QByteArray( "航空写真自動表示" ) + n + "：フィールド名=図郭番号\r\n";
        ini += QByteArray( "航空写真自動表示" ) + n + "：フォルダ名=" + DemoPath( "photos/jpg" ).toUtf8() + "\r\n";
        ini += QByteArray( "航空写真自動表示" ) + n + "：縮尺（個別）=5000\r\n";
        ini += QByteArray( "航空写真自動表示" ) + n + "：縮尺=" + viewScale + "\r\n";
        ini += QByteArray( "航空写真自動表示" ) + n + "：ビュー範囲が変更されると自動表示を実行=" + ( byView ? "1" : "0" ) + "\r\n";
      }
      WriteSettings( ini );
      Start( { DemoPath( "old.ttkproject" ), second } );
    }
};

TfrmSettings *Settings()
{
  return Forms().settings;
}

void SetText( const char *name, const QString &text )
{
  if ( auto *combo = Settings()->Control<QComboBox>( name ) )
    combo->setEditText( text );
  else
    Settings()->Control<QLineEdit>( name )->setText( text );
}

MapViewer *Viewer( int n )
{
  return Forms().Map( n )->Viewer();
}

QStringList PhotoNames( int n, PhotoKind kind = PhotoKind::Jpg )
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

QString Status()
{
  return Forms().mainStatusBar->PanelText( 1 );
}

void Activate( int n )
{
  Forms().mainFrame->findChild<QMdiArea *>()->setActiveSubWindow( qobject_cast<QMdiSubWindow *>( Forms().Map( n )->parentWidget() ) );
}

// Sheet 09LD3522, the middle one of the demo's nine: -5600..-5200 by -36000..-35700.
const QgsPointXY kMiddle( -5400, -35850 );
const QgsPointXY kEast( -5000, -35850 ); // sheet 09LD3523

void ShowAt( int n, const QgsPointXY &centre, const QString &scale )
{
  Viewer( n )->SetCenter( centre );
  Viewer( n )->SetScaleAsText( scale );
  WaitUntilDrawn();
}

//! What window n's map shows now.
QImage MapImage( int n )
{
  return Viewer( n )->Canvas()->viewport()->grab().toImage().convertToFormat( QImage::Format_RGB32 );
}

//! The share of pixels (0 to 1) where a colour channel differs by more than 8.
double DifferingShare( const QImage &a, const QImage &b )
{
  if ( a.size() != b.size() || a.isNull() )
    return 1;
  int differing = 0;
  for ( int y = 0; y < a.height(); ++y )
  {
    for ( int x = 0; x < a.width(); ++x )
    {
      const QRgb p = a.pixel( x, y );
      const QRgb q = b.pixel( x, y );
      if ( std::abs( qRed( p ) - qRed( q ) ) > 8 || std::abs( qGreen( p ) - qGreen( q ) ) > 8 || std::abs( qBlue( p ) - qBlue( q ) ) > 8 )
        ++differing;
    }
  }
  return static_cast<double>( differing ) / ( a.width() * a.height() );
}
} // namespace

TEST( Photos, AClickShowsTheSheetsPhotoOnlyWhenLargerThanTheLimit )
{
  PhotoProgram program;
  MapWindow *window = program.Window( 1 );
  window->W1Click();
  EXPECT_EQ( Status(), "航空写真を表示する箇所をクリックしてください" );
  const QPoint centre = Viewer( 1 )->Canvas()->viewport()->rect().center();

  // exactly at 1:limit: the message quoting the limit as typed, no photo
  ShowAt( 1, kMiddle, "1:5000" );
  QTest::mouseClick( Viewer( 1 )->Canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, centre );
  EXPECT_EQ( program.Dialogs().Texts(), QStringList { "ビューウィンドウを\r  5000分の1\rよりも拡大したときに表示できます" } );
  EXPECT_TRUE( PhotoNames( 1 ).isEmpty() );
  EXPECT_EQ( Status(), "表示なし: 5000分の1よりも拡大したときに表示できます" );

  // any larger scale shows it, beneath every other layer and out of the legend
  program.Dialogs().messages.clear();
  ShowAt( 1, kMiddle, "1:4999" );
  QTest::mouseClick( Viewer( 1 )->Canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, centre );
  EXPECT_TRUE( program.Dialogs().messages.isEmpty() );
  EXPECT_EQ( PhotoNames( 1 ), QStringList { "09LD3522" } );
  EXPECT_TRUE( IsPhotoLayer( PhotoKind::Jpg, Viewer( 1 )->Items().first() ) );
  QApplication::processEvents(); // the legend lists what it lists
  EXPECT_FALSE( window->GIS_ControlLegendLayer->ListedNames().contains( "09LD3522" ) );

  // outside every sheet: the message, and the status says why nothing shows
  ShowAt( 1, QgsPointXY( -9000, -39000 ), "1:2500" );
  QTest::mouseClick( Viewer( 1 )->Canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, centre );
  EXPECT_EQ( program.Dialogs().Texts(), QStringList { "その指定した場所では図郭番号を取得できませんでした" } );
  EXPECT_EQ( Status(), "表示なし: クリックした場所に図郭がありません" );

  // a right click, or a click in pan mode, is no photo click
  program.Dialogs().messages.clear();
  QTest::mouseClick( Viewer( 1 )->Canvas()->viewport(), Qt::RightButton, Qt::NoModifier, centre );
  EXPECT_TRUE( program.Dialogs().messages.isEmpty() );
}

TEST( Photos, KindsAndTheDisplayForTheView )
{
  PhotoProgram program;
  MapWindow *window = program.Window( 1 );
  // the display by view passes at equality with its limit
  ShowAt( 1, kMiddle, "1:10000" );
  ShowPhotosForView( 1, Viewer( 1 ), 1 );
  const QStringList inView = PhotoNames( 1 );
  EXPECT_FALSE( inView.isEmpty() );
  EXPECT_TRUE( inView.contains( "09LD3522" ) );

  // "jpg" counts as "JPG"; "PNG" is silent on click and reported by view
  SetText( "cmbAutoRasterFileExt1", "jpg" );
  ShowPhotosForView( 1, Viewer( 1 ), 0 );
  EXPECT_TRUE( PhotoNames( 1 ).isEmpty() ) << "the lower-case kind clears the JPG photos";
  SetText( "cmbAutoRasterFileExt1", "PNG" );
  window->W1Click();
  ShowAt( 1, kMiddle, "1:2500" );
  ShowPhotoAtPoint( 1, Viewer( 1 ), Viewer( 1 )->Canvas()->viewport()->rect().center() );
  EXPECT_TRUE( program.Dialogs().messages.isEmpty() );
  window->PopupMenuGISView->findChild<QAction *>( "A1" )->trigger();
  EXPECT_EQ( program.Dialogs().Texts(), QStringList { "指定拡張子(PNG)には対応していません" } );

  // "航空写真をクリア(&D)" takes every photo of the kind, the project's own too, and
  // leaves the other kind
  SetText( "cmbAutoRasterFileExt1", "JPG" );
  Viewer( 1 )->Add( std::make_unique<QgsRasterLayer>( DemoPath( "photos/jpg/09LD3511.jpg" ), "持込写真" ) );
  Viewer( 1 )->Add( std::make_unique<QgsRasterLayer>( DemoPath( "photos/tif/09LD3512.tif" ), "TIF写真" ) );
  window->PopupMenuGISView->findChild<QAction *>( "C1" )->trigger();
  EXPECT_TRUE( PhotoNames( 1 ).isEmpty() );
  EXPECT_EQ( PhotoNames( 1, PhotoKind::Tif ), QStringList { "TIF写真" } );

  // an empty sheet-layer name: the view display clears
  ShowPhotosForView( 1, Viewer( 1 ), 1 );
  ASSERT_FALSE( PhotoNames( 1 ).isEmpty() );
  SetText( "editAutoRasterLayer1", "" );
  window->PopupMenuGISView->findChild<QAction *>( "A1" )->trigger();
  EXPECT_TRUE( PhotoNames( 1 ).isEmpty() );
  EXPECT_EQ( Status(), "表示なし: 図郭線レイヤーが設定されていません" );
}

TEST( Photos, ShowingPhotosReadsNoLayerAgain )
{
  PhotoProgram program;
  ShowAt( 1, kMiddle, "1:10000" );
  // every layer opened again at each view would cost more than the photos themselves
  QList<QgsMapLayer *> map = Viewer( 1 )->Items();
  std::vector<std::unique_ptr<QSignalSpy>> reloads;
  for ( QgsMapLayer *layer : map )
  {
    if ( layer->dataProvider() )
      reloads.push_back( std::make_unique<QSignalSpy>( layer->dataProvider(), &QgsDataProvider::dataChanged ) );
  }
  ASSERT_FALSE( reloads.empty() );
  ShowPhotosForView( 1, Viewer( 1 ), 1 );
  ASSERT_FALSE( PhotoNames( 1 ).isEmpty() );
  for ( const auto &spy : reloads )
    EXPECT_EQ( spy->count(), 0 );
}

TEST( Photos, PanningRefreshesThePhotosOfBothWindows )
{
  PhotoProgram program;
  Activate( 1 );
  Settings()->Control<QCheckBox>( "ckRasterAutoDisplayByViewExtent2" )->setChecked( true );
  Settings()->Control<QCheckBox>( "ckClearAutoRaster2" )->setChecked( true );
  // window 1 moves; window 2 follows and lays the photos of its view beneath its map
  ShowAt( 1, kMiddle, "1:1000" );
  EXPECT_TRUE( PhotoNames( 1 ).isEmpty() ) << "window 1's option is off";
  EXPECT_EQ( PhotoNames( 2 ), QStringList { "09LD3522" } );
  // with clear first the photos of the new view replace the old
  ShowAt( 1, kEast, "1:1000" );
  EXPECT_EQ( PhotoNames( 2 ), QStringList { "09LD3523" } );
  // without it they are kept
  Settings()->Control<QCheckBox>( "ckClearAutoRaster2" )->setChecked( false );
  ShowAt( 1, kMiddle, "1:1000" );
  EXPECT_EQ( PhotoNames( 2 ), ( QStringList { "09LD3522", "09LD3523" } ) );
  // zoomed out beyond the limit nothing changes
  ShowAt( 1, kMiddle, "1:20000" );
  EXPECT_EQ( PhotoNames( 2 ), ( QStringList { "09LD3522", "09LD3523" } ) );
  EXPECT_TRUE( program.Dialogs().messages.isEmpty() ) << program.Dialogs().Texts().join( "\n" ).toStdString();
}

TEST( Photos, ThePhotoLinesUpWithItsSheet )
{
  PhotoProgram program;
  // sheet 09LD3511, the town's north-west corner: nothing lies north or west of it
  ShowAt( 1, QgsPointXY( -6000, -35400 ), "1:2000" );
  ShowPhotosForView( 1, Viewer( 1 ), 1 );
  QgsMapLayer *photo = nullptr;
  for ( QgsMapLayer *layer : Viewer( 1 )->Items() )
  {
    if ( layer->name() == QLatin1String( "09LD3511" ) )
      photo = layer;
  }
  ASSERT_NE( photo, nullptr );
  QgsMapSettings settings = Viewer( 1 )->Canvas()->mapSettings();
  settings.setLayers( { photo } );
  settings.setBackgroundColor( Qt::white );
  QgsMapRendererSequentialJob job( settings );
  job.start();
  job.waitForFinished();
  const QImage image = job.renderedImage();
  const QPoint corner = settings.mapToPixel().transform( QgsPointXY( -6000, -35400 ) ).toQPointF().toPoint();
  ASSERT_TRUE( QRect( 3, 3, image.width() - 6, image.height() - 6 ).contains( corner ) );
  // two pixels inside the corner the photo shows, two pixels outside the paper does
  for ( int along = 2; along < 40; along += 6 )
  {
    EXPECT_NE( image.pixel( corner + QPoint( 2, along ) ), qRgb( 255, 255, 255 ) ) << along;
    EXPECT_NE( image.pixel( corner + QPoint( along, 2 ) ), qRgb( 255, 255, 255 ) ) << along;
    EXPECT_EQ( image.pixel( corner + QPoint( -2, along ) ), qRgb( 255, 255, 255 ) ) << along;
    EXPECT_EQ( image.pixel( corner + QPoint( along, -2 ) ), qRgb( 255, 255, 255 ) ) << along;
  }
}

TEST( Photos, OpeningAProjectWithTheViewDisplayOnShowsItsPhotos )
{
  // the display runs while the viewer takes its new project
  PhotoProgram program( true, DemoPath( "new.ttkproject" ), "25000" );
  EXPECT_TRUE( program.Dialogs().messages.isEmpty() ) << program.Dialogs().Texts().join( "\n" ).toStdString();
  EXPECT_FALSE( PhotoNames( 1 ).isEmpty() );
  EXPECT_FALSE( PhotoNames( 2 ).isEmpty() ) << Status().toStdString();
}

TEST( Photos, ChangedOptionsShowAtTheSameView )
{
  PhotoProgram program;
  Settings()->Control<QCheckBox>( "ckClearAutoRaster1" )->setChecked( true );
  QAction *display = program.Window( 1 )->PopupMenuGISView->findChild<QAction *>( "A1" );
  const auto displayWith = [display]( const QList<std::pair<const char *, QString>> &options ) {
    for ( const auto &[control, value] : options )
      SetText( control, value );
    display->trigger();
    WaitUntilDrawn();
    return MapImage( 1 );
  };
  const QList<std::pair<const char *, QString>> defaults = { { "editTransparency1", "100" }, { "editPixelRed1", "0" }, { "editPixelZone11", "$FFFFFFFF" } };
  ShowAt( 1, kMiddle, "1:2000" );
  const QImage mapOnly = MapImage( 1 );
  const QImage photo = displayWith( defaults );
  ASSERT_GT( DifferingShare( photo, mapOnly ), 0.2 ) << "the photo fills most of the view";

  struct Case
  {
      const char *control;
      QString value;
      bool hidesPhoto; // else the photo shows in other colours
  };
  const Case cases[] = {
    { "editTransparency1", "0", true },
    { "editPixelRed1", "50", false },
    { "editPixelZone11", "$FF000000", true }, // up to zone 2's white: every colour
  };
  for ( const Case &c : cases )
  {
    const QImage changed = displayWith( { { c.control, c.value } } );
    if ( c.hidesPhoto )
      EXPECT_LT( DifferingShare( changed, mapOnly ), 0.005 ) << c.control;
    else
      EXPECT_GT( DifferingShare( changed, photo ), 0.2 ) << c.control;
    // and back to the first look
    EXPECT_LT( DifferingShare( displayWith( defaults ), photo ), 0.005 ) << c.control;
  }
  EXPECT_TRUE( program.Dialogs().messages.isEmpty() ) << program.Dialogs().Texts().join( "\n" ).toStdString();
}

TEST( Photos, TheStatusSaysHowManyPhotosShowOrWhyNone )
{
  PhotoProgram program;
  MapWindow *window = program.Window( 1 );
  QAction *display = window->PopupMenuGISView->findChild<QAction *>( "A1" );
  QAction *clear = window->PopupMenuGISView->findChild<QAction *>( "C1" );
  const QTemporaryDir root;
  const QDir base( root.path() );
  ASSERT_TRUE( base.mkpath( "empty" ) && base.mkpath( "other" ) );
  QFile note( base.filePath( "empty/readme.txt" ) );
  ASSERT_TRUE( note.open( QIODevice::WriteOnly ) );
  ASSERT_TRUE( QFile::copy( DemoPath( "photos/jpg/09LD3511.jpg" ), base.filePath( "other/09LD3511.jpg" ) ) );
  const QString demo = DemoPath( "photos/jpg" );
  const QString missing = base.filePath( "nowhere" );

  // four sheets meet at this corner; the click falls in 09LD3522
  const QgsPointXY corner( -5200, -35700 );
  const QgsPointXY inMiddleSheet( -5220, -35720 );
  const QgsPointXY outside( -9000, -39000 );
  struct Case
  {
      const char *what;
      QString folder;
      QgsPointXY centre;
      QString scale;
      QString click;
      QString view; // {sheets} and {count}: those of the view
  };
  const Case cases[] = {
    { "shown", demo, corner, "1:1000", "表示完了.", "表示完了. ({count} 枚)" },
    { "no folder set", "", corner, "1:1000", "表示なし: 航空写真のフォルダが設定されていません", "表示なし: 航空写真のフォルダが設定されていません" },
    { "a missing folder", missing, corner, "1:1000", "表示なし: 航空写真のフォルダが見つかりません (" + missing + ")",
      "表示なし: 航空写真のフォルダが見つかりません (" + missing + ")" },
    { "a folder without photos", base.filePath( "empty" ), corner, "1:1000", "表示なし: フォルダ " + base.filePath( "empty" ) + " に JPG の航空写真がありません",
      "表示なし: フォルダ " + base.filePath( "empty" ) + " に JPG の航空写真がありません" },
    { "no photo for the sheet", base.filePath( "other" ), corner, "1:1000", "表示なし: 図郭 09LD3522 の航空写真がありません", "表示なし: 図郭 {sheets} の航空写真がありません" },
    { "outside every sheet", demo, outside, "1:1000", "表示なし: クリックした場所に図郭がありません", "表示なし: 表示範囲に図郭がありません" },
    { "smaller than the limits", demo, corner, "1:20000", "表示なし: 5000分の1よりも拡大したときに表示できます", "表示なし: 10000分の1よりも拡大したときに表示できます" },
  };
  window->W1Click();
  for ( const Case &c : cases )
  {
    SCOPED_TRACE( c.what );
    SetText( "editAutoRasterReadFolder1", c.folder );
    ShowAt( 1, c.centre, c.scale );
    QStringList sheets;
    ASSERT_EQ( CollectSheetNumbersInView( sheets, Viewer( 1 ), "図郭", "図郭番号" ), 0 );
    if ( c.centre == corner && c.scale == "1:1000" )
    {
      ASSERT_EQ( sheets.size(), 4 );
    }
    const QString view = QString( c.view ).replace( "{sheets}", sheets.join( "、" ) ).replace( "{count}", QString::number( sheets.size() ) );

    clear->trigger();
    const QPoint pixel = c.centre == corner ? Viewer( 1 )->MapToScreen( inMiddleSheet ) : Viewer( 1 )->Canvas()->viewport()->rect().center();
    QTest::mouseClick( Viewer( 1 )->Canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, pixel );
    EXPECT_EQ( Status(), c.click );
    EXPECT_EQ( PhotoNames( 1 ).size(), c.click.startsWith( "表示完了." ) ? 1 : 0 );

    clear->trigger();
    display->trigger();
    EXPECT_EQ( Status(), view );
    EXPECT_EQ( PhotoNames( 1 ).size(), view.startsWith( "表示完了." ) ? sheets.size() : 0 );
  }
}

TEST( Photos, TheAutomaticDisplayWithoutASheetLayerKeepsTheStatus )
{
  // on by default: a map without photos set up must not speak up at every move
  PhotoProgram program( true );
  for ( const char *control : { "editAutoRasterLayer1", "editAutoRasterLayer2" } )
    SetText( control, "" );
  Forms().mainStatusBar->SetPanelText( 1, "前のメッセージ" );
  ShowAt( 1, kEast, "1:1000" );
  EXPECT_EQ( Status(), "前のメッセージ" );
  // the menu's display at that view does
  program.Window( 1 )->PopupMenuGISView->findChild<QAction *>( "A1" )->trigger();
  EXPECT_EQ( Status(), "表示なし: 図郭線レイヤーが設定されていません" );
  // set up, each window's automatic display names the window it speaks for
  SetText( "editAutoRasterLayer1", "図郭" );
  ShowAt( 1, kMiddle, "1:2500" );
  EXPECT_TRUE( Status().startsWith( "ウィンドウ1: 表示完了. (" ) ) << Status().toStdString();
}

TEST( Photos, APhotoInAnotherSystemLeavesTheWholeViewOnTheData )
{
  // window 2 in degrees with the plane-metre photos of the demo: with only a world file,
  // a photo takes the map's system and so lies far off the town
  PhotoProgram program( true, DemoPath( "new_geographic.ttkproject" ), "25000" );
  ASSERT_FALSE( PhotoNames( 2 ).isEmpty() );
  for ( int window : { 2, 1 } )
  {
    Activate( window );
    Forms().Map( window )->bbtnFullExtentClick();
    ASSERT_TRUE( WaitUntilDrawn() );
    const QgsRectangle view = Viewer( 2 )->VisibleExtent();
    EXPECT_LT( view.width(), 0.05 ) << window << " " << view.toString().toStdString();
    EXPECT_TRUE( view.contains( QgsPointXY( 139.7737, 35.6769 ) ) ) << window;
  }
}
