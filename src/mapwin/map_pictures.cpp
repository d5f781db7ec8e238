/*
 * Turns the view of one or two map viewers into picture files. PictureSettings copies the canvas
 * settings at the wanted size, Render draws them into an RGB image, and that image is encoded in
 * memory as PNG or GeoTIFF. The georeference is computed from the same settings object that drew
 * the image, so the two must stay together. WriteFiles puts finished bytes on disk, so encoding
 * errors come up before a target file is touched. Failures leave through CannotWrite as an
 * AppError that names the path.
 */
#include "map_pictures.h"
#include "kit/quiet_gdal.h"

#include "kit/map_viewer.h"
#include "platform/file_errors.h"
#include "util/error.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QUuid>

#include <qgsmapcanvas.h>
#include <qgsmaprendererparalleljob.h>
#include <qgsmapsettings.h>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
// In pixels of the finished picture and not multiplied by the scale, so the gap is 4 wide at ×1
// and at ×4 alike.
constexpr int kGap = 4;

// Callers go straight on after calling this, without a return of their own, so it must keep
// throwing.
[[noreturn]] void CannotWrite( const QString &path, const QString &reason )
{
  throw AppError( QStringLiteral( "「%1」に書き込めません\n%2" ).arg( QDir::toNativeSeparators( path ), reason ) );
}

// The view as the canvas draws it, with scale times its device pixels; the dpi grows
// alike so that symbols and labels cover the same ground as on screen.
QgsMapSettings PictureSettings( const MapViewer *viewer, double scale )
{
  QgsMapSettings settings = viewer->Canvas()->mapSettings();
  // Scale 2 on a screen with ratio 1.5 gives factor 3: a canvas of 800 x 600 at 96 dpi becomes
  // 2400 x 1800 at 288 dpi.
  const double factor = scale * settings.devicePixelRatio();
  const QSize size = settings.outputSize();
  // The ratio is already part of factor. Left in place it would count twice, and the rendered
  // image would no longer have the outputSize that Render compares it with.
  settings.setDevicePixelRatio( 1 );
  settings.setOutputSize( QSize( static_cast<int>( std::lround( size.width() * factor ) ), static_cast<int>( std::lround( size.height() * factor ) ) ) );
  settings.setOutputDpi( settings.outputDpi() * factor );
  settings.setExtent( viewer->VisibleExtent() );
  return settings;
}

// Opaque RGB: the map background fills every pixel, and an alpha band would only
// double-check that in other programs.
QImage Render( const QgsMapSettings &settings, const QString &path )
{
  const QSize size = settings.outputSize();
  if ( !( size.width() > 0 && size.height() > 0 ) )
    CannotWrite( path, QStringLiteral( "画像の大きさが正しくありません。" ) );
  QImage image;
  // Settings that cannot be drawn, such as an empty extent, give a plain white image instead of an
  // error. The side-by-side picture relies on this for an empty view; WriteViewPicture turns such
  // a view away before it gets here.
  if ( settings.hasValidSettings() )
  {
    QgsMapRendererParallelJob job( settings );
    job.start();
    // Blocks until the drawing threads are done; the image is complete only then.
    job.waitForFinished();
    image = job.renderedImage();
  }
  else
  {
    image = QImage( size, QImage::Format_RGB888 );
    if ( !image.isNull() )
      image.fill( Qt::white );
  }
  // QImage reports a failed allocation as a null image, not by an exception, so a picture too
  // large for memory is caught here.
  if ( image.isNull() || image.size() != size )
    CannotWrite( path, QStringLiteral( "画像が大きすぎます。倍率を下げてください。" ) );
  // Three bytes per pixel in the order R, G, B: GeoTiffBytes hands this layout to GDAL with a
  // pixel step of 3.
  return image.convertToFormat( QImage::Format_RGB888 );
}

QByteArray PngBytes( const QImage &image, const QString &path )
{
  QByteArray bytes;
  QBuffer buffer( &bytes );
  buffer.open( QIODevice::WriteOnly );
  if ( !image.save( &buffer, "PNG" ) )
    CannotWrite( path, QStringLiteral( "PNG 画像を作れません。" ) );
  return bytes;
}

