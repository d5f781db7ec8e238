/*
 * Checks photo rasters laid under a map: which file is found for a sheet, when photos are added,
 * kept, reused or cleared, and which pixels are drawn. The layer tests open a demo project, run
 * AddPhotoLayers with a set of options and then look at the viewer's layer list. That list runs
 * from the bottom of the map upwards, so photos are expected at its front. A run may take up
 * layers of earlier runs again, which is why several tests follow layer objects by pointer. Two
 * tests at the end render a raster without the viewer's canvas and compare single pixels.
 */
#include "kit/layer_style.h"
#include "kit/map_legend.h"
#include "kit/map_viewer.h"
#include "photos/photo_layers.h"
#include "photos/photo_pixels.h"
#include "photos/photo_raster.h"
#include "support/fixtures.h"
#include "support/qt_printers.h"
#include "util/error.h"

#include <gtest/gtest.h>

#include <gdal.h>
#include <qgsmaprenderersequentialjob.h>
#include <qgsmapsettings.h>
#include <qgsproject.h>
#include <qgsrasterlayer.h>
#include <qgsvectorlayer.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <functional>

namespace
{
QString DemoFile( const QString &relative )
{
  return QDir( QStringLiteral( ORVANTA_DEMO_DIR ) ).filePath( relative );
}

// The threshold is a scale denominator: photos are added at 1:5000 or closer, so the 1:2000 of
// DemoViewer lies within it. Tests override single fields and leave the others at their defaults.
PhotoLayerOptions DemoOptions( PhotoKind kind )
{
  PhotoLayerOptions options;
  options.folder = DemoFile( kind == PhotoKind::Jpg ? "photos/jpg" : "photos/tif" );
  options.threshold = 5000;
  return options;
}

// The demo's new survey at 1:2000, ready for photos.
struct DemoViewer
{
    MapViewer viewer;
    // The project's own layer names from the bottom up, noted before any photo is added. Tests
    // expect the photo names followed by this list, which also proves that the map's order was
    // left alone.
    QStringList mapLayers;
    DemoViewer()
    {
      viewer.resize( 800, 600 );
      viewer.show();
      viewer.Open( DemoFile( "new.ttkproject" ) );
      // SetScale takes the scale as a fraction, not as a denominator. It has to follow Open, since
      // the scale belongs to the view of the opened project.
      viewer.SetScale( 1.0 / 2000 );
      mapLayers = LayerNames( viewer );
    }
};

// Whether the layers of the kind fill the bottom of the layer list, all of them.
bool PhotosAtBottom( PhotoKind kind, const MapViewer &viewer )
{
  // Walks from the bottom up and fails on the first photo of the kind that lies above any other
  // layer: photo, photo, map passes, photo, map, photo does not. Photos of the other kind count as
  // map here, and a list without photos passes.
  bool mapSeen = false;
  for ( QgsMapLayer *layer : viewer.Items() )
  {
    if ( IsPhotoLayer( kind, layer ) && mapSeen )
      return false;
    mapSeen = mapSeen || !IsPhotoLayer( kind, layer );
  }
  return true;
}
} // namespace

TEST( PhotoLayers, KindsByName )
{
  // Only the exact capital names are kinds. Other spellings give an empty optional and no default
  // kind, as the loop below shows for "jpg" and the empty text.
  EXPECT_EQ( PhotoKindFromName( "JPG" ), PhotoKind::Jpg );
  EXPECT_EQ( PhotoKindFromName( "TIF" ), PhotoKind::Tif );
  for ( const QString other : { "jpg", "TIFF", "PNG", "" } )
    EXPECT_FALSE( PhotoKindFromName( other ).has_value() ) << other.toStdString();
  EXPECT_EQ( PhotoFileSuffix( PhotoKind::Jpg ), ".jpg" );
  EXPECT_EQ( PhotoFileSuffix( PhotoKind::Tif ), ".tif" );
}

