// A view written as a picture: the file tells other GIS programs exactly the ground the
// view shows, in its system; both views side by side; a place that cannot be written
// says so and leaves nothing behind.

#include "kit/map_viewer.h"
#include "mapwin/map_pictures.h"
#include "support/fixtures.h"
#include "support/qt_printers.h"
#include "util/error.h"

#include <gtest/gtest.h>

#include <qgscoordinatereferencesystem.h>
#include <qgsmapcanvas.h>
#include <qgsmapsettings.h>

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace
{
// The path comes from where the compiler found this source file, so the demo folder is found only
// while the source tree stays in that place. Nothing here checks that the file exists.
QString DemoPath( const QString &relative )
{
  // this binary is built without the demo folder's path: it lies two folders above this file
  return QFileInfo( QStringLiteral( __FILE__ ) ).dir().filePath( QStringLiteral( "../../demo/" ) + relative );
}

// A shown viewer on a demo project, after its redraws have settled.
std::unique_ptr<MapViewer> OpenViewer( const QString &project, QSize size = QSize( 400, 300 ) )
{
  auto viewer = std::make_unique<MapViewer>();
  viewer->resize( size );
  viewer->show();
  viewer->Open( DemoPath( project ) );
  // The first wait uses the helper's default limit. The loop then asks again with 300 until no
  // further redraw is reported, so later comparisons are made on a view at rest.
  WaitForRedraw( *viewer );
  while ( WaitForRedraw( *viewer, 300 ) )
    ;
  return viewer;
}

// The EPSG system a GIS program takes the text for: the one it names, or else the one
// it matches fully (ESRI text names none and rounds its numbers).
QString IdentifiedSystem( const QString &wkt )
{
  OGRSpatialReferenceH srs = OSRNewSpatialReference( nullptr );
  QString found;
  if ( OSRSetFromUserInput( srs, wkt.toUtf8().constData() ) == OGRERR_NONE )
  {
    if ( OSRGetAuthorityCode( srs, nullptr ) )
      found = QStringLiteral( "%1:%2" ).arg( OSRGetAuthorityName( srs, nullptr ), OSRGetAuthorityCode( srs, nullptr ) );
    int count = 0;
    int *confidence = nullptr;
    // Without a search the array and the confidences stay null and the count 0, which the check
    // and the two free calls below accept. GDAL sorts matches by falling confidence, so the first
    // is the best one, and 100 is a full match.
    OGRSpatialReferenceH *matches = found.isEmpty() ? OSRFindMatches( srs, nullptr, &count, &confidence ) : nullptr;
    if ( count > 0 && confidence[0] == 100 )
      found = QStringLiteral( "%1:%2" ).arg( OSRGetAuthorityName( matches[0], nullptr ), OSRGetAuthorityCode( matches[0], nullptr ) );
    OSRFreeSRSArray( matches );
    CPLFree( confidence );
  }
  OSRRelease( srs );
  return found;
}

// A file that is missing or cannot be opened reads as an empty text, so a .prj that was never
// written shows up as a failed comparison.
QString ReadText( const QString &path )
{
  QFile file( path );
  return file.open( QIODevice::ReadOnly ) ? QString::fromUtf8( file.readAll() ) : QString();
}

// An image without pixels counts as one colour because neither loop runs. A picture that failed to
// load therefore fails the "map is drawn" checks as well.
bool OneColour( const QImage &image )
{
  for ( int y = 0; y < image.height(); ++y )
    for ( int x = 0; x < image.width(); ++x )
      if ( image.pixel( x, y ) != image.pixel( 0, 0 ) )
        return false;
  return true;
}

// Hidden and system entries are listed too, so a temporary file left behind by a failed write is
// noticed. Sorting by name gives lists that can be compared directly.
QStringList Entries( const QString &folder )
{
  return QDir( folder ).entryList( QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name );
}
} // namespace

