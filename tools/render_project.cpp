// orvanta-render: draws a project at its full extent into a PNG, offscreen, with the
// photos of a folder beneath it. Used for the pictures in docs/.
//
//   orvanta-render PROJECT OUTPUT.png [WIDTHxHEIGHT] [PHOTO_FOLDER]

#include "kit/layer_style.h"
#include "kit/map_viewer.h"

#include <qgsapplication.h>
#include <qgsmapcanvas.h>
#include <qgsrasterlayer.h>

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <cstdio>

// Exit codes are 0 for a saved picture, 1 for an exception or a failed save, and 2 for missing
// arguments.
int main( int argc, char *argv[] )
{
  if ( qEnvironmentVariableIsEmpty( "QT_QPA_PLATFORM" ) )
    qputenv( "QT_QPA_PLATFORM", "offscreen" );
  QgsApplication app( argc, argv, true );
  QgsApplication::setPrefixPath( QStringLiteral( "/usr" ), true );
  QgsApplication::initQgis();
  // Read from Qt and not argv, so options Qt itself consumes don't shift the positions.
  const QStringList args = QCoreApplication::arguments();
  if ( args.size() < 3 )
  {
    std::fprintf( stderr, "usage: orvanta-render PROJECT OUTPUT.png [WIDTHxHEIGHT] [PHOTO_FOLDER]\n" );
    return 2;
  }
  QSize size( 1000, 750 );
  if ( args.size() > 3 )
  {
    // Only text that splits into exactly two parts at x changes the size: 1600x1200 does, while
    // 1600 keeps 1000 by 750.
    const QStringList parts = args.at( 3 ).split( 'x' );
    if ( parts.size() == 2 )
      size = QSize( parts.at( 0 ).toInt(), parts.at( 1 ).toInt() );
  }

  int result = 0;
  {
    // The viewer lives in its own block so that it is destroyed before exitQgis.
    MapViewer viewer;
    viewer.resize( size );
    viewer.show();
    try
    {
      viewer.Open( args.at( 1 ) );
      if ( args.size() > 4 )
      {
        const QDir folder( args.at( 4 ) );
        for ( const QString &name : folder.entryList( { "*.tif", "*.jpg" }, QDir::Files, QDir::Name ) )
        {
          auto photo = std::make_unique<QgsRasterLayer>( folder.filePath( name ), QFileInfo( name ).completeBaseName(), "gdal" );
          // A photo without its own reference system takes the project's, so the project has to be
          // opened first.
          if ( !photo->crs().isValid() )
            photo->setCrs( viewer.Project()->crs() );
          // Must come before the move below, which empties photo.
          SetHiddenFromLegend( photo.get(), true );
          viewer.MoveToBottom( viewer.Add( std::move( photo ) ) );
        }
      }
      // The spy has to exist before FullExtent, or a redraw signalled during that call would go
      // unrecorded.
      QSignalSpy drawn( &viewer, &MapViewer::afterUpdate );
      viewer.FullExtent();
      drawn.wait( 60000 );
      if ( !viewer.Canvas()->grab().save( args.at( 2 ), "PNG" ) )
        result = 1;
    }
    catch ( const std::exception &error )
    {
      std::fprintf( stderr, "%s\n", error.what() );
      result = 1;
    }
  }
  QgsApplication::exitQgis();
  return result;
}
