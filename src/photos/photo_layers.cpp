#include "photo_layers.h"

#include "kit/layer_kind.h"
#include "kit/layer_style.h"
#include "kit/map_viewer.h"
#include "photo_pixels.h"
#include "photo_raster.h"
#include "remote_photos.h"

#include <qgsproject.h>
#include <qgsrasterlayer.h>

#include <algorithm>
#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <tuple>

namespace
{
// A folder's file names by their lower-case form, listed once and again only when the
// folder changes: a folder of many thousand photos is not listed at every sheet of
// every view, nor asked once per missing photo.
struct FolderListing
{
    bool exists = false;
    QDateTime modified;
    QDateTime listed;
    QHash<QString, QStringList> names;
};

const FolderListing &ListingOf( const QString &folder )
{
  static QHash<QString, FolderListing> listings;
  const QFileInfo info( folder );
  FolderListing &listing = listings[info.absoluteFilePath()];
  const bool exists = info.isDir();
  const QDateTime modified = exists ? info.lastModified() : QDateTime();
  // a listing taken within a second of the folder's last change may have missed a file
  // written in the same clock tick: it is taken again until the folder has settled
  const bool settled = !exists || listing.listed > modified.addSecs( 1 );
  if ( listing.listed.isValid() && listing.exists == exists && listing.modified == modified && settled )
    return listing;
  listing.exists = exists;
  listing.modified = modified;
  listing.listed = QDateTime::currentDateTimeUtc();
  listing.names.clear();
  if ( exists )
  {
    for ( const QString &name : QDir( folder ).entryList( QDir::Files ) )
      listing.names[name.toLower()] << name;
  }
  return listing;
}

// What sets the photo kinds apart.
struct PhotoKindRow
{
    PhotoKind kind;
    const char *name;
    LayerKind layerKind;
    const char *suffix;
};

constexpr PhotoKindRow kPhotoKinds[] = {
  { PhotoKind::Jpg, "JPG", LayerKind::Jpg, ".jpg" },
  { PhotoKind::Tif, "TIF", LayerKind::Tiff, ".tif" },
};

const PhotoKindRow &RowOf( PhotoKind kind )
{
  return kind == PhotoKind::Jpg ? kPhotoKinds[0] : kPhotoKinds[1];
}

// Holds the viewer's drawing lock for a scope, also when it ends by an error.
class ViewerLock
{
  public:
    explicit ViewerLock( MapViewer *viewer )
      : mViewer( viewer )
    {
      mViewer->Lock();
    }
    ~ViewerLock() { mViewer->Unlock(); }
    ViewerLock( const ViewerLock & ) = delete;
    ViewerLock &operator=( const ViewerLock & ) = delete;

