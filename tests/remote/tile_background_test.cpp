// A tile background (an XYZ layer of a project) read from a real nginx on a loopback
// port: drawn in the window, followed when the other window pans, listed in the legend,
// printed; a server that goes away is said once.

#include "throwaway_web_server.h"

#include "kit/map_legend.h"
#include "kit/map_viewer.h"
#include "mapwin/map_window.h"
#include "mapwin/tile_servers.h"
#include "print/print_dialog.h"
#include "print/template_print.h"
#include "support/program_fixture.h"
#include "support/qt_printers.h"
#include "widgets/forms.h"
#include "widgets/radio_group.h"

#include <gtest/gtest.h>

#include <qgscoordinatetransform.h>
#include <qgslayoutexporter.h>
#include <qgsmapcanvas.h>
#include <qgsprintlayout.h>
#include <qgsproject.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <cmath>

namespace
{
// A flat colour in lossless PNG keeps its exact value when tiles are scaled, so TileShare can
// compare for equality.
const QRgb kTile = qRgb( 30, 160, 210 );
const QgsPointXY kMiddle( -5400, -35850 );

MapViewer *Viewer( int n )
{
  return Forms().Map( n )->Viewer();
}

//! Tiles of one colour over the demo town for zoom levels 12 to 19, as a tile server
//! lays them out: tiles/{z}/{x}/{y}.png.
bool WriteTiles( const QString &root )
{
  // The same image serves for every tile, so these tests can tell that tiles were drawn but not
  // which ones.
  QImage tile( 256, 256, QImage::Format_RGB32 );
  tile.fill( kTile );
  const QgsCoordinateTransform toDegrees( QgsCoordinateReferenceSystem( "EPSG:6677" ), QgsCoordinateReferenceSystem( "EPSG:4326" ), QgsProject::instance() );
  // The town is given in plane metres, while tile numbers are computed from degrees. The bounding
  // box of the transformed rectangle covers it even though its edges turn slightly.
  const QgsRectangle town = toDegrees.transformBoundingBox( QgsRectangle( -6200, -36900, -4600, -34800 ) );
  // The range must agree with zmin and zmax in the source that WriteTileProject builds.
  for ( int z = 12; z <= 19; ++z )
  {
    const double n = std::pow( 2.0, z );
    // Columns count eastward from longitude -180. At zoom 12 there are 4096 of them, so longitude
    // 139.8 gives 319.8 / 360 * 4096 = 3638.6, which is column 3638.
    const auto column = [n]( double lon ) { return static_cast<int>( std::floor( ( lon + 180 ) / 360 * n ) ); };
    const auto row = [n]( double lat )
    {
      // Rows are evenly spaced in Web Mercator, not in latitude, and count southward from the top.
      // At the equator the logarithm is 0, so zoom 12 gives row 4096 / 2 = 2048.
      const double phi = lat * M_PI / 180;
      return static_cast<int>( std::floor( ( 1 - std::log( std::tan( phi ) + 1 / std::cos( phi ) ) / M_PI ) / 2 * n ) );
    };
    for ( int x = column( town.xMinimum() ); x <= column( town.xMaximum() ); ++x )
    {
      const QString folder = QStringLiteral( "%1/tiles/%2/%3" ).arg( root ).arg( z ).arg( x );
      QDir().mkpath( folder );
      // Row numbers grow southward, so the northern edge gives the first row. Both loops include
      // the tile that holds the far edge.
      for ( int y = row( town.yMaximum() ); y <= row( town.yMinimum() ); ++y )
      {
        if ( !tile.save( QStringLiteral( "%1/%2.png" ).arg( folder ).arg( y ) ) )
          return false;
      }
    }
  }
  return true;
}

//! A WMTS capabilities document for the tile folder: the usual web-mercator matrix set,
//! the tiles addressed by a REST template.
bool WriteWmtsCapabilities( const QString &root, const QString &tilesAddress )
{
  QString matrices;
  // Each matrix is named by its zoom number, so {TileMatrix} in the address template leads to the
  // folder of that zoom. Levels below 12 are described too, though WriteTiles makes no files for
  // them.
  for ( int z = 0; z <= 19; ++z )
  {
    const int size = 1 << z;
    // The scale denominator halves with each level: 559082264.03 at zoom 0, 279541132.01 at zoom
    // 1. Fixed notation with six decimals matters, since the default format of arg() would round
    // it to 5.59082e+08.
    matrices += QStringLiteral( "<TileMatrix><ows:Identifier>%1</ows:Identifier><ScaleDenominator>%2</ScaleDenominator>"
                                "<TopLeftCorner>-20037508.3427892 20037508.3427892</TopLeftCorner><TileWidth>256</TileWidth>"
                                "<TileHeight>256</TileHeight><MatrixWidth>%3</MatrixWidth><MatrixHeight>%3</MatrixHeight></TileMatrix>\n" )
                    .arg( z )
                    .arg( 559082264.0287178 / size, 0, 'f', 6 )
                    .arg( size );
  }
  // The tiles address must end in a slash, because the template continues directly with matrix,
  // column and row. That order is the z/x/y layout of WriteTiles, so one set of files serves both
  // kinds of layer.
  const QString document =
      QStringLiteral( "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<Capabilities xmlns=\"http://www.opengis.net/wmts/1.0\" xmlns:ows=\"http://www.opengis.net/ows/1.1\" "
                      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.0.0\">\n"
                      "<ows:ServiceIdentification><ows:Title>town</ows:Title><ows:ServiceType>OGC WMTS</ows:ServiceType>"
                      "<ows:ServiceTypeVersion>1.0.0</ows:ServiceTypeVersion></ows:ServiceIdentification>\n"
                      "<Contents><Layer><ows:Title>town</ows:Title><ows:Identifier>town</ows:Identifier>"
                      "<ows:WGS84BoundingBox><ows:LowerCorner>139.0 35.0</ows:LowerCorner><ows:UpperCorner>141.0 37.0</ows:UpperCorner></ows:WGS84BoundingBox>"
                      "<Style isDefault=\"true\"><ows:Identifier>default</ows:Identifier></Style><Format>image/png</Format>"
                      "<TileMatrixSetLink><TileMatrixSet>GoogleMapsCompatible</TileMatrixSet></TileMatrixSetLink>"
                      "<ResourceURL format=\"image/png\" resourceType=\"tile\" template=\"%1{TileMatrix}/{TileCol}/{TileRow}.png\"/>"
                      "</Layer>\n<TileMatrixSet><ows:Identifier>GoogleMapsCompatible</ows:Identifier>"
                      "<ows:SupportedCRS>urn:ogc:def:crs:EPSG::3857</ows:SupportedCRS>\n%2</TileMatrixSet></Contents></Capabilities>\n" )
          .arg( tilesAddress, matrices );
  QFile file( QDir( root ).filePath( "wmts.xml" ) );
  return file.open( QIODevice::WriteOnly ) && file.write( document.toUtf8() ) > 0;
}

//! The demo's sheets under a tile background from address.
QString WriteTileProject( const QString &folder, const QString &address, const QString &source = QString() )
{
  // A non-empty source is used as it is and address is then ignored; otherwise an XYZ source is
  // built from address. The extent's centre is (-5400, -35850), the same point as kMiddle, and its
  // width is 360 m.
  const QString path = QDir( folder ).filePath( "tiles.ttkproject" );
  QFile file( path );
  file.open( QIODevice::WriteOnly );
  file.write(
      QStringLiteral( "[project]\nformat=orvanta-project 1\ncrs=EPSG:6677\n"
                      "extent=-5580.000,-36300.000,-5220.000,-35400.000\n\n"
                      "[layer]\nname=図郭\nsource=%1\narea_color=#00ffffff\noutline_color=#8b0000\noutline_width=-2\nbasemap=1\n\n"
                      "[layer]\nname=背景地図\nprovider=wms\nsource=%2\n" )
          .arg( DemoPath( "data/sheets.shp" ), source.isEmpty() ? QStringLiteral( "type=xyz&url=%1{z}/{x}/{y}.png&zmin=12&zmax=19" ).arg( address ) : source )
          .toUtf8() );
  return path;
}

// The share of pixels, from 0 to 1, that have exactly the tile colour. The conversion makes each
// pixel one QRgb whatever format came in, and a null image gives 0 instead of a division by zero.
double TileShare( const QImage &image )
{
  const QImage rgb = image.convertToFormat( QImage::Format_RGB32 );
  qint64 hits = 0;
  for ( int y = 0; y < rgb.height(); ++y )
  {
    const auto *line = reinterpret_cast<const QRgb *>( rgb.constScanLine( y ) );
    for ( int x = 0; x < rgb.width(); ++x )
      hits += qRed( line[x] ) == qRed( kTile ) && qGreen( line[x] ) == qGreen( kTile ) && qBlue( line[x] ) == qBlue( kTile );
  }
  return rgb.isNull() ? 0 : static_cast<double>( hits ) / ( rgb.width() * rgb.height() );
}

// Grabs what the canvas widget shows at this moment, so callers first wait until drawing has
// finished.
double MapTileShare( int n )
{
  return TileShare( Viewer( n )->Canvas()->viewport()->grab().toImage() );
}

// The order in the constructor matters. The server starts first because addresses need its port,
// and tiles and capabilities are in place before the program opens the project that refers to
// them. Window 1 gets a project of its own, so the tests can compare the two.
struct TileServerProgram : ProgramFixture
{
    ThrowawayWebServer server;
    QTemporaryDir projects;