TEST( PhotoLayers, AddedBeneathTheMapOutOfTheLegendWithTheirOptions )
{
  for ( const PhotoKind kind : { PhotoKind::Jpg, PhotoKind::Tif } )
  {
    const PhotoKind other = kind == PhotoKind::Jpg ? PhotoKind::Tif : PhotoKind::Jpg;
    SCOPED_TRACE( PhotoFileSuffix( kind ).toStdString() );
    DemoViewer demo;
    PhotoLayerOptions options = DemoOptions( kind );
    options.transparency = 70;
    options.red = 10;
    options.zone1 = options.zone2 = "$FFFFFFFF";

    // GDAL's block cache is shared by the whole process, so the figure is taken right before the
    // call. Any pixel block read while opening the photos would raise it.
    const GIntBig cacheBefore = GDALGetCacheUsed64();
    // The third sheet has no photo file. It has to be passed over without an error, and the two
    // others must still be added.
    AddPhotoLayers( kind, { "09LD3511", "09LD3512", "09LD3599" }, options, &demo.viewer );
    EXPECT_EQ( GDALGetCacheUsed64(), cacheBefore ) << "opening a photo reads none of its pixels";
    EXPECT_FALSE( demo.viewer.IsLocked() );
    EXPECT_EQ( LayerNames( demo.viewer ), QStringList( { "09LD3512", "09LD3511" } ) + demo.mapLayers )
      << "beneath the map, in reverse order; a sheet without a file is skipped";

    // the photo's corners are the sheet's corners: (-6000, -35700) to (-5600, -35400) for 11
    const QgsRectangle sheet11( -6000, -35700, -5600, -35400 );
    for ( const QString sheet : { "09LD3511", "09LD3512" } )
    {
      auto *photo = qobject_cast<QgsRasterLayer *>( demo.viewer.Get( sheet ) );
      ASSERT_TRUE( photo );
      EXPECT_TRUE( IsPhotoLayer( kind, photo ) );
      EXPECT_FALSE( IsPhotoLayer( other, photo ) );
      EXPECT_TRUE( IsHiddenFromLegend( photo ) );
      // Layer limits are fractions like the viewer's scale, so the threshold of 5000 becomes
      // 1/5000. The other limit, 0.01, is 1:100.
      EXPECT_DOUBLE_EQ( LayerMinScale( photo ), 1.0 / 5000 );
      EXPECT_DOUBLE_EQ( LayerMaxScale( photo ), 0.01 );
      EXPECT_EQ( LayerTransparency( photo ), 70 );
      EXPECT_EQ( PhotoPixelAdjustmentOf( photo ), PhotoPixelAdjustment::FromOptions( 10, 0, 0, "$FFFFFFFF", "$FFFFFFFF" ) );
      EXPECT_EQ( photo->crs().authid(), "EPSG:6677" ) << "a world file brings no system: the map's is taken";
      // Sheet 12 lies one sheet width, 400 units, east of sheet 11: its x range is -5600 to -5200,
      // with the same y range.
      const double offset = sheet == "09LD3512" ? 400 : 0;
      const QgsRectangle extent = photo->extent();
      EXPECT_NEAR( extent.xMinimum(), sheet11.xMinimum() + offset, 1e-6 );
      EXPECT_NEAR( extent.xMaximum(), sheet11.xMaximum() + offset, 1e-6 );
      EXPECT_NEAR( extent.yMinimum(), sheet11.yMinimum(), 1e-6 );
      EXPECT_NEAR( extent.yMaximum(), sheet11.yMaximum(), 1e-6 );
    }
    EXPECT_TRUE( IsPhotoLayerShown( kind, &demo.viewer, "09LD3511" ) );
    EXPECT_FALSE( IsPhotoLayerShown( kind, &demo.viewer, "09ld3511" ) ) << "names compared exactly";
    EXPECT_FALSE( IsPhotoLayerShown( other, &demo.viewer, "09LD3511" ) );

    MapLegend legend( MapLegend::Mode::Layers );
    legend.SetViewer( &demo.viewer );
    // Lets pending events run, so that a legend update that is still queued is done before the
    // names are read.
    QApplication::processEvents();
    QStringList listed = demo.mapLayers;
    // The legend lists the topmost layer first, while LayerNames starts at the bottom, so the
    // expected names are turned round. The photos are missing from them because they are hidden
    // from the legend.
    std::reverse( listed.begin(), listed.end() );
    EXPECT_EQ( legend.ListedNames(), listed );
  }
}