TEST( MapPictures, TheFileCoversTheViewInItsSystem )
{
  struct Case
  {
      const char *project;
      PictureFormat format;
      double scale;
  };
  const Case cases[] = {
      { "old.ttkproject", PictureFormat::PngWithWorldFile, 1 },
      { "old.ttkproject", PictureFormat::GeoTiff, 2 },
      { "new_geographic.ttkproject", PictureFormat::PngWithWorldFile, 2 },
      { "new_geographic.ttkproject", PictureFormat::GeoTiff, 1 },
  };
  QTemporaryDir dir;
  int n = 0;
  for ( const Case &c : cases )
  {
    const bool png = c.format == PictureFormat::PngWithWorldFile;
    SCOPED_TRACE( std::string( c.project ) + ( png ? " png x" : " tif x" ) + std::to_string( c.scale ) );
    const std::unique_ptr<MapViewer> viewer = OpenViewer( c.project );
    // The Japanese name also puts a path outside ASCII through the writer and GDAL. The counter
    // keeps the four outputs apart, and the list at the end of the test relies on its numbers.
    const QString base = dir.filePath( QStringLiteral( "地図%1" ).arg( ++n ) );
    const QString path = base + ( png ? ".png" : ".tif" );
    WriteViewPicture( viewer.get(), path, c.format, c.scale );

    GDALDatasetH dataset = GDALOpen( path.toUtf8().constData(), GA_ReadOnly );
    ASSERT_NE( dataset, nullptr );
    // The canvas's own size is the measure, not the size asked of the viewer. A canvas of 400 by
    // 300 at scale 2 has to give 800 by 600 pixels over the same ground.
    const QSize size = viewer->Canvas()->mapSettings().outputSize() * c.scale;
    EXPECT_EQ( GDALGetRasterXSize( dataset ), size.width() );
    EXPECT_EQ( GDALGetRasterYSize( dataset ), size.height() );
    EXPECT_EQ( GDALGetRasterCount( dataset ), 3 );
    double transform[6] = {};
    // GDAL fails this call when it finds no georeferencing, so for a PNG it also proves that the
    // .pgw was found. Entries 0 and 3 are the outer corner of the top left pixel, 1 and 5 the
    // pixel steps; 5 is negative because rows run downwards.
    ASSERT_EQ( GDALGetGeoTransform( dataset, transform ), CE_None );
    EXPECT_DOUBLE_EQ( transform[2], 0 );
    EXPECT_DOUBLE_EQ( transform[4], 0 );
    EXPECT_DOUBLE_EQ( transform[1], -transform[5] ) << "square pixels";
    const QgsRectangle view = viewer->VisibleExtent();
    // at whole scales the picture covers the view exactly: a world file counted from the
    // pixel corner instead of its centre would be half a pixel off
    const double tolerance = transform[1] / 10;
    EXPECT_NEAR( transform[0], view.xMinimum(), tolerance );
    EXPECT_NEAR( transform[3], view.yMaximum(), tolerance );
    EXPECT_NEAR( transform[0] + size.width() * transform[1], view.xMaximum(), tolerance );
    EXPECT_NEAR( transform[3] + size.height() * transform[5], view.yMinimum(), tolerance );
    if ( !png )
    {
      // The metadata list and the projection text read below belong to the dataset: neither is
      // freed here, and both must be used or copied before GDALClose.
      char **metadata = GDALGetMetadata( dataset, "IMAGE_STRUCTURE" );
      EXPECT_STREQ( CSLFetchNameValue( metadata, "COMPRESSION" ), "DEFLATE" );
    }
    // GDAL does not read the .prj beside a PNG: other programs do
    const QString system = png ? ReadText( base + ".prj" ) : QString::fromUtf8( GDALGetProjectionRef( dataset ) );
    GDALClose( dataset );
    EXPECT_EQ( IdentifiedSystem( system ), viewer->Frame().crs.authid() ) << system.toStdString();
    if ( png )
    {
      EXPECT_EQ( system, viewer->Frame().crs.toWkt( QgsCoordinateReferenceSystem::WKT1_ESRI ) );
    }
  }
  // A PNG brings a .pgw and a .prj with it, a GeoTIFF stands alone. An exact list also catches
  // leftovers such as working files.
  EXPECT_EQ( Entries( dir.path() ), ( QStringList{ "地図1.pgw", "地図1.png", "地図1.prj", "地図2.tif", "地図3.pgw", "地図3.png", "地図3.prj", "地図4.tif" } ) );
}