    //! Window 2 over the tiles as an XYZ layer, or through WMTS.
    explicit TileServerProgram( bool wmts = false )
    {
      QString error;
      // The fatal ASSERT macros return from the function, which a constructor does not allow, so a
      // failure here is recorded and the set-up goes on.
      EXPECT_TRUE( server.Start( &error ) ) << error.toStdString();
      EXPECT_TRUE( WriteTiles( server.Root() ) );
      EXPECT_TRUE( WriteWmtsCapabilities( server.Root(), server.Address( "tiles/" ) ) );
      const QString wmtsSource = QStringLiteral( "crs=EPSG:3857&format=image/png&layers=town&styles=default&tileMatrixSet=GoogleMapsCompatible&url=%1" )
                                     .arg( server.Address( "wmts.xml" ) );
      Start( { DemoPath( "old.ttkproject" ), WriteTileProject( projects.path(), server.Address( "tiles/" ), wmts ? wmtsSource : QString() ) } );
    }
};

// GTEST_SKIP returns from the function it stands in, so this belongs in the test body itself,
// ahead of the fixture: TileServerProgram starts nginx without checking that it is installed.
#define SKIP_WITHOUT_NGINX()                                                                                                                                   \
  if ( !ThrowawayWebServer::MissingPrograms().isEmpty() )                                                                                                      \
  GTEST_SKIP() << "not installed: " << ThrowawayWebServer::MissingPrograms().toStdString()
} // namespace