TEST( PhotoLayers, ScaleLimitIncludesEqualityOfWhatTheUserSees )
{
  struct Case
  {
      double denominator;
      double threshold;
      bool added;
  };
  const Case cases[] = {
    { 5000, 5000, true }, { 5001, 5000, false }, { 4999, 5000, true }, { 20000, 20000, true }, { 20000, 19999.99, false }, { 1000000, 1000000, true },
  };
  DemoViewer demo;
  for ( const Case &c : cases )
  {
    // Every case starts without JPG photos. A photo left from the case before would count as shown
    // even where this run had refused to add it.
    RemovePhotoLayers( PhotoKind::Jpg, &demo.viewer );
    demo.viewer.SetScale( 1.0 / c.denominator );
    // The comparison is exact on purpose: 1/5000 has to come back as 5000 itself. A remainder from
    // the division would push the cases with equal scale and threshold over the limit.
    EXPECT_EQ( ScaleDenominator( &demo.viewer ), c.denominator );
    PhotoLayerOptions options = DemoOptions( PhotoKind::Jpg );
    options.threshold = c.threshold;
    AddPhotoLayers( PhotoKind::Jpg, { "09LD3522" }, options, &demo.viewer );
    EXPECT_EQ( IsPhotoLayerShown( PhotoKind::Jpg, &demo.viewer, "09LD3522" ), c.added ) << c.denominator << " against " << c.threshold;
  }

  // zoomed out beyond the limit, even clearing changes nothing
  demo.viewer.SetScale( 1.0 / 5000 );
  AddPhotoLayers( PhotoKind::Jpg, { "09LD3522" }, DemoOptions( PhotoKind::Jpg ), &demo.viewer );
  demo.viewer.SetScale( 1.0 / 5001 );
  PhotoLayerOptions clearing = DemoOptions( PhotoKind::Jpg );
  clearing.clearFirst = true;
  // At 1:5001 the scale check comes before the clearing, so the photo of sheet 22 stays and sheet
  // 11 is not added, although clearFirst is set.
  AddPhotoLayers( PhotoKind::Jpg, { "09LD3511" }, clearing, &demo.viewer );
  EXPECT_EQ( LayerNames( demo.viewer ), QStringList( "09LD3522" ) + demo.mapLayers );

  MapViewer empty;
  // A viewer without a project reports one hundred million, which is a hundred times the largest
  // threshold in the cases above.
  EXPECT_EQ( ScaleDenominator( &empty ), 100000000 );
}

TEST( PhotoLayers, ShownPhotosStayClearingTakesTheOthers )
{
  QTemporaryDir dir;
  DemoViewer demo;
  PhotoLayerOptions options = DemoOptions( PhotoKind::Jpg );
  AddPhotoLayers( PhotoKind::Tif, { "09LD3511" }, DemoOptions( PhotoKind::Tif ), &demo.viewer );
  AddPhotoLayers( PhotoKind::Jpg, { "09LD3512", "09LD3513" }, options, &demo.viewer );
  // A QPointer turns null when its layer is deleted. The checks below can thus tell a layer that
  // still exists from one that is gone, and the same object from a new one with the same name.
  const QPointer<QgsMapLayer> photo12 = demo.viewer.Get( "09LD3512" );
  const QPointer<QgsMapLayer> photo13 = demo.viewer.Get( "09LD3513" );

  AddPhotoLayers( PhotoKind::Jpg, { "09LD3513", "09LD3522" }, options, &demo.viewer );
  EXPECT_EQ( demo.viewer.Get( "09LD3513" ), photo13 ) << "not opened again";
  EXPECT_TRUE( photo12 ) << "without clearing the earlier photos stay";
  ASSERT_TRUE( demo.viewer.Get( "09LD3522" ) );

  options.clearFirst = true;
  options.transparency = 40;
  // Sheets 13 and 22 are already shown and stay, 23 is opened, and 12 is not asked for and goes.
  // Clearing therefore takes only the photos of this kind that are missing from the new list.
  AddPhotoLayers( PhotoKind::Jpg, { "09LD3513", "09LD3522", "09LD3523" }, options, &demo.viewer );
  // Only the list is checked, not whether the object was deleted: a photo taken off the map can
  // live on for later reuse, as the next test shows.
  EXPECT_FALSE( demo.viewer.Items().contains( photo12 ) ) << "cleared: not in the list";
  EXPECT_EQ( demo.viewer.Get( "09LD3513" ), photo13 ) << "kept, not opened again";
  EXPECT_EQ( LayerTransparency( photo13 ), 40 ) << "a kept photo takes the options of the run";
  EXPECT_TRUE( IsPhotoLayerShown( PhotoKind::Tif, &demo.viewer, "09LD3511" ) ) << "the other kind stays";
  EXPECT_TRUE( PhotosAtBottom( PhotoKind::Jpg, demo.viewer ) );

  // the same sheets again change no layer and no order
  const QList<QgsMapLayer *> layers = demo.viewer.Items();
  AddPhotoLayers( PhotoKind::Jpg, { "09LD3513", "09LD3522", "09LD3523" }, options, &demo.viewer );
  EXPECT_EQ( demo.viewer.Items(), layers );

  // another photo folder holds other files: those photos are opened from there
  ASSERT_TRUE( QFile::copy( DemoFile( "photos/jpg/09LD3513.jpg" ), dir.filePath( "09LD3513.jpg" ) ) );
  ASSERT_TRUE( QFile::copy( DemoFile( "photos/jpg/09LD3513.jgw" ), dir.filePath( "09LD3513.jgw" ) ) );
  // The sheet number is the same but the file is another one, so the shown layer must not be kept.
  // Sheet 22 goes as well, because clearFirst is still set and it is not in the list.
  options.folder = dir.path();
  AddPhotoLayers( PhotoKind::Jpg, { "09LD3513" }, options, &demo.viewer );
  EXPECT_FALSE( demo.viewer.Items().contains( photo13 ) );
  ASSERT_TRUE( demo.viewer.Get( "09LD3513" ) );
  EXPECT_TRUE( demo.viewer.Get( "09LD3513" )->source().startsWith( dir.path() ) );
  EXPECT_FALSE( demo.viewer.Get( "09LD3522" ) );
}