  private:
    MapViewer *mViewer;
};

QString CleanAbsolutePath( const QString &path )
{
  return QDir::cleanPath( QFileInfo( path ).absoluteFilePath() );
}

// Removes this very layer: another layer of the same name may lie above it.
void RemoveLayer( MapViewer *viewer, QgsMapLayer *layer )
{
  if ( viewer->Get( layer->name() ) == layer )
    viewer->Delete( layer->name() );
  else
    viewer->Project()->removeMapLayer( layer );
}

// What decides how a photo layer draws.
auto PhotoLook( const QgsRasterLayer *layer )
{
  return std::make_tuple( layer->hasScaleBasedVisibility(), layer->minimumScale(), layer->maximumScale(), layer->opacity(), PhotoPixelAdjustmentOf( layer ) );
}

// Returns whether the layer now draws differently.
bool ApplyPhotoOptions( QgsRasterLayer *layer, const PhotoLayerOptions &options )
{
  const auto before = PhotoLook( layer );
  SetLayerScaleRange( layer, 1.0 / options.threshold, 0.01 );
  SetLayerTransparency( layer, options.transparency );
  SetPhotoPixelAdjustment( layer, PhotoPixelAdjustment::FromOptions( options.red, options.green, options.blue, options.zone1, options.zone2 ) );
  SetHiddenFromLegend( layer, true );
  SetShownForTheView( layer );
  return PhotoLook( layer ) != before;
}

// What tells a photo file from the same file written anew.
QString FileStamp( const QString &path )
{
  const QFileInfo info( path );
  return QStringLiteral( "%1 %2" ).arg( info.size() ).arg( info.lastModified().toMSecsSinceEpoch() );
}

const char *const kStampProperty = "orvanta/photoFileStamp";
// set on a photo that took the map's system for want of its own
const char *const kMapCrsProperty = "orvanta/photoInMapCrs";

// Opening reads the file's header only; the pixels are read when a view draws them.
std::unique_ptr<QgsRasterLayer> OpenPhoto( const QString &path, const QString &sheetNumber, const MapViewer &viewer )
{
  const QString stamp = FileStamp( path );
  std::unique_ptr<QgsRasterLayer> layer = OpenRasterUnread( path, sheetNumber, viewer.Project()->transformContext() );
  layer->setCustomProperty( kStampProperty, stamp );
  // a photo with only a world file is in the map's own system
  if ( layer->isValid() && !layer->crs().isValid() )
  {
    layer->setCrs( viewer.Project()->crs() );
    layer->setCustomProperty( kMapCrsProperty, true );
  }
  return layer;
}

// Photos that lately left a viewer's view, kept open: a pan to and fro would otherwise
// open the same files again, and a GeoTIFF's header, system and overviews cost some
// milliseconds each. Dropped with the viewer's project.
class LeftPhotos
{
  public:
    void Keep( const MapViewer *viewer, std::unique_ptr<QgsMapLayer> layer )
    {
      if ( !layer )
        return;
      std::deque<std::unique_ptr<QgsMapLayer>> &kept = KeptFor( viewer );
      kept.push_back( std::move( layer ) );
      while ( kept.size() > kKept )
        kept.pop_front();
    }

    // The photo of that file, still as it was opened; one that took the map's system
    // only while the map is still in it.
    std::unique_ptr<QgsRasterLayer> Reuse( const MapViewer *viewer, const QString &path, const QString &sheetNumber )
    {
      const auto found = mKept.find( viewer );
      if ( found == mKept.end() )
        return nullptr;
      std::deque<std::unique_ptr<QgsMapLayer>> &kept = found->second;
      const QString wanted = CleanAbsolutePath( path );
      for ( auto it = kept.begin(); it != kept.end(); ++it )
      {
        if ( CleanAbsolutePath( ( *it )->source() ) != wanted )
          continue;
        std::unique_ptr<QgsMapLayer> layer = std::move( *it );
        kept.erase( it );
        const bool systemMoved = layer->customProperty( kMapCrsProperty ).toBool() && layer->crs() != viewer->Project()->crs();
        if ( systemMoved || layer->customProperty( kStampProperty ).toString() != FileStamp( path ) )
          return nullptr;
        layer->setName( sheetNumber );
        return std::unique_ptr<QgsRasterLayer>( qobject_cast<QgsRasterLayer *>( layer.release() ) );
      }
      return nullptr;
    }

  private:
    static constexpr size_t kKept = 32;

    std::deque<std::unique_ptr<QgsMapLayer>> &KeptFor( const MapViewer *viewer )
    {
      const auto found = mKept.find( viewer );
      if ( found != mKept.end() )
        return found->second;
      QObject::connect( viewer, &MapViewer::projectReplaced, viewer, [this, viewer] { mKept[viewer].clear(); } );
      QObject::connect( viewer, &QObject::destroyed, [this, viewer] { mKept.erase( viewer ); } );
      return mKept[viewer];
    }

