/*
 * Writes project descriptions to disk and reads them back, both directly and by opening them in a
 * viewer. A fixture creates real data files in a temporary folder and a description that refers to
 * them by relative path, so the project file has to be written into that same folder. Direct reads
 * check values, encoding and rejection. Opening in a viewer also checks that styles, groups,
 * flags, progress signals and warnings arrive.
 */
#include "kit/layer_style.h"
#include "kit/map_viewer.h"
#include "kit/project_file.h"
#include "platform/text_encoding.h"
#include "support/fixtures.h"
#include "support/qt_printers.h"
#include "util/error.h"

#include <gtest/gtest.h>

#include <qgslayertree.h>
#include <qgsproject.h>
#include <qgsvectorlayer.h>

#include <QSignalSpy>
#include <QTemporaryDir>

namespace
{
// Three entries that differ in kind, flags, group and style, so that a value lost or swapped
// between layers shows up. The folder and the data files vanish with the fixture.
struct ProjectFixture
{
    QTemporaryDir dir;
    ProjectDescription project;

    ProjectFixture()
    {
      auto roads = MakeLayer( "roads", "LineString", { "LineString(0 0, 100 100)" } );
      auto parcels = MakeLayer( "parcels", "Polygon", { "Polygon((0 0, 50 0, 50 50, 0 50, 0 0))" } );
      QDir( dir.path() ).mkdir( "data" );
      WriteVector( roads.get(), dir.filePath( "data/roads.shp" ), "ESRI Shapefile" );
      WriteVector( parcels.get(), dir.filePath( "data/town.gpkg" ), "GPKG" );
      WriteRaster( dir.filePath( "data/0901.tif" ), "GTiff", QgsRectangle( 0, 0, 100, 100 ) );

      project.crs = QgsCoordinateReferenceSystem( "EPSG:6677" );
      project.extent = QgsRectangle( 0, 0, 100, 100 );
      ProjectLayerEntry photo;
      photo.name = "写真";
      photo.source = "data/0901.tif";
      photo.transparency = 70;
      // Scales are ratios: shown from 1:5000 up to 1:100.
      photo.minScale = 1.0 / 5000;
      photo.maxScale = 0.01;
      photo.basemap = true;
      ProjectLayerEntry parcel;
      parcel.name = "筆界";
      // The table is addressed as "town", like the file, although the layer written to it was made
      // as "parcels".
      parcel.source = "data/town.gpkg|layername=town";
      // The slash nests groups: 地籍 lies inside 基盤.
      parcel.group = "基盤/地籍";
      VectorStyle area;
      area.areaColor = QColor( 255, 240, 200 );
      // The alpha of 128 and the negative width below test that transparency and sign survive the
      // file.
      area.outlineColor = QColor( 120, 80, 40, 128 );
      area.outlineWidth = -2;
      area.labelField = "NAME";
      parcel.style = area;
      ProjectLayerEntry road;
      road.name = "道路";
      road.source = "data/roads.shp";
      road.visible = false;
      road.hideFromLegend = true;
      VectorStyle line;
      line.lineColor = QColor( 200, 0, 0 );
      line.lineWidth = 40;
      road.style = line;
      // Listed from bottom to top: the photo becomes index 0 in the viewer, below the parcels and
      // roads.
      project.layers = { photo, parcel, road };
    }
};
} // namespace

TEST( ProjectFile, WriteReadRoundTrip )
{
  ProjectFixture f;
  const QString path = f.dir.filePath( "old.ttkproject" );
  WriteProjectFile( path, f.project );
  const ProjectDescription read = ReadProjectFile( path );
  EXPECT_EQ( read.crs, f.project.crs );
  EXPECT_EQ( read.extent, f.project.extent );
  // Fatal on a mismatch, because the loop reads three entries by index.
  ASSERT_EQ( read.layers.size(), 3 );
  for ( int i = 0; i < 3; ++i )
    EXPECT_TRUE( read.layers.at( i ) == f.project.layers.at( i ) ) << i;
}