TEST( PhotoLayers, PhotoThatLeftTheViewReturnsUnopenedUnlessItsFileChanged )
{
  QTemporaryDir dir;
  // The test works on its own copies because it later deletes and replaces one of the photos. The
  // .jgw world files go along, since they hold the position of the photos.
  for ( const char *name : { "09LD3512.jpg", "09LD3512.jgw", "09LD3513.jpg", "09LD3513.jgw" } )
    ASSERT_TRUE( QFile::copy( DemoFile( QStringLiteral( "photos/jpg/" ) + name ), dir.filePath( name ) ) );
  DemoViewer demo;
  PhotoLayerOptions options = DemoOptions( PhotoKind::Jpg );
  options.folder = dir.path();
  options.clearFirst = true;
  AddPhotoLayers( PhotoKind::Jpg, { "09LD3512" }, options, &demo.viewer );
  const QPointer<QgsMapLayer> first = demo.viewer.Get( "09LD3512" );
  ASSERT_TRUE( first );

  // With clearFirst set, asking for sheet 13 alone takes sheet 12 off the map. The test uses this
  // to move a photo out of view without touching its layer directly.
  AddPhotoLayers( PhotoKind::Jpg, { "09LD3513" }, options, &demo.viewer );
  EXPECT_FALSE( demo.viewer.Get( "09LD3512" ) ) << "out of view, out of the map";
  options.transparency = 30;
  AddPhotoLayers( PhotoKind::Jpg, { "09LD3512" }, options, &demo.viewer );
  // The same pointer proves that the layer was put back and not opened a second time. It still
  // takes the options of the new run, here a transparency of 30.
  EXPECT_EQ( demo.viewer.Get( "09LD3512" ), first ) << "back in view: the layer opened before";
  EXPECT_EQ( LayerTransparency( first ), 30 );
  EXPECT_TRUE( PhotosAtBottom( PhotoKind::Jpg, demo.viewer ) );

  // written anew while out of view: the new file is opened
  AddPhotoLayers( PhotoKind::Jpg, { "09LD3513" }, options, &demo.viewer );
  // QFile::copy does not overwrite, so the old file has to go first. The photo of sheet 22 then
  // takes the name of sheet 12: same path, other contents.
  ASSERT_TRUE( QFile::remove( dir.filePath( "09LD3512.jpg" ) ) );
  ASSERT_TRUE( QFile::copy( DemoFile( "photos/jpg/09LD3522.jpg" ), dir.filePath( "09LD3512.jpg" ) ) );
  AddPhotoLayers( PhotoKind::Jpg, { "09LD3512" }, options, &demo.viewer );
  ASSERT_TRUE( demo.viewer.Get( "09LD3512" ) );
  EXPECT_NE( demo.viewer.Get( "09LD3512" ), first );
  EXPECT_FALSE( first ) << "the stale layer is gone";

  // another project: nothing of the old one is kept
  const QPointer<QgsMapLayer> rewritten = demo.viewer.Get( "09LD3512" );
  AddPhotoLayers( PhotoKind::Jpg, { "09LD3513" }, options, &demo.viewer );
  // The layer is off the map but still alive, so its end after Open below is caused by the change
  // of project and not by the clearing.
  ASSERT_TRUE( rewritten );
  EXPECT_FALSE( demo.viewer.Items().contains( rewritten ) );
  demo.viewer.Open( DemoFile( "old.ttkproject" ) );
  EXPECT_FALSE( rewritten );

  // a GeoTIFF in another system than the map's comes back just the same
  demo.viewer.Open( DemoFile( "new_geographic.ttkproject" ) );
  demo.viewer.SetScale( 1.0 / 2000 );
  PhotoLayerOptions tif = DemoOptions( PhotoKind::Tif );
  tif.clearFirst = true;
  AddPhotoLayers( PhotoKind::Tif, { "09LD3512" }, tif, &demo.viewer );
  const QPointer<QgsMapLayer> other = demo.viewer.Get( "09LD3512" );
  ASSERT_TRUE( other );
  // Makes sure that the case is a real one: with equal systems the return of the layer would say
  // nothing about photos in another system than the map's.
  ASSERT_NE( other->crs(), demo.viewer.Project()->crs() );
  AddPhotoLayers( PhotoKind::Tif, { "09LD3513" }, tif, &demo.viewer );
  AddPhotoLayers( PhotoKind::Tif, { "09LD3512" }, tif, &demo.viewer );
  EXPECT_EQ( demo.viewer.Get( "09LD3512" ), other );
}