// The six lines of a world file name the centre of the top-left pixel.
QByteArray WorldFileBytes( const QgsMapSettings &settings )
{
  // Ground size of one picture pixel; it fits the image because the device pixel ratio was set to
  // 1.
  const double size = settings.mapUnitsPerPixel();
  // The visible extent is the requested one widened to the proportions of the output size, so it
  // matches the image edges; extent() might not.
  const QgsRectangle extent = settings.visibleExtent();
  // With 2 units per pixel, xMinimum 1000 and yMaximum 500 the lines are 2, 0, 0, -2, 1001, 499.
  // The fourth is negative because rows run southwards.
  const double values[] = { size, 0, 0, -size, extent.xMinimum() + size / 2, extent.yMaximum() - size / 2 };
  QByteArray text;
  for ( double value : values )
    text += QByteArray::number( value, 'g', 17 ) + '\n';
  return text;
}

// Made in GDAL's memory files, so that the file on disk is written like the others:
// whole under a temporary name, then renamed.
QByteArray GeoTiffBytes( const QImage &image, const QgsMapSettings &settings, const QString &path )
{
  const QuietGdal quiet;
  // GDAL's memory files share one namespace in the process; the unique name keeps two pictures
  // apart.
  const QByteArray name = QStringLiteral( "/vsimem/orvanta_picture_%1.tif" ).arg( QUuid::createUuid().toString( QUuid::WithoutBraces ) ).toUtf8();
  const char *options[] = { "COMPRESS=DEFLATE", "PREDICTOR=2", "TILED=YES", "PHOTOMETRIC=RGB", nullptr };
  GDALDriverH driver = GDALGetDriverByName( "GTiff" );
  // A missing driver or a failed creation leaves dataset null and runs on to the common failure
  // exit below, after the clean-up.
  GDALDatasetH dataset = driver ? GDALCreate( driver, name.constData(), image.width(), image.height(), 3, GDT_Byte, const_cast<char **>( options ) ) : nullptr;
  bool written = dataset != nullptr;
  if ( dataset )
  {
    const double size = settings.mapUnitsPerPixel();
    const QgsRectangle extent = settings.visibleExtent();
    // GDAL wants the outer corner of the top-left pixel, not its centre as in the world file: the
    // same example gives 1000, 2, 0, 500, 0, -2.
    double transform[6] = { extent.xMinimum(), size, 0, extent.yMaximum(), 0, -size };
    const QByteArray wkt = settings.destinationCrs().toWkt( QgsCoordinateReferenceSystem::WKT_PREFERRED_GDAL ).toUtf8();
    // The steps 3, bytesPerLine and 1 describe interleaved RGB. The line step must come from the
    // image, since QImage pads rows to four bytes: 5 pixels take 15 bytes but a row takes 16.
    // Empty WKT skips the projection, and the file then has a geotransform alone.
    written = GDALSetGeoTransform( dataset, transform ) == CE_None && ( wkt.isEmpty() || GDALSetProjection( dataset, wkt.constData() ) == CE_None ) &&
              GDALDatasetRasterIO( dataset, GF_Write, 0, 0, image.width(), image.height(), const_cast<uchar *>( image.constBits() ), image.width(),
                                   image.height(), GDT_Byte, 3, nullptr, 3, image.bytesPerLine(), 1 ) == CE_None;
    // Closing writes out what GDAL still holds, so the memory file is complete only afterwards; an
    // error at this point is picked up from GDAL's last error.
    GDALClose( dataset );
    written = written && CPLGetLastErrorType() < CE_Failure;
  }
  vsi_l_offset length = 0;
  // TRUE removes the memory file and hands its buffer to us, hence the CPLFree after the bytes are
  // copied.
  GByte *data = VSIGetMemFileBuffer( name.constData(), &length, TRUE );
  const QByteArray bytes = written && data ? QByteArray( reinterpret_cast<const char *>( data ), static_cast<int>( length ) ) : QByteArray();
  CPLFree( data );
  // GDAL may put metadata in a side file of this name, which taking the main buffer does not
  // remove.
  VSIUnlink( ( name + ".aux.xml" ).constData() );
  if ( bytes.isEmpty() )
  {
    const QString reason = QString::fromUtf8( CPLGetLastErrorMsg() );
    CannotWrite( path, reason.isEmpty() ? QStringLiteral( "GeoTIFF を作れません。" ) : reason );
  }
  return bytes;
}