// Errors that say the server cannot be reached or cannot answer count as away. A missing tile or a
// cancelled request is part of ordinary panning and must not bring up a message.
TEST( TileBackgrounds, WhatCountsAsAServerAway )
{
  EXPECT_TRUE( MeansTileServerAway( QNetworkReply::ConnectionRefusedError ) );
  EXPECT_TRUE( MeansTileServerAway( QNetworkReply::TimeoutError ) );
  EXPECT_TRUE( MeansTileServerAway( QNetworkReply::HostNotFoundError ) );
  EXPECT_TRUE( MeansTileServerAway( QNetworkReply::InternalServerError ) );
  EXPECT_TRUE( MeansTileServerAway( QNetworkReply::ServiceUnavailableError ) );
  EXPECT_FALSE( MeansTileServerAway( QNetworkReply::NoError ) );
  EXPECT_FALSE( MeansTileServerAway( QNetworkReply::ContentNotFoundError ) ) << "a tile past the edge of the set";
  EXPECT_FALSE( MeansTileServerAway( QNetworkReply::OperationCanceledError ) ) << "a draw cancelled by a move";
  // The port belongs to the name only when the URL states one.
  EXPECT_EQ( TileServerName( QUrl( "http://127.0.0.1:8080/tiles/1/2/3.png" ) ), "127.0.0.1:8080" );
  EXPECT_EQ( TileServerName( QUrl( "https://tiles.example/a.png" ) ), "tiles.example" );
}