TEST( PhotoLayers, PlacesSearchedForAPhotoFile )
{
  QTemporaryDir root;
  const QDir base( root.path() );
  // D.jpg under the current directory is made as a folder. It has the right name but is no file,
  // so the search must go on to the program's folder.
  for ( const QString folder : { "cwd/photos/D.jpg", "prog/photos", "proj/photos", "abs" } )
    ASSERT_TRUE( base.mkpath( folder ) );
  // Empty files are enough, because the search goes by name and never opens a photo.
  for ( const QString file : { "cwd/photos/A.jpg", "cwd/photos/F.jpg", "cwd/photos/T.tif", "prog/photos/B.jpg", "prog/photos/D.jpg", "prog/photos/F.jpg",
                               "proj/photos/C.jpg", "abs/E.jpg", "cwd/photos/U.JPG", "prog/photos/V.Jpg" } )
  {
    QFile touch( base.filePath( file ) );
    ASSERT_TRUE( touch.open( QIODevice::WriteOnly ) );
  }
  const QString previous = QDir::currentPath();
  // The current directory belongs to the whole process and is put back at the end. Only EXPECT
  // checks follow, which do not leave the test early, so a failed case cannot skip that step.
  ASSERT_TRUE( QDir::setCurrent( base.filePath( "cwd" ) ) );
  const QString program = base.filePath( "prog" );
  const QString project = base.filePath( "proj/town.ttkproject" );

  struct Case
  {
      PhotoKind kind;
      QString folder;
      QString sheet;
      QString projectPath;
      QString found;
      const char *what;
  };
  // A relative folder is tried under the current directory, then under the program's folder, then
  // beside the project. The result keeps the folder text as given, so "photos/" yields
  // "photos//A.jpg". Case does not matter in the search, but the result has the name as it is on
  // disk: sheet "u" finds "photos/U.JPG".
  const Case cases[] = {
    { PhotoKind::Jpg, "photos", "A", project, "photos/A.jpg", "relative to the current directory" },
    { PhotoKind::Jpg, "photos/", "A", project, "photos//A.jpg", "a folder ending in a separator" },
    { PhotoKind::Jpg, "photos", "B", project, program + "/photos/B.jpg", "under the program's folder" },
    { PhotoKind::Jpg, "photos", "C", project, base.filePath( "proj" ) + "/photos/C.jpg", "beside the project" },
    { PhotoKind::Jpg, "photos", "C", "", "", "no project" },
    { PhotoKind::Jpg, "photos", "D", project, program + "/photos/D.jpg", "a directory of the name does not count" },
    { PhotoKind::Jpg, "photos", "F", project, "photos/F.jpg", "the first place wins" },
    { PhotoKind::Jpg, base.filePath( "abs" ), "E", project, base.filePath( "abs" ) + "/E.jpg", "an absolute folder" },
    { PhotoKind::Jpg, "photos", "T", project, "", "the kind's suffix only" },
    { PhotoKind::Tif, "photos", "T", project, "photos/T.tif", "a TIF photo" },
    { PhotoKind::Jpg, "photos", "Z", project, "", "nowhere" },
    { PhotoKind::Jpg, "photos", "U", project, "photos/U.JPG", "a suffix in capitals, as cameras and Windows write it" },
    { PhotoKind::Jpg, "photos", "V", project, program + "/photos/V.Jpg", "in mixed case, under the program's folder" },
    { PhotoKind::Jpg, "photos", "u", project, "photos/U.JPG", "a sheet number in other case" },
  };
  for ( const Case &c : cases )
    EXPECT_EQ( FindPhotoFile( c.kind, c.folder, c.sheet, c.projectPath, program ), c.found ) << c.what;
  QDir::setCurrent( previous );
}

