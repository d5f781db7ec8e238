/*
 * Runs the dialog that keeps named views of both map windows and moves the windows back to them.
 * OpenList picks the file from window 1's project and loads it into mPlaces; each edit changes
 * mPlaces first, then calls Keep to write the file and ShowPlaces to rebuild the list widget. Row
 * i of the widget stands for mPlaces[i], so the two must be changed together. GoTo only reads a
 * place and applies its views, converted to the coordinate system each window has now.
 */
#include "view_places_dialog.h"

#include "check_place_dock.h"
#include "kit/map_viewer.h"
#include "linked_views.h"
#include "map_window.h"
#include "platform/program_places.h"
#include "shared_state.h"
#include "util/error.h"
#include "widgets/dialogs.h"
#include "widgets/elided_label.h"
#include "widgets/error_report.h"
#include "widgets/forms.h"

#include <qgscoordinatetransform.h>
#include <qgsexception.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
// Empties itself when the dialog is destroyed, so ShowViewPlaces knows to make another.
QPointer<TfrmViewPlaces> gBox;
// When set, comes before every other choice in PlacesFolder; empty means no override.
QString gFileFolder;

QString SettingsFolder()
{
  // the folder the program chose for its settings file at start
  return ProgramPlacesAtStart( QCoreApplication::applicationDirPath() ).settingsFolder;
}

// Where the places of window 1's project go: beside its check-place list (the
// project's folder, unless the run keeps those files elsewhere), else in the settings
// folder.
QString PlacesFolder( const QString &projectPath )
{
  if ( !gFileFolder.isEmpty() )
    return gFileFolder;
  if ( !projectPath.isEmpty() )
  {
    QString folder = QFileInfo( projectPath ).absolutePath();
    if ( Forms().checkPlaces && !Forms().checkPlaces->FilePath().isEmpty() )
      folder = QFileInfo( Forms().checkPlaces->FilePath() ).absolutePath();
    // A project in a read-only folder still gets a places file, in the settings folder.
    const QFileInfo info( folder );
    if ( info.isDir() && info.isWritable() )
      return folder;
  }
  return SettingsFolder();
}
} // namespace

TfrmViewPlaces::TfrmViewPlaces( QWidget *parent ) : QDialog( parent )
{
  gBox = this;
  setObjectName( "frmViewPlaces" );
  setWindowTitle( "場所" );
  auto *layout = new QHBoxLayout( this );
  auto *left = new QVBoxLayout;
  listViewPlaces = new QListWidget( this );
  listViewPlaces->setObjectName( "listViewPlaces" );
  listViewPlaces->setSelectionMode( QAbstractItemView::SingleSelection );
  listViewPlaces->setMinimumWidth( 260 );
  left->addWidget( listViewPlaces, 1 );
  lblPlaceFile = new ElidedLabel( this );
  lblPlaceFile->setObjectName( "lblPlaceFile" );
  lblPlaceFile->setTextInteractionFlags( Qt::TextSelectableByMouse );
  left->addWidget( lblPlaceFile );
  layout->addLayout( left, 1 );

  auto *buttons = new QVBoxLayout;
  // Fills the member passed by reference and adds the button to the column, so the order of the
  // calls is the order on screen.
  const auto button = [&]( QPushButton *&field, const char *name, const QString &caption, const QString &tip )
  {
    field = new QPushButton( caption, this );
    field->setObjectName( QString::fromLatin1( name ) );
    field->setToolTip( tip );
    // Keeps Enter from pressing whichever of these buttons happens to have the focus.
    field->setAutoDefault( false );
    buttons->addWidget( field );
  };
  button( bbtnPlaceAdd, "bbtnPlaceAdd", "今の表示を追加", "両方のウィンドウの今の表示範囲に名前を付けて追加" );
  button( bbtnPlaceGo, "bbtnPlaceGo", "移動", "選んだ場所へ両方のウィンドウを移動（ダブルクリックでも移動）" );
  button( bbtnPlaceRename, "bbtnPlaceRename", "名前の変更", "選んだ場所の名前を変更" );
  button( bbtnPlaceDelete, "bbtnPlaceDelete", "削除", "選んだ場所を削除" );
  buttons->addStretch( 1 );
  button( bbtnPlaceClose, "bbtnPlaceClose", "閉じる", "" );
  layout->addLayout( buttons );

  connect( bbtnPlaceAdd, &QPushButton::clicked, this, Guard( [this] { bbtnPlaceAddClick(); } ) );
  connect( bbtnPlaceGo, &QPushButton::clicked, this, Guard( [this] { bbtnPlaceGoClick(); } ) );
  connect( bbtnPlaceRename, &QPushButton::clicked, this, Guard( [this] { bbtnPlaceRenameClick(); } ) );
  connect( bbtnPlaceDelete, &QPushButton::clicked, this, Guard( [this] { bbtnPlaceDeleteClick(); } ) );
  connect( bbtnPlaceClose, &QPushButton::clicked, this, &QDialog::close );
  connect( listViewPlaces, &QListWidget::itemDoubleClicked, this, Guard( [this]( QListWidgetItem *item ) { GoTo( listViewPlaces->row( item ) ); } ) );
  connect( listViewPlaces, &QListWidget::itemSelectionChanged, this, [this] { ShowButtons(); } );
  // another project in window 1 brings its own places
  if ( MapWindow *window = Forms().Map( 1 ) )
    connect( window->Viewer(), &MapViewer::projectReplaced, this, Guard( [this] { OpenList(); } ) );
  // Comes last because it fills the list, the label and the button states, which must all exist by
  // then.
  OpenList();
}

