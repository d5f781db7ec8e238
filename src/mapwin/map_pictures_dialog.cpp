/*
 * Lets the user choose format, resolution and a base name, then saves the views of both map
 * windows as pictures. The constructor builds the controls and proposes a base path; Save reads
 * them, adds a suffix per picture and hands the drawing and writing to the map_pictures functions.
 * The order of entries in the two combo boxes is part of the logic, because Save goes by their
 * indexes. One dialog is shared through gBox and shown again by ShowMapPicturesDialog.
 */
#include "map_pictures_dialog.h"

#include "kit/map_viewer.h"
#include "map_pictures.h"
#include "map_window.h"
#include "shared_state.h"
#include "util/error.h"
#include "widgets/dialogs.h"
#include "widgets/error_report.h"
#include "widgets/forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace
{
// Becomes null by itself when the dialog is destroyed, for instance along with its parent, so the
// next call builds a new one instead of using a dead pointer.
QPointer<TfrmMapPictures> gBox;

// In the order of the entries of cmbPictureScale; a change to one needs the same change to the
// other, and to the clamp in Save.
const double kScales[] = { 1, 2, 4 };

// Beside window 1's project, named after it; the documents folder without one.
QString DefaultBase()
{
  const QString project = Shared().Window( 1 ).projectPath;
  if ( project.isEmpty() )
    return QDir( StartFolder( FileKind::MapPictures ) ).filePath( QStringLiteral( "map" ) );
  const QFileInfo info( project );
  // "D:/work/town.v2.qgz" gives "D:/work/town.v2_map": only the last extension is dropped.
  return info.absoluteDir().filePath( info.completeBaseName() + QStringLiteral( "_map" ) );
}
} // namespace

TfrmMapPictures::TfrmMapPictures( QWidget *parent ) : QDialog( parent )
{
  // Registered here, which is why ShowMapPicturesDialog can drop the result of new.
  gBox = this;
  setObjectName( "frmMapPictures" );
  setWindowTitle( "地図の画像を保存" );
  auto *grid = new QGridLayout( this );
  grid->addWidget( new QLabel( "形式", this ), 0, 0 );
  cmbPictureFormat = new QComboBox( this );
  cmbPictureFormat->setObjectName( "cmbPictureFormat" );
  // Save takes index 1 as GeoTIFF and anything else as PNG, so the order matters.
  cmbPictureFormat->addItems( { "PNG（ワールドファイル .pgw と .prj 付き）", "GeoTIFF" } );
  grid->addWidget( cmbPictureFormat, 0, 1, 1, 2 );
  grid->addWidget( new QLabel( "解像度", this ), 1, 0 );
  cmbPictureScale = new QComboBox( this );
  cmbPictureScale->setObjectName( "cmbPictureScale" );
  cmbPictureScale->addItems( { "画面と同じ（×1）", "縦横 2 倍（×2）", "縦横 4 倍（×4）" } );
  // Index 1 is ×2 in kScales.
  cmbPictureScale->setCurrentIndex( 1 );
  grid->addWidget( cmbPictureScale, 1, 1, 1, 2 );
  ckPictureSideBySide = new QCheckBox( "2 つの地図を横に並べた PNG も保存（メール用）", this );
  ckPictureSideBySide->setObjectName( "ckPictureSideBySide" );
  ckPictureSideBySide->setChecked( true );
  grid->addWidget( ckPictureSideBySide, 2, 0, 1, 3 );
  grid->addWidget( new QLabel( "保存先", this ), 3, 0 );
  editPictureBase = new QLineEdit( this );
  editPictureBase->setObjectName( "editPictureBase" );
  editPictureBase->setMinimumWidth( 360 );
  editPictureBase->setToolTip( "この名前に _1（ウィンドウ１）、_2（ウィンドウ２）、_both（並べたもの）を付けて保存します" );
  grid->addWidget( editPictureBase, 3, 1 );
  bbtnPictureBrowse = new QPushButton( "参照...", this );
  bbtnPictureBrowse->setObjectName( "bbtnPictureBrowse" );
  grid->addWidget( bbtnPictureBrowse, 3, 2 );
  auto *buttons = new QHBoxLayout;
  buttons->addStretch( 1 );
  bbtnPictureSave = new QPushButton( "保存", this );
  bbtnPictureSave->setObjectName( "bbtnPictureSave" );
  bbtnPictureSave->setDefault( true );
  bbtnPictureClose = new QPushButton( "閉じる", this );
  bbtnPictureClose->setObjectName( "bbtnPictureClose" );
  buttons->addWidget( bbtnPictureSave );
  buttons->addWidget( bbtnPictureClose );
  grid->addLayout( buttons, 4, 0, 1, 3 );
  // Proposed once, at construction. Closing only hides the dialog, so a path the user typed is
  // still there when it is shown again.
  editPictureBase->setText( QDir::toNativeSeparators( DefaultBase() ) );
  connect( bbtnPictureBrowse, &QPushButton::clicked, this, Guard( [this] { bbtnPictureBrowseClick(); } ) );
  connect( bbtnPictureSave, &QPushButton::clicked, this, Guard( [this] { Save(); } ) );
  connect( bbtnPictureClose, &QPushButton::clicked, this, &QDialog::close );
}