TEST( PhotoLayers, FolderBesideTheProjectAndFolderEndingInASeparatorOpen )
{
  DemoViewer demo;
  PhotoLayerOptions options = DemoOptions( PhotoKind::Tif );
  options.folder = "photos/tif";
  // The viewer has the project open, yet the folder beside it is not searched: the project path
  // counts only when the options carry it.
  AddPhotoLayers( PhotoKind::Tif, { "09LD3531" }, options, &demo.viewer );
  EXPECT_FALSE( IsPhotoLayerShown( PhotoKind::Tif, &demo.viewer, "09LD3531" ) ) << "no project path: the folder is nowhere";
  options.projectPath = DemoFile( "new.ttkproject" );
  AddPhotoLayers( PhotoKind::Tif, { "09LD3531" }, options, &demo.viewer );
  EXPECT_TRUE( IsPhotoLayerShown( PhotoKind::Tif, &demo.viewer, "09LD3531" ) );

  options = DemoOptions( PhotoKind::Jpg );
  // The path now holds two separators in a row. FindPhotoFile returns it that way, and this checks
  // that a photo can be opened from it.
  options.folder += "/";
  AddPhotoLayers( PhotoKind::Jpg, { "09LD3532" }, options, &demo.viewer );
  EXPECT_TRUE( IsPhotoLayerShown( PhotoKind::Jpg, &demo.viewer, "09LD3532" ) );
}

TEST( PhotoLayers, NameHeldByAnotherLayerEndsTheBatchUnlocked )
{
  struct Case
  {
      const char *what;
      std::function<void( MapViewer & )> occupy;
  };
  // Each case occupies the name of sheet 12, the middle one of the three asked for. Layer names
  // clash without regard to case, while a photo counts as already shown only if its name matches
  // exactly, so "09Ld3512" ends the batch too.
  const Case cases[] = {
    { "a map layer of the name without case", []( MapViewer &viewer ) { viewer.Add( MakeLayer( "09ld3512", "Point", {} ) ); } },
    { "a photo of the other kind", []( MapViewer &viewer ) { AddPhotoLayers( PhotoKind::Tif, { "09LD3512" }, DemoOptions( PhotoKind::Tif ), &viewer ); } },
    { "a photo of the kind named in other case",
      []( MapViewer &viewer ) { viewer.Add( OpenRasterUnread( DemoFile( "photos/jpg/09LD3512.jpg" ), "09Ld3512", {} ) ); } },
  };
  for ( const Case &c : cases )
  {
    DemoViewer demo;
    c.occupy( demo.viewer );
    // The batch stops at sheet 12: sheet 11 is already on the map and stays there, sheet 13 is
    // never reached. The lock and the layer order must be put right in spite of the exception.
    EXPECT_THROW( AddPhotoLayers( PhotoKind::Jpg, { "09LD3511", "09LD3512", "09LD3513" }, DemoOptions( PhotoKind::Jpg ), &demo.viewer ), AppError ) << c.what;
    EXPECT_FALSE( demo.viewer.IsLocked() ) << c.what;
    EXPECT_TRUE( IsPhotoLayerShown( PhotoKind::Jpg, &demo.viewer, "09LD3511" ) ) << c.what;
    EXPECT_FALSE( IsPhotoLayerShown( PhotoKind::Jpg, &demo.viewer, "09LD3513" ) ) << c.what;
    EXPECT_TRUE( PhotosAtBottom( PhotoKind::Jpg, demo.viewer ) ) << c.what << ": the photos added still lie beneath the map";
  }
}