TfrmViewPlaces::~TfrmViewPlaces() = default;

void TfrmViewPlaces::SetFileFolder( const QString &folder )
{
  gFileFolder = folder;
}

// mReadPath remembers the file last tried and mFilePath the file to write to. They differ after a
// failed read: mFilePath is empty so nothing is saved, while mReadPath stays, so the same path is
// not tried and warned about again.
void TfrmViewPlaces::OpenList()
{
  const QString project = MapWindow::ProjectViewer( 1 ) ? Shared().Window( 1 ).projectPath : QString();
  const QString path = QDir( PlacesFolder( project ) ).filePath( ViewPlacesFileName( project ) );
  if ( path == mReadPath )
    return;
  mReadPath = path;
  mFilePath = path;
  mToldWriteFailure = false;
  mPlaces.clear();
  try
  {
    mPlaces = ReadViewPlaces( path );
  }
  catch ( const AppError &error )
  {
    // writing over a file that cannot be read would lose its places
    mFilePath.clear();
    ShowWarning( this, error.message() + QStringLiteral( "\nこの一覧の変更は保存されません" ) );
  }
  ShowPlaces( mPlaces.isEmpty() ? -1 : 0 );
}

// An empty mFilePath means the list could not be read; edits then live only in memory.
void TfrmViewPlaces::Keep()
{
  if ( mFilePath.isEmpty() )
    return;
  try
  {
    QDir().mkpath( QFileInfo( mFilePath ).absolutePath() );
    WriteViewPlaces( mFilePath, mPlaces );
    // A success arms the warning again, so a later failure is told anew.
    mToldWriteFailure = false;
  }
  catch ( const AppError &error )
  {
    // told once; the next changes try again quietly
    if ( !mToldWriteFailure )
      ShowWarning( this, error.message() );
    mToldWriteFailure = true;
  }
}

// Rebuilds every row from mPlaces and selects the given one; -1 or an index past the end selects
// none.
void TfrmViewPlaces::ShowPlaces( int selected )
{
  listViewPlaces->clear();
  for ( const ViewPlace &place : mPlaces )
    listViewPlaces->addItem( place.name );
  if ( selected >= 0 && selected < mPlaces.size() )
    listViewPlaces->setCurrentRow( selected );
  lblPlaceFile->SetWholeText( mFilePath.isEmpty() ? QStringLiteral( "保存されません" ) : QDir::toNativeSeparators( mFilePath ) );
  // Called outright, as the selection signal need not fire when an empty list stays empty.
  ShowButtons();
}

void TfrmViewPlaces::ShowButtons()
{
  const bool chosen = SelectedIndex() >= 0;
  for ( QPushButton *button : { bbtnPlaceGo, bbtnPlaceRename, bbtnPlaceDelete } )
    button->setEnabled( chosen );
}

// The current row can remain after its item is deselected, so the item itself is asked too. The
// result is a valid index into mPlaces or -1.
int TfrmViewPlaces::SelectedIndex() const
{
  const int row = listViewPlaces->currentRow();
  return row >= 0 && row < mPlaces.size() && listViewPlaces->item( row )->isSelected() ? row : -1;
}

int TfrmViewPlaces::IndexOf( const QString &name ) const
{
  for ( int i = 0; i < mPlaces.size(); ++i )
  {
    if ( mPlaces.at( i ).name == name )
      return i;
  }
  return -1;
}

// Takes the views before asking for the name. True means the place is in the list, even if Keep
// could not write the file.
bool TfrmViewPlaces::AddCurrentView()
{
  ViewPlace place;
  for ( int n = 1; n <= 2; ++n )
  {
    if ( const MapViewer *viewer = MapWindow::ProjectViewer( n ) )
      place.window[n - 1] = PlaceView{ PlaceCrsText( viewer->Frame().crs ), viewer->VisibleExtent() };
  }
  if ( !place.window[0] && !place.window[1] )
  {
    ShowWarning( this, "どちらのウィンドウにもプロジェクトがありません" );
    return false;
  }
  // no name offered: the input box answers a Cancel with the name it offered
  place.name = Dialogs().InputText( this, "場所", "場所の名前", QString() ).trimmed();
  if ( place.name.isEmpty() )
    return false;
  int index = IndexOf( place.name );
  if ( index >= 0 )
  {
    if ( !Dialogs().Ask( this, QStringLiteral( "「%1」を置き換えますか？" ).arg( place.name ) ) )
      return false;
    // A replaced place keeps its position; a new one goes to the end, so with three places it gets
    // index 3.
    mPlaces[index] = place;
  }
  else
  {
    index = mPlaces.size();
    mPlaces << place;
  }
  Keep();
  ShowPlaces( index );
  return true;
}