TEST( ProjectFile, LoadsIntoAViewerWithStyles )
{
  ProjectFixture f;
  const QString path = f.dir.filePath( "old.ttkproject" );
  WriteProjectFile( path, f.project );

  MapViewer viewer;
  // Connected before Open, which reports its progress while it runs.
  QSignalSpy busy( &viewer, &MapViewer::busy );
  viewer.Open( path );
  EXPECT_TRUE( viewer.OpenWarnings().isEmpty() ) << viewer.OpenWarnings().join( "\n" ).toStdString();
  // progress layer by layer, then the end
  QList<QPair<int, int>> steps;
  for ( const QList<QVariant> &step : busy )
    steps << qMakePair( step.at( 0 ).toInt(), step.at( 1 ).toInt() );
  // Each pair is the layer's number and the total, and 0, 0 marks the end.
  EXPECT_EQ( steps, ( QList<QPair<int, int>> { { 1, 3 }, { 2, 3 }, { 3, 3 }, { 0, 0 } } ) );
  const QList<QgsMapLayer *> layers = viewer.Items();
  ASSERT_EQ( layers.size(), 3 );
  EXPECT_EQ( layers.at( 0 )->name(), "写真" );
  // The remaining checks compare the loaded layers with the values set in the fixture, index by
  // index.
  EXPECT_EQ( LayerTransparency( layers.at( 0 ) ), 70 );
  EXPECT_DOUBLE_EQ( LayerMinScale( layers.at( 0 ) ), 1.0 / 5000 );
  EXPECT_TRUE( IsBasemap( layers.at( 0 ) ) );
  EXPECT_EQ( layers.at( 1 )->name(), "筆界" );
  EXPECT_TRUE( LayerVectorStyle( qobject_cast<QgsVectorLayer *>( layers.at( 1 ) ) ) == *f.project.layers.at( 1 ).style );
  EXPECT_TRUE( qobject_cast<QgsVectorLayer *>( layers.at( 1 ) )->labelsEnabled() );
  EXPECT_TRUE( viewer.Project()->layerTreeRoot()->findGroup( "基盤" ) != nullptr );
  EXPECT_EQ( layers.at( 2 )->name(), "道路" );
  EXPECT_FALSE( viewer.IsLayerVisible( layers.at( 2 ) ) );
  EXPECT_TRUE( IsHiddenFromLegend( layers.at( 2 ) ) );
  EXPECT_EQ( viewer.Project()->crs().authid(), "EPSG:6677" );
}

TEST( ProjectFile, MissingSourceLoadsTheRest )
{
  ProjectFixture f;
  // Only the parcel entry is broken. The photo and the roads must still load, and Open must not
  // throw.
  f.project.layers[1].source = "data/gone.gpkg";
  const QString path = f.dir.filePath( "partial.ttkgp" );
  WriteProjectFile( path, f.project );

  MapViewer viewer;
  viewer.Open( path );
  EXPECT_EQ( viewer.Items().size(), 2 );
  ASSERT_EQ( viewer.OpenWarnings().size(), 1 );
  // The warning has to name the layer, so that the user can tell which one is absent.
  EXPECT_TRUE( viewer.OpenWarnings().first().contains( "筆界" ) );
}

TEST( ProjectFile, ShiftJisFileFromWindows )
{
  ProjectFixture f;
  // Nothing in the text names its encoding, so the reader has to work it out from the bytes. It
  // also meets CRLF line ends and a source with mixed separators.
  const QString text = "[project]\r\nformat=orvanta-project 1\r\ncrs=EPSG:6677\r\n\r\n[layer]\r\nname=道路\r\nsource=data\\..\\data/roads.shp\r\n";
  const QString path = f.dir.filePath( "sjis.ttkproject" );
  QFile file( path );
  ASSERT_TRUE( file.open( QIODevice::WriteOnly ) );
  // Encoded by hand, because the point is a file that WriteProjectFile did not produce.
  file.write( EncodeText( text, TextEncoding::ShiftJis ) );
  file.close();
  const ProjectDescription read = ReadProjectFile( path );
  ASSERT_EQ( read.layers.size(), 1 );
  EXPECT_EQ( read.layers.at( 0 ).name, "道路" );
}

TEST( ProjectFile, UnreadableFilesRaise )
{
  QTemporaryDir dir;
  const QString path = dir.filePath( "bad.ttkproject" );
  // Each content fails at a later stage: no section at all, then an unknown format, then a valid
  // format with a CRS that does not exist.
  for ( const QByteArray &content : { QByteArray( "just text" ), QByteArray( "[project]\nformat=other 2\n" ),
                                      QByteArray( "[project]\nformat=orvanta-project 1\ncrs=NOT:A:CRS\n" ) } )
  {
    QFile file( path );
    ASSERT_TRUE( file.open( QIODevice::WriteOnly | QIODevice::Truncate ) );
    file.write( content );
    file.close();
    EXPECT_THROW( ReadProjectFile( path ), AppError ) << content.toStdString();
  }
  // A file that is absent raises the same error type as one that cannot be understood.
  EXPECT_THROW( ReadProjectFile( dir.filePath( "missing.ttkproject" ) ), AppError );
}