TEST( PhotoLayers, PhotoTheProjectBroughtCountsAsOne )
{
  DemoViewer demo;
  AddPhotoLayers( PhotoKind::Tif, { "09LD3521" }, DemoOptions( PhotoKind::Tif ), &demo.viewer );
  AddPhotoLayers( PhotoKind::Jpg, { "09LD3522" }, DemoOptions( PhotoKind::Jpg ), &demo.viewer );
  // This photo does not come through AddPhotoLayers and its name is no sheet number. Sending to
  // the back and removing must still treat it as a JPG photo.
  demo.viewer.Add( OpenRasterUnread( DemoFile( "photos/jpg/09LD3533.jpg" ), "航空写真", {} ) );
  ASSERT_TRUE( demo.viewer.Get( "航空写真" ) );

  // The photos are sent to the back one after the other, so the last one handled ends up lowest.
  // The TIF photo keeps its place above them and beneath the map.
  SendPhotoLayersToBack( PhotoKind::Jpg, &demo.viewer );
  EXPECT_EQ( LayerNames( demo.viewer ), QStringList( { "航空写真", "09LD3522", "09LD3521" } ) + demo.mapLayers );
  RemovePhotoLayers( PhotoKind::Tif, &demo.viewer );
  EXPECT_EQ( LayerNames( demo.viewer ), QStringList( { "航空写真", "09LD3522" } ) + demo.mapLayers );
  RemovePhotoLayers( PhotoKind::Jpg, &demo.viewer );
  EXPECT_EQ( LayerNames( demo.viewer ), demo.mapLayers );
  EXPECT_FALSE( demo.viewer.IsLocked() );
}

TEST( PhotoPixels, ColourTexts )
{
  struct Case
  {
      QString text;
      std::optional<QRgb> colour;
  };
  // A "$" or "0x" introduces hexadecimal digits, other texts are decimal. -1 wraps to all 32 bits
  // set, while nine hexadecimal digits or 4294967296, which is 2 to the power 32, do not fit and
  // give no colour. "0" is a colour, which is why the result is an optional.
  const Case cases[] = {
    { "$FFFFFFFF", 0xFFFFFFFFu }, { "$00ff8000", 0x00FF8000u }, { "0x10", 0x10u }, { "0", 0u },   { "16711680", 0xFF0000u },
    { "-1", 0xFFFFFFFFu },        { "", std::nullopt },         { "$", std::nullopt }, { "white", std::nullopt },
    { "$123456789", std::nullopt }, { "$-1", std::nullopt },    { "4294967296", std::nullopt },
  };
  for ( const Case &c : cases )
    EXPECT_EQ( ParseKitColorText( c.text ), c.colour ) << c.text.toStdString();
}

TEST( PhotoPixels, ChannelShiftAndTransparentZoneInTheDrawnPhoto )
{
  // WriteRaster draws pixel (x, y) with v = (5x + 3y) mod 256 as (v + 60, v + 120, v + 180) mod 256
  QTemporaryDir dir;
  WriteRaster( dir.filePath( "P.tif" ), "GTiff", QgsRectangle( 0, 0, 40, 30 ), 40, 30 );
  MapViewer viewer;
  viewer.resize( 400, 300 );
  // The polygon covers the same 40 by 30 units as the raster and gives FullExtent something to
  // zoom to before the photo is added.
  viewer.Add( MakeLayer( "map", "Polygon", { "Polygon((0 0, 40 0, 40 30, 0 30, 0 0))" } ) );
  viewer.FullExtent();
  PhotoLayerOptions options;
  options.folder = dir.path();
  // The limit is set so high that the scale of the small viewer cannot keep the photo out.
  options.threshold = 1e9;
  // Shifts are percentages of the full range: 20 adds 51, which is 20 % of 255, and -100 takes
  // blue down to 0 everywhere.
  options.red = 20;
  options.blue = -100;
  options.zone1 = "$FF000000"; // the zone holds red <= 60, green <= 120, blue <= 180
  options.zone2 = "$003C78B4";
  AddPhotoLayers( PhotoKind::Tif, { "P" }, options, &viewer );
  auto *photo = qobject_cast<QgsRasterLayer *>( viewer.Get( "P" ) );
  ASSERT_TRUE( photo );

  QgsMapSettings settings;
  settings.setLayers( { photo } );
  settings.setDestinationCrs( photo->crs() );
  settings.setExtent( QgsRectangle( 0, 0, 40, 30 ) );
  // One output pixel falls on each raster pixel, and the photo's own system avoids reprojection,
  // so pixel (x, y) of the image is pixel (x, y) of the file. The clear background is needed to
  // see hidden pixels by their alpha of 0.
  settings.setOutputSize( QSize( 40, 30 ) );
  settings.setBackgroundColor( QColor( 0, 0, 0, 0 ) );
  QgsMapRendererSequentialJob job( settings );
  job.start();
  job.waitForFinished();
  const QImage image = job.renderedImage();

  int hidden = 0;
  for ( int y = 0; y < 30; ++y )
  {
    for ( int x = 0; x < 40; ++x )
    {
      const int v = ( 5 * x + 3 * y ) % 256;
      const int r = ( v + 60 ) % 256, g = ( v + 120 ) % 256, b = ( v + 180 ) % 256;
      const QRgb drawn = image.pixel( x, y );
      // The zone is tested on the file's colours, before the shift, and its limits belong to it.
      // Pixel (0, 0) has v = 0 and the colour (60, 120, 180), so it is hidden. Pixel (1, 0) has v
      // = 5 and (65, 125, 185), so it is drawn as (116, 125, 0).
      if ( r <= 60 && g <= 120 && b <= 180 )
      {
        ++hidden;
        EXPECT_EQ( qAlpha( drawn ), 0 ) << x << "," << y;
      }
      else
      {
        EXPECT_EQ( drawn, qRgba( std::min( 255, r + 51 ), g, 0, 255 ) ) << x << "," << y;
      }
    }
  }
  // Guards against a raster or zone that hides next to nothing, in which case the alpha check
  // above would hardly ever run.
  EXPECT_GT( hidden, 10 );
}