TEST( TileBackgrounds, DrawFollowListAndPrintLikeAnyLayer )
{
  SKIP_WITHOUT_NGINX();
  TileServerProgram program;
  ASSERT_TRUE( WaitUntilDrawn() );
  // The sheets are drawn along with the tiles, so the share need not reach 1; half the view is
  // enough to show the background is there.
  EXPECT_GT( MapTileShare( 2 ), 0.5 );
  EXPECT_EQ( MapTileShare( 1 ), 0.0 );
  // the full view is the town's, not the tile set's world
  const QgsRectangle full = Viewer( 2 )->Extent();
  // The project's extent is centred on x = -5400 and 360 m wide, so the bounds leave room for the
  // window's shape. A view of the whole tile set would be thousands of kilometres wide.
  EXPECT_NEAR( full.center().x(), -5400, 200 );
  EXPECT_LT( full.width(), 2000 );

  // window 1 moves: window 2 follows and draws the tiles of its new place
  Viewer( 1 )->SetCenter( QgsPointXY( -5300, -35500 ) );
  Viewer( 1 )->SetScaleAsText( "1:1000" );
  ASSERT_TRUE( WaitUntilDrawn() );
  EXPECT_NEAR( Viewer( 2 )->Center().x(), -5300, 1 );
  EXPECT_GT( MapTileShare( 2 ), 0.5 );
  // At 1:1000 a pixel of a 96 dpi screen covers about 0.26 m. At this latitude a tile pixel covers
  // about 0.24 m at zoom 19 and 0.49 m at zoom 18, so either level is accepted.
  EXPECT_TRUE( program.server.AccessLog().contains( "/tiles/19/" ) || program.server.AccessLog().contains( "/tiles/18/" ) );

  // the legend lists it as a layer
  bool listed = false;
  for ( MapLegend *legend : Forms().Map( 2 )->findChildren<MapLegend *>() )
    listed = listed || legend->ListedNames().contains( "背景地図" );
  EXPECT_TRUE( listed );

  // the printed page has it on window 2's map
  double printed = -1;
  // The handler renders the page to an image and measures it. The start value of -1 remains if the
  // handler is never called, so the check on the share then fails.
  const PreviewHandler previous = SetPreviewHandler(
      [&]( QgsPrintLayout &layout, QWidget * )
      {
        QgsLayoutExporter exporter( &layout );
        const QImage page = exporter.renderPageToImage( 0, QSize( 1200, 850 ) );
        printed = TileShare( page );
      } );
  Forms().Map( 2 )->Button( "bbtnPrint" )->click();
  Forms().print->editTemplateFname->setText( DemoPath( "template_a4_landscape.qpt" ) );
  Forms().print->cmbScale->setEditText( "1/1000" );
  Forms().print->radiogrpPrintCentroid->Item( 0 )->click();
  // The result is read right after this click, so the test depends on the handler being called
  // before click() returns.
  Forms().print->bbtnStart->click();
  // The handler holds references to locals of this test, so it must be replaced before they go out
  // of scope.
  SetPreviewHandler( previous );
  // The share is taken over the whole page, so anything printed around the map lowers it. At 1200
  // by 850 pixels, 0.1 stands for 102,000 of them.
  EXPECT_GT( printed, 0.1 ) << "the share of the page in the tiles' colour";
  EXPECT_TRUE( program.Dialogs().messages.isEmpty() ) << program.Dialogs().Texts().join( "\n" ).toStdString();
}

TEST( TileBackgrounds, AServerThatStopsGivesOneMessageAndTheMapGoesOn )
{
  SKIP_WITHOUT_NGINX();
  TileServerProgram program;
  ASSERT_TRUE( WaitUntilDrawn() );
  // Tiles must have been drawn while the server ran, or the rest would not show what its loss
  // does.
  ASSERT_GT( MapTileShare( 2 ), 0.5 );

  program.server.Stop();
  // Only window 1 is moved; window 2 follows to places whose tiles it must ask for. The list ends
  // at kMiddle because the last check compares window 2's centre with it.
  for ( const QgsPointXY &centre : { QgsPointXY( -5300, -35500 ), QgsPointXY( -5500, -36100 ), QgsPointXY( -5250, -35900 ), kMiddle } )
  {
    Viewer( 1 )->SetCenter( centre );
    Viewer( 1 )->SetScaleAsText( "1:500" );
    ASSERT_TRUE( WaitUntilDrawn() );
  }
  // Runs the event loop a little longer, so a late second message would still be counted.
  QTest::qWait( 200 );
  const QStringList messages = program.Dialogs().Texts();
  // Fatal on a wrong count, because first() below needs a message to be there.
  ASSERT_EQ( messages.size(), 1 ) << messages.join( "\n" ).toStdString();
  // The port is still known after Stop, which ends the process but does not reset the number.
  EXPECT_TRUE( messages.first().startsWith( QStringLiteral( "背景地図のサーバーに接続できません: 127.0.0.1:%1\n" ).arg( program.server.Port() ) ) )
      << messages.first().toStdString();
  // window 2 still follows window 1
  EXPECT_NEAR( Viewer( 2 )->Center().x(), kMiddle.x(), 1 );
}

TEST( TileBackgrounds, AWmtsLayerDrawsAndFollowsAsTheXyzOne )
{
  SKIP_WITHOUT_NGINX();
  // With true, window 2's layer is described by the capabilities document instead of an XYZ
  // address, over the same tile files.
  TileServerProgram program( true );
  ASSERT_TRUE( WaitUntilDrawn() );
  EXPECT_GT( MapTileShare( 2 ), 0.5 );
  Viewer( 1 )->SetCenter( QgsPointXY( -5300, -35500 ) );
  Viewer( 1 )->SetScaleAsText( "1:1000" );
  ASSERT_TRUE( WaitUntilDrawn() );
  EXPECT_GT( MapTileShare( 2 ), 0.5 );
  // A request for the capabilities document shows that the layer really went through WMTS, since
  // the colour alone would look the same for an XYZ layer.
  EXPECT_TRUE( program.server.AccessLog().contains( "/wmts.xml" ) );
  EXPECT_TRUE( program.Dialogs().messages.isEmpty() ) << program.Dialogs().Texts().join( "\n" ).toStdString();
}