void TfrmViewPlaces::GoTo( int index )
{
  if ( index < 0 || index >= mPlaces.size() )
    return;
  // A copy, so the move does not depend on mPlaces staying the same while the windows are
  // activated and redrawn.
  const ViewPlace place = mPlaces.at( index );
  // window 1 leads: while the views are linked, window 2 follows its move
  if ( ViewsLinked() && MapWindow::ProjectViewer( 1 ) && place.window[0] )
  {
    MapWindow *window1 = Forms().Map( 1 );
    window1->ActivateWindow();
    // If activating the window has not made it the active one by now, its activation step is run
    // directly, before any view moves.
    if ( Shared().activeWindowIndex != 1 )
      window1->FormActivate();
  }
  QStringList failed;
  // Window 2 comes second, so its own stored view is applied after any move it made by following
  // window 1.
  for ( int n = 1; n <= 2; ++n )
  {
    MapViewer *viewer = MapWindow::ProjectViewer( n );
    const std::optional<PlaceView> &view = place.window[n - 1];
    if ( !viewer || !view )
      continue;
    QgsRectangle extent = view->extent;
    const QgsCoordinateReferenceSystem stored = PlaceCrs( view->crs );
    // With either system unknown there is nothing to convert between, and the stored numbers are
    // used as they are.
    const QgsCoordinateReferenceSystem present = viewer->Frame().crs;
    // the project may have moved to another system since: the same ground in this one
    if ( stored.isValid() && present.isValid() && stored != present )
    {
      try
      {
        extent = QgsCoordinateTransform( stored, present, viewer->Frame().context ).transformBoundingBox( extent );
      }
      catch ( const QgsCsException & )
      {
        failed << QStringLiteral( "ウィンドウ%1" ).arg( n );
        // Only this window is left where it is; the other still moves, and one message after the
        // loop names each window that failed.
        continue;
      }
    }
    viewer->SetVisibleExtent( extent );
  }
  if ( !failed.isEmpty() )
    ShowWarning( this, QStringLiteral( "場所「%1」を%2の座標系に変換できません" ).arg( place.name, failed.join( QStringLiteral( "、" ) ) ) );
}

void TfrmViewPlaces::Rename( int index )
{
  if ( index < 0 || index >= mPlaces.size() )
    return;
  const QString old = mPlaces.at( index ).name;
  const QString name = Dialogs().InputText( this, "場所", "新しい名前", old ).trimmed();
  // An unchanged name also covers Cancel, since the input box then answers with the name it
  // offered.
  if ( name.isEmpty() || name == old )
    return;
  // Unlike adding, renaming to a taken name is refused, so no other place is overwritten.
  if ( IndexOf( name ) >= 0 )
  {
    ShowWarning( this, QStringLiteral( "「%1」はすでにあります" ).arg( name ) );
    return;
  }
  mPlaces[index].name = name;
  Keep();
  ShowPlaces( index );
}

void TfrmViewPlaces::Remove( int index )
{
  if ( index < 0 || index >= mPlaces.size() )
    return;
  if ( !Dialogs().Ask( this, QStringLiteral( "場所「%1」を削除しますか？" ).arg( mPlaces.at( index ).name ) ) )
    return;
  mPlaces.removeAt( index );
  Keep();
  // Selects the place that moved up into the gap, or the new last one: removing index 2 of three
  // gives min(2, 1) = 1. Removing the only place gives -1, no selection.
  ShowPlaces( std::min( index, int( mPlaces.size() ) - 1 ) );
}

void TfrmViewPlaces::bbtnPlaceAddClick()
{
  AddCurrentView();
}

void TfrmViewPlaces::bbtnPlaceGoClick()
{
  // With nothing selected this passes -1, which GoTo ignores; Rename and Remove do the same.
  GoTo( SelectedIndex() );
}

void TfrmViewPlaces::bbtnPlaceRenameClick()
{
  Rename( SelectedIndex() );
}

void TfrmViewPlaces::bbtnPlaceDeleteClick()
{
  Remove( SelectedIndex() );
}

void ShowViewPlaces()
{
  // The constructor stores the new dialog in gBox, so the result of new needs no assignment; the
  // main frame owns it as parent.
  if ( !gBox )
    new TfrmViewPlaces( Forms().mainFrame );
  gBox->show();
  gBox->raise();
  gBox->activateWindow();
}