TEST( PhotoRaster, GreyPhotoDrawnAsItIsSixteenBitsLeftToTheEngine )
{
  QTemporaryDir dir;
  // Writes a 4 by 4 raster with the values 10 to 160 in steps of 10, times the scale. The buffer
  // holds 16 bits for either type, and GDAL converts it to the band's type.
  const auto writeBand = [&]( const QString &name, GDALDataType type, int scale ) {
    GDALDatasetH dataset = GDALCreate( GDALGetDriverByName( "GTiff" ), dir.filePath( name ).toUtf8().constData(), 4, 4, 1, type, nullptr );
    std::vector<quint16> values( 16 );
    for ( int i = 0; i < 16; ++i )
      values[i] = static_cast<quint16>( ( 10 + 10 * i ) * scale );
    EXPECT_EQ( GDALRasterIO( GDALGetRasterBand( dataset, 1 ), GF_Write, 0, 0, 4, 4, values.data(), 4, 4, GDT_UInt16, 0, 0 ), CE_None );
    double transform[6] = { 0, 1, 0, 4, 0, -1 };
    GDALSetGeoTransform( dataset, transform );
    GDALSetProjection( dataset, "EPSG:6677" );
    // Closing writes the data out, so it has to happen before a layer opens the file.
    GDALClose( dataset );
  };
  writeBand( "grey.tif", GDT_Byte, 1 );
  writeBand( "deep.tif", GDT_UInt16, 100 );

  std::unique_ptr<QgsRasterLayer> grey = OpenRasterUnread( dir.filePath( "grey.tif" ), "grey", QgsProject::instance()->transformContext() );
  ASSERT_TRUE( grey->isValid() );
  QgsMapSettings settings;
  settings.setLayers( { grey.get() } );
  settings.setDestinationCrs( grey->crs() );
  settings.setExtent( QgsRectangle( 0, 0, 4, 4 ) );
  settings.setOutputSize( QSize( 4, 4 ) );
  QgsMapRendererSequentialJob job( settings );
  job.start();
  job.waitForFinished();
  const QImage image = job.renderedImage();
  // Index i runs along the rows: i = 6 is column 2, row 1, with grey 70. A stretch from lowest to
  // highest value would turn 10 into 0 and 160 into 255, so unchanged values prove that there is
  // none.
  for ( int i = 0; i < 16; ++i )
    EXPECT_EQ( image.pixel( i % 4, i / 4 ), qRgb( 10 + 10 * i, 10 + 10 * i, 10 + 10 * i ) ) << "no stretch: pixel " << i;

  // These values run from 1000 to 16000 and do not fit eight bits. Only the opening and the name
  // are checked, not the drawn colours.
  std::unique_ptr<QgsRasterLayer> deep = OpenRasterUnread( dir.filePath( "deep.tif" ), "deep", QgsProject::instance()->transformContext() );
  EXPECT_TRUE( deep->isValid() );
  EXPECT_EQ( deep->name(), "deep" );
}