    std::map<const MapViewer *, std::deque<std::unique_ptr<QgsMapLayer>>> mKept;
};

LeftPhotos &Left()
{
  static LeftPhotos left;
  return left;
}

// With clearing, a photo of a listed sheet that would be opened again from the same
// file stays and takes the new options; every other photo of the kind goes.
void RemovePhotoLayersNotListed( PhotoKind kind, const QStringList &sheetNumbers, const PhotoLayerOptions &options, MapViewer *viewer )
{
  const QString programDir = QCoreApplication::applicationDirPath();
  const QList<QgsMapLayer *> layers = viewer->Items();
  for ( auto it = layers.crbegin(); it != layers.crend(); ++it )
  {
    QgsMapLayer *layer = *it;
    if ( !IsPhotoLayer( kind, layer ) )
      continue;
    const QString found =
      sheetNumbers.contains( layer->name() ) ? FindPhotoFile( kind, options.folder, layer->name(), options.projectPath, programDir ) : QString();
    if ( !found.isEmpty() && CleanAbsolutePath( found ) == CleanAbsolutePath( layer->source() ) )
    {
      // the map keeps a drawn image per layer: at the same view a photo that changed its
      // look would show the old one
      if ( ApplyPhotoOptions( qobject_cast<QgsRasterLayer *>( layer ), options ) )
        layer->triggerRepaint();
    }
    else
      Left().Keep( viewer, viewer->Take( layer ) );
  }
}

// Whether the photo layers of the kind already fill the bottom of the layer list.
bool PhotoLayersAtBottom( PhotoKind kind, const MapViewer &viewer )
{
  bool abovePhotos = false;
  for ( QgsMapLayer *layer : viewer.Items() )
  {
    const bool photo = IsPhotoLayer( kind, layer );
    if ( photo && abovePhotos )
      return false;
    abovePhotos = abovePhotos || !photo;
  }
  return true;
}
} // namespace

std::optional<PhotoKind> PhotoKindFromName( const QString &name )
{
  for ( const PhotoKindRow &row : kPhotoKinds )
  {
    if ( name == QLatin1String( row.name ) )
      return row.kind;
  }
  return std::nullopt;
}

QString PhotoFileSuffix( PhotoKind kind )
{
  return QString::fromLatin1( RowOf( kind ).suffix );
}

bool IsPhotoLayer( PhotoKind kind, const QgsMapLayer *layer )
{
  return layer && LayerKindOf( layer ) == RowOf( kind ).layerKind;
}

double ScaleDenominator( const MapViewer *viewer )
{
  constexpr double kNoScale = 100000000;
  const double ratio = viewer ? viewer->Scale() : 0;
  if ( !( ratio > 0 ) || !std::isfinite( 1.0 / ratio ) )
    return kNoScale;
  return std::round( 1e6 / ratio ) / 1e6;
}

QStringList PhotoFileCandidates( PhotoKind kind, const QString &folder, const QString &sheetNumber, const QString &projectPath, const QString &programDir )
{
  const QString relative = folder + QLatin1Char( '/' ) + sheetNumber + PhotoFileSuffix( kind );
  QStringList candidates { relative, programDir + QLatin1Char( '/' ) + relative };
  if ( !projectPath.isEmpty() )
    candidates << QFileInfo( projectPath ).path() + QLatin1Char( '/' ) + relative;
  return candidates;
}

QString FindPhotoFile( PhotoKind kind, const QString &folder, const QString &sheetNumber, const QString &projectPath, const QString &programDir )
{
  if ( IsPhotoAddress( folder ) )
  {
    const QString path = RemotePhotoPath( folder.trimmed(), sheetNumber + PhotoFileSuffix( kind ) );
    return RemotePhotos::Instance().Request( folder.trimmed(), path ) == RemotePhotoState::Present ? path : QString();
  }
  const QStringList candidates = PhotoFileCandidates( kind, folder, sheetNumber, projectPath, programDir );
  const auto namesLike = []( const QFileInfo &wanted ) { return ListingOf( wanted.path() ).names.value( wanted.fileName().toLower() ); };
  for ( const QString &candidate : candidates )
  {
    const QFileInfo wanted( candidate );
    if ( namesLike( wanted ).contains( wanted.fileName() ) )
      return candidate;
  }
  // photos made on Windows or by cameras are often "09LD3511.JPG": names differ there
  // in case only, as they did where the photo folders come from
  for ( const QString &candidate : candidates )
  {
    const QFileInfo wanted( candidate );
    const QStringList names = namesLike( wanted );
    if ( names.isEmpty() )
      continue;
    const QDir dir = wanted.dir();
    return dir.path() == QLatin1String( "." ) && !candidate.startsWith( QLatin1String( "./" ) ) ? names.first() : dir.filePath( names.first() );
  }
  return QString();
}

