#pragma once

// Photo layers: one raster layer per map sheet, named after the sheet number and read
// from the file of that name in the photo folder, kept beneath every other layer and
// out of the legend. JPG and TIF photos differ only in a row of a table.

#include <QString>
#include <QStringList>
#include <optional>

class MapViewer;
class QgsMapLayer;

//! The two kinds of photo file.
enum class PhotoKind
{
  Jpg,
  Tif,
};

//! The kind named "JPG" or "TIF", compared exactly; none for any other text.
std::optional<PhotoKind> PhotoKindFromName( const QString &name );

//! The photo file suffix of the kind: ".jpg" or ".tif".
QString PhotoFileSuffix( PhotoKind kind );

//! Whether the layer is a photo layer of the kind: a raster read by the kind's image
//! driver, whoever added it and whatever its name.
bool IsPhotoLayer( PhotoKind kind, const QgsMapLayer *layer );

//! A map window's photo options at the moment of a display.
struct PhotoLayerOptions
{
    //! The photo folder, absolute or relative (see PhotoFileCandidates).
    QString folder;
    //! A scale denominator: photos are added only while the view shows 1:threshold or
    //! larger, and are drawn between 1:threshold and 1:100.
    double threshold = 1;
    //! Opacity in percent, 0 invisible to 100 opaque.
    int transparency = 100;
    //! Added to each colour channel, in percent of full intensity.
    int red = 0;
    int green = 0;
    int blue = 0;
    //! Two colour texts ("$AARRGGBB" or a whole number): pixels between them are not drawn.
    QString zone1;
    QString zone2;
    //! Take away the kind's photo layers of sheets not in the list before adding.
    bool clearFirst = false;
    //! The map window's project file; the photo folder beside it is searched last.
    QString projectPath;
};

//! The scale denominator of the view (5000 at 1:5000), rounded to six decimals so that
//! a view set to 1:20000 compares as 20000 and not as the 19999.999999995 the engine
//! reads back; 100000000 while the viewer has no scale.
double ScaleDenominator( const MapViewer *viewer );

//! Where the photo of a sheet is looked for, in order: folder/sheet+suffix as given
//! (relative to the current directory), then under programDir, then under the folder
//! of projectPath when there is one. A folder ending in "/" is joined all the same.
QStringList PhotoFileCandidates( PhotoKind kind, const QString &folder, const QString &sheetNumber, const QString &projectPath, const QString &programDir );

//! The first of PhotoFileCandidates that is a file (a directory does not count); empty
//! when none is. For a web address as the folder, the photo's GDAL path once the server
//! has said it is there; empty while that is being asked in the background or when it
//! is not (see RemotePhotos).
QString FindPhotoFile( PhotoKind kind, const QString &folder, const QString &sheetNumber, const QString &projectPath, const QString &programDir );

//! The folders among the places PhotoFileCandidates looks in that exist, in that
//! order; none for a folder text that is empty or blank (no folder is set); a web
//! address as it is.
QStringList FindPhotoFolders( const QString &folder, const QString &projectPath, const QString &programDir );

//! Whether one of the folders holds a file with the kind's suffix, in any case; a web
//! address is taken to.
bool FoldersHoldPhotos( PhotoKind kind, const QStringList &folders );

//! Adds a photo layer of the kind, in list order, for each sheet whose photo file is
//! found (FindPhotoFile, the program's folder being the executable's), unless the view
//! is smaller than 1:threshold: then nothing changes at all. A photo shown already is
//! not opened again. With clearFirst the kind's other photo layers go first; a shown
//! photo of a listed sheet stays when it would be opened from the same file again, and
//! takes the options of this call, drawn anew when they change its look. Photos are
//! opened without reading their pixels and end beneath all other layers. Raises
//! AppError when a photo does not open or the viewer holds a layer of a sheet's name
//! (without case) that is not that sheet's photo of the kind: the batch ends there,
//! the photos added before it stay beneath the map. Redraws only through the viewer's
//! own last unlock.
void AddPhotoLayers( PhotoKind kind, const QStringList &sheetNumbers, const PhotoLayerOptions &options, MapViewer *viewer );

//! Removes every photo layer of the kind, also those the project brought.
void RemovePhotoLayers( PhotoKind kind, MapViewer *viewer );

//! Moves every photo layer of the kind beneath all other layers, reversing their order
//! among themselves.
void SendPhotoLayersToBack( PhotoKind kind, MapViewer *viewer );

//! Whether the viewer holds a photo layer of the kind named exactly sheetNumber.
bool IsPhotoLayerShown( PhotoKind kind, const MapViewer *viewer, const QString &sheetNumber );