// One file ready to be written, with its whole content in memory.
struct OutputFile
{
    QString path;
    QByteArray bytes;
};

// Every file is written whole under a temporary name before any is renamed into place;
// a rename that fails takes back the ones already renamed, so no picture is left with
// another picture's world file.
void WriteFiles( const std::vector<OutputFile> &files )
{
  // An uncommitted QSaveFile drops its temporary file when destroyed, so an exception in the first
  // loop leaves existing targets untouched. The pointers are needed because a QSaveFile cannot be
  // moved.
  std::vector<std::unique_ptr<QSaveFile>> saves;
  for ( const OutputFile &output : files )
  {
    auto file = std::make_unique<QSaveFile>( output.path );
    if ( !file->open( QIODevice::WriteOnly ) || file->write( output.bytes ) != output.bytes.size() )
      CannotWrite( output.path, FileFailureReason( *file, output.path, true ) );
    saves.push_back( std::move( file ) );
  }
  for ( size_t i = 0; i < saves.size(); ++i )
  {
    // Also reports write errors that surface only when the last data is flushed.
    if ( !saves[i]->commit() )
    {
      for ( size_t done = 0; done < i; ++done )
        QFile::remove( files[done].path );
      CannotWrite( files[i].path, FileFailureReason( *saves[i], files[i].path, true ) );
    }
  }
}

// "C:/out/area_1.png" with "pgw" gives "C:/out/area_1.pgw". A dot counts only after the last
// slash, so "C:/maps.v2/area" gives "C:/maps.v2/area.pgw".
QString BesidePath( const QString &path, const QString &extension )
{
  const int dot = path.lastIndexOf( QLatin1Char( '.' ) );
  const int slash = std::max( path.lastIndexOf( QLatin1Char( '/' ) ), path.lastIndexOf( QLatin1Char( '\\' ) ) );
  return ( dot > slash ? path.left( dot ) : path ) + QLatin1Char( '.' ) + extension;
}
} // namespace

void WriteViewPicture( const MapViewer *viewer, const QString &path, PictureFormat format, double scale )
{
  if ( viewer->IsEmpty() || viewer->VisibleExtent().isEmpty() )
    CannotWrite( path, QStringLiteral( "地図に何も表示されていません。" ) );
  const QgsMapSettings settings = PictureSettings( viewer, scale );
  const QImage image = Render( settings, path );
  switch ( format )
  {
  case PictureFormat::PngWithWorldFile:
  {
    const QByteArray prj = settings.destinationCrs().toWkt( QgsCoordinateReferenceSystem::WKT1_ESRI ).toUtf8();
    // Both contents are built before WriteFiles runs, so a failing PNG leaves no world file
    // behind.
    std::vector<OutputFile> files{ { path, PngBytes( image, path ) }, { BesidePath( path, QStringLiteral( "pgw" ) ), WorldFileBytes( settings ) } };
    if ( !prj.isEmpty() )
      files.push_back( { BesidePath( path, QStringLiteral( "prj" ) ), prj } );
    WriteFiles( files );
    break;
  }
  case PictureFormat::GeoTiff:
    WriteFiles( { { path, GeoTiffBytes( image, settings, path ) } } );
    break;
  }
}

void WriteSideBySidePicture( const MapViewer *left, const MapViewer *right, const QString &path, double scale )
{
  const QImage leftImage = Render( PictureSettings( left, scale ), path );
  const QImage rightImage = Render( PictureSettings( right, scale ), path );
  // Images of 2400 x 1800 and 1600 x 1200 give 4004 x 1800; the lower one sits at the top with
  // white beneath it.
  QImage picture( leftImage.width() + kGap + rightImage.width(), std::max( leftImage.height(), rightImage.height() ), QImage::Format_RGB888 );
  if ( picture.isNull() )
    CannotWrite( path, QStringLiteral( "画像が大きすぎます。倍率を下げてください。" ) );
  picture.fill( Qt::white );
  {
    // The inner block ends the painter before the picture is read for encoding.
    QPainter painter( &picture );
    painter.drawImage( 0, 0, leftImage );
    painter.drawImage( leftImage.width() + kGap, 0, rightImage );
  }
  WriteFiles( { { path, PngBytes( picture, path ) } } );
}