QStringList FindPhotoFolders( const QString &folder, const QString &projectPath, const QString &programDir )
{
  QStringList folders;
  // an empty text would make the photo paths start at the root
  if ( folder.trimmed().isEmpty() )
    return folders;
  // a server's folder cannot be listed: it is taken to be there
  if ( IsPhotoAddress( folder ) )
    return { folder.trimmed() };
  for ( const QString &candidate : PhotoFileCandidates( PhotoKind::Jpg, folder, QString(), projectPath, programDir ) )
  {
    const QDir dir = QFileInfo( candidate ).dir();
    if ( dir.exists() && !folders.contains( dir.path() ) )
      folders << dir.path();
  }
  return folders;
}

bool FoldersHoldPhotos( PhotoKind kind, const QStringList &folders )
{
  // names are kept in lower case: "*.jpg" takes "A.JPG" too
  const QString suffix = PhotoFileSuffix( kind ).toLower();
  for ( const QString &folder : folders )
  {
    if ( IsPhotoAddress( folder ) )
      return true;
    const QHash<QString, QStringList> &names = ListingOf( folder ).names;
    if ( std::any_of( names.keyBegin(), names.keyEnd(), [&suffix]( const QString &name ) { return name.endsWith( suffix ); } ) )
      return true;
  }
  return false;
}

void AddPhotoLayers( PhotoKind kind, const QStringList &sheetNumbers, const PhotoLayerOptions &options, MapViewer *viewer )
{
  if ( !viewer || !( options.threshold >= ScaleDenominator( viewer ) ) )
    return;
  ViewerLock lock( viewer );
  if ( options.clearFirst )
    RemovePhotoLayersNotListed( kind, sheetNumbers, options, viewer );
  const QString programDir = QCoreApplication::applicationDirPath();
  int added = 0;
  try
  {
    for ( const QString &sheetNumber : sheetNumbers )
    {
      if ( IsPhotoLayerShown( kind, viewer, sheetNumber ) )
        continue;
      const QString path = FindPhotoFile( kind, options.folder, sheetNumber, options.projectPath, programDir );
      if ( path.isEmpty() )
        continue;
      std::unique_ptr<QgsRasterLayer> layer = Left().Reuse( viewer, path, sheetNumber );
      if ( !layer )
        layer = OpenPhoto( path, sheetNumber, *viewer );
      ApplyPhotoOptions( layer.get(), options );
      viewer->Add( std::move( layer ) );
      ++added;
    }
  }
  catch ( ... )
  {
    // the photos added before the error must not cover the map
    SendPhotoLayersToBack( kind, viewer );
    throw;
  }
  // moving photos that already lie at the bottom would only turn their order round
  if ( added > 0 || !PhotoLayersAtBottom( kind, *viewer ) )
    SendPhotoLayersToBack( kind, viewer );
}

void RemovePhotoLayers( PhotoKind kind, MapViewer *viewer )
{
  if ( !viewer )
    return;
  const QList<QgsMapLayer *> layers = viewer->Items();
  // the unlock redraws: nothing to remove, nothing to draw
  if ( std::none_of( layers.cbegin(), layers.cend(), [kind]( const QgsMapLayer *layer ) { return IsPhotoLayer( kind, layer ); } ) )
    return;
  ViewerLock lock( viewer );
  for ( auto it = layers.crbegin(); it != layers.crend(); ++it )
  {
    if ( IsPhotoLayer( kind, *it ) )
      RemoveLayer( viewer, *it );
  }
}

void SendPhotoLayersToBack( PhotoKind kind, MapViewer *viewer )
{
  if ( !viewer )
    return;
  ViewerLock lock( viewer );
  // each photo in turn goes to the bottom, so the last one ends lowest
  for ( QgsMapLayer *layer : viewer->Items() )
  {
    if ( IsPhotoLayer( kind, layer ) )
      viewer->MoveToBottom( layer );
  }
}

bool IsPhotoLayerShown( PhotoKind kind, const MapViewer *viewer, const QString &sheetNumber )
{
  if ( !viewer )
    return false;
  for ( QgsMapLayer *layer : viewer->Items() )
  {
    if ( IsPhotoLayer( kind, layer ) && layer->name() == sheetNumber )
      return true;
  }
  return false;
}