TEST( MapPictures, SideBySideHoldsBothViewsApart )
{
  const std::unique_ptr<MapViewer> left = OpenViewer( "old.ttkproject", QSize( 300, 240 ) );
  const std::unique_ptr<MapViewer> right = OpenViewer( "new_geographic.ttkproject", QSize( 200, 260 ) );
  QTemporaryDir dir;
  for ( double scale : { 1.0, 2.0 } )
  {
    SCOPED_TRACE( scale );
    const QString path = dir.filePath( QStringLiteral( "並べて.png" ) );
    WriteSideBySidePicture( left.get(), right.get(), path, scale );
    WriteViewPicture( left.get(), dir.filePath( "left.png" ), PictureFormat::PngWithWorldFile, scale );
    WriteViewPicture( right.get(), dir.filePath( "right.png" ), PictureFormat::PngWithWorldFile, scale );
    // QImage compares as unequal when the formats differ, so all three pictures are brought to one
    // format before the pixel comparisons.
    const QImage picture = QImage( path ).convertToFormat( QImage::Format_RGB32 );
    const QImage leftAlone = QImage( dir.filePath( "left.png" ) ).convertToFormat( QImage::Format_RGB32 );
    const QImage rightAlone = QImage( dir.filePath( "right.png" ) ).convertToFormat( QImage::Format_RGB32 );

    const QSize leftSize = left->Canvas()->mapSettings().outputSize() * scale;
    const QSize rightSize = right->Canvas()->mapSettings().outputSize() * scale;
    // The gap stays 4 pixels wide at either scale: views 300 and 200 wide would give 504 at scale
    // 1 and 1004 at scale 2. The taller view sets the height.
    ASSERT_EQ( picture.size(), QSize( leftSize.width() + 4 + rightSize.width(), std::max( leftSize.height(), rightSize.height() ) ) );
    ASSERT_EQ( leftAlone.size(), leftSize );
    EXPECT_EQ( picture.copy( QRect( QPoint( 0, 0 ), leftSize ) ), leftAlone );
    EXPECT_EQ( picture.copy( QRect( QPoint( leftSize.width() + 4, 0 ), rightSize ) ), rightAlone );
    EXPECT_FALSE( OneColour( leftAlone ) ) << "the map is drawn";
    EXPECT_FALSE( OneColour( rightAlone ) ) << "the map is drawn";
    for ( int y : { 0, picture.height() - 1 } )
      EXPECT_EQ( picture.pixel( leftSize.width() + 1, y ), qRgb( 255, 255, 255 ) ) << "the gap";
    EXPECT_EQ( picture.pixel( leftSize.width() + 4, picture.height() - 1 ), qRgb( 255, 255, 255 ) ) << "below the lower view";
  }
}

TEST( MapPictures, APlaceThatCannotBeWrittenSaysWhereAndLeavesNothing )
{
  const std::unique_ptr<MapViewer> viewer = OpenViewer( "old.ttkproject" );
  QTemporaryDir dir;
  ASSERT_TRUE( QDir( dir.path() ).mkdir( "taken.png" ) );
  ASSERT_TRUE( QDir( dir.path() ).mkdir( "taken.tif" ) );
  const QStringList before = Entries( dir.path() );
  struct Case
  {
      QString path;
      std::function<void( const QString & )> write;
  };
  const auto png = [&]( const QString &path ) { WriteViewPicture( viewer.get(), path, PictureFormat::PngWithWorldFile, 1 ); };
  const auto tif = [&]( const QString &path ) { WriteViewPicture( viewer.get(), path, PictureFormat::GeoTiff, 1 ); };
  const Case cases[] = {
      { dir.filePath( "no folder/map.png" ), png },
      { dir.filePath( "no folder/map.tif" ), tif },
      { dir.filePath( "no folder/both.png" ), [&]( const QString &path ) { WriteSideBySidePicture( viewer.get(), viewer.get(), path, 1 ); } },
      { dir.filePath( "taken.png" ), png }, // a folder of that name: the world file must not stay either
      { dir.filePath( "taken.tif" ), tif },
  };
  for ( const Case &c : cases )
  {
    SCOPED_TRACE( c.path.toStdString() );
    // The message itself is examined, so the error is caught by hand. When nothing is thrown, the
    // failure is recorded and the folder is still compared afterwards.
    try
    {
      c.write( c.path );
      ADD_FAILURE() << "no error";
    }
    catch ( const AppError &error )
    {
      EXPECT_TRUE( error.message().contains( QDir::toNativeSeparators( c.path ) ) ) << error.message().toStdString();
    }
    // The two folders made above must still be the only entries: no .pgw or .prj without its
    // picture, and no "no folder" created on the way.
    EXPECT_EQ( Entries( dir.path() ), before );
  }
}
