/*
 * Compares a render with its control image pixel by pixel and gives an empty text for a match or
 * the reason for a mismatch. A missing control and a different size are settled first, so the
 * pixel loop can use one pair of bounds for both images. Each mismatch stores the actual render
 * first, with a diff once pixels have been compared.
 */
#include "render_check.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>

QString CompareWithControl( const QImage &actual, const QString &controlPath, const RenderTolerance &tolerance )
{
  if ( qEnvironmentVariableIntValue( "ORVANTA_UPDATE_CONTROL" ) == 1 )
  {
    actual.save( controlPath );
    return QString();
  }
  const QString name = QFileInfo( controlPath ).completeBaseName();
  const QDir output( QDir::current().filePath( QStringLiteral( "render_output" ) ) );
  const auto keep = [&]( const QImage &diff ) {
    QDir().mkpath( output.path() );
    actual.save( output.filePath( name + QStringLiteral( "_actual.png" ) ) );
    if ( !diff.isNull() )
      diff.save( output.filePath( name + QStringLiteral( "_diff.png" ) ) );
  };
  // An unreadable file gives a null image, which stays null when converted, so one check covers
  // missing and damaged files.
  const QImage control = QImage( controlPath ).convertToFormat( QImage::Format_ARGB32 );
  if ( control.isNull() )
  {
    keep( QImage() );
    return QStringLiteral( "no control image %1" ).arg( controlPath );
  }
  const QImage image = actual.convertToFormat( QImage::Format_ARGB32 );
  if ( image.size() != control.size() )
  {
    keep( QImage() );
    return QStringLiteral( "size %1x%2, control %3x%4" ).arg( image.width() ).arg( image.height() ).arg( control.width() ).arg( control.height() );
  }
  QImage diff( image.size(), QImage::Format_ARGB32 );
  diff.fill( Qt::white );
  qint64 differing = 0;
  for ( int y = 0; y < image.height(); ++y )
  {
    const QRgb *a = reinterpret_cast<const QRgb *>( image.constScanLine( y ) );
    const QRgb *b = reinterpret_cast<const QRgb *>( control.constScanLine( y ) );
    for ( int x = 0; x < image.width(); ++x )
    {
      // The channels are not added up: differences of 10, 50, 0 and 0 give 50, which counts at a
      // tolerance of 48.
      const int worst = std::max( { std::abs( qRed( a[x] ) - qRed( b[x] ) ), std::abs( qGreen( a[x] ) - qGreen( b[x] ) ), std::abs( qBlue( a[x] ) - qBlue( b[x] ) ),
                                    std::abs( qAlpha( a[x] ) - qAlpha( b[x] ) ) } );
      if ( worst > tolerance.channelTolerance )
      {
        ++differing;
        diff.setPixel( x, y, qRgb( 255, 0, 0 ) );
      }
    }
  }
  // For 701 x 496 pixels and a share of 0.03, up to 10430 pixels may differ.
  const double share = static_cast<double>( differing ) / ( static_cast<double>( image.width() ) * image.height() );
  if ( share <= tolerance.pixelShare )
    return QString();
  keep( diff );
  return QStringLiteral( "%1 of the pixels differ (%2 allowed); see %3" ).arg( share ).arg( tolerance.pixelShare ).arg( output.path() );
}