TfrmMapPictures::~TfrmMapPictures() = default;

void TfrmMapPictures::bbtnPictureBrowseClick()
{
  const QFileInfo base( editPictureBase->text() );
  const std::optional<QString> path = SaveFileOfKind( this, FileKind::MapPictures, "地図の画像を保存", "PNG (*.png);;GeoTIFF (*.tif)", "png", base.fileName() );
  if ( !path )
    return;
  // the name without its extension: the windows' files take their own
  const QFileInfo chosen( *path );
  QString name = chosen.fileName();
  // The 1 is for the dot: "town_map.png" loses 4 characters and becomes "town_map". Without this,
  // Save would produce "town_map.png_1.png".
  if ( !chosen.suffix().isEmpty() )
    name.chop( chosen.suffix().size() + 1 );
  editPictureBase->setText( QDir::toNativeSeparators( chosen.absoluteDir().filePath( name ) ) );
}

QStringList TfrmMapPictures::Save()
{
  // The edit shows native separators; the paths built below use Qt's forward slashes.
  const QString base = QDir::fromNativeSeparators( editPictureBase->text().trimmed() );
  // A path ending in a slash names a folder only and has no file name to put the suffixes on.
  if ( base.isEmpty() || QFileInfo( base ).fileName().isEmpty() )
  {
    ShowWarning( this, "保存先のファイル名を入力してください" );
    return {};
  }
  const bool tiff = cmbPictureFormat->currentIndex() == 1;
  // The clamp keeps the index inside kScales: with nothing selected the index is -1, which becomes
  // 0, the screen resolution.
  const double scale = kScales[std::clamp( cmbPictureScale->currentIndex(), 0, 2 )];
  QStringList written;
  try
  {
    for ( int n = 1; n <= 2; ++n )
    {
      const MapViewer *viewer = MapWindow::ProjectViewer( n );
      // A window without a project is passed over, so a single open project still gets its own
      // picture.
      if ( !viewer )
        continue;
      // Base "D:/work/town_map" with GeoTIFF gives "D:/work/town_map_1.tif" for window 1 and
      // "D:/work/town_map_2.tif" for window 2.
      const QString path = QStringLiteral( "%1_%2.%3" ).arg( base ).arg( n ).arg( tiff ? "tif" : "png" );
      WriteViewPicture( viewer, path, tiff ? PictureFormat::GeoTiff : PictureFormat::PngWithWorldFile, scale );
      // Added only once the write has returned, so the failure message below lists finished
      // pictures. The .pgw and .prj files are not listed.
      written << path;
    }
    if ( written.isEmpty() )
    {
      ShowWarning( this, "どちらのウィンドウにもプロジェクトがありません" );
      return {};
    }
    if ( ckPictureSideBySide->isChecked() )
    {
      // A PNG whichever format was chosen, at the same scale as the single pictures.
      const QString path = base + QStringLiteral( "_both.png" );
      WriteSideBySidePicture( MapWindow::ProjectViewer( 1 ), MapWindow::ProjectViewer( 2 ), path, scale );
      written << path;
    }
  }
  catch ( const AppError &error )
  {
    // what was written before the failure stays, and is named
    QString text = error.message();
    if ( !written.isEmpty() )
      text += QStringLiteral( "\n\n保存できたファイル:\n" ) + QDir::toNativeSeparators( written.join( QLatin1Char( '\n' ) ) );
    ShowWarning( this, text );
    // Empty even if the first picture was saved; the message is the only place that names it.
    return {};
  }
  ShowInformation( this, QStringLiteral( "保存完了\n" ) + QDir::toNativeSeparators( written.join( QLatin1Char( '\n' ) ) ) );
  return written;
}

void ShowMapPicturesDialog()
{
  // The main frame is the parent and so owns the dialog; no other code here deletes it.
  if ( !gBox )
    new TfrmMapPictures( Forms().mainFrame );
  gBox->show();
  // Brings the dialog forward when it was already open behind other windows.
  gBox->raise();
  gBox->activateWindow();
}
