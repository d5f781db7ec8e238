/*
 * Keeps a numbered list of check places in three forms that must agree: mPlaces in memory, a file
 * on disk, and the grid and map markers drawn from it. Opening a project in window 1 or choosing
 * another list runs OpenList, which reads the file and, for a shared list, starts a
 * SharedCheckSync. Record, SetNote and Remove change the file through Keep, then mPlaces, then
 * redraw and call SyncShared. SyncShared sends what is pending, SharedRead merges the server's
 * answer with what is still unsent, and SharedFailed schedules another try. A positive number is
 * final, a negative one marks an entry not yet sent, and 0 means no entry.
 */
#include "check_place_dock.h"

#include "kit/layer_style.h"
#include "kit/map_viewer.h"
#include "linked_views.h"
#include "map_window.h"
#include "shared_check_sync.h"
#include "shared_state.h"
#include "util/error.h"
#include "widgets/dialogs.h"
#include "widgets/elided_label.h"
#include "widgets/error_report.h"
#include "widgets/forms.h"
#include "widgets/status_panels.h"
#include "working_layers.h"

#include <qgscoordinatetransform.h>
#include <qgsexception.h>
#include <qgsgeometry.h>
#include <qgspallabeling.h>
#include <qgsproject.h>
#include <qgstextbuffersettings.h>
#include <qgstextformat.h>
#include <qgsvectordataprovider.h>
#include <qgsvectorlayer.h>
#include <qgsvectorlayerlabeling.h>

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
// The same mark the other working layers carry: the markers are no map content.
const char *const kWorkingRole = "orvanta/workingLayer";
const char *const kMarkerRole = "checks";

// The order is shared with the header captions and the widths array in the constructor: a column
// added here needs an entry at the same position in both. ColumnCount stays last, because it gives
// the grid its number of columns.
enum Column
{
  ColumnNumber,
  ColumnTime,
  ColumnX1,
  ColumnY1,
  ColumnX2,
  ColumnY2,
  ColumnNote,
  ColumnProject1,
  ColumnProject2,
  ColumnAuthor,
  ColumnCount,
};

// The layer is recognised by its custom property and not by its name, since NewMarkerLayer may
// have had to give it a numbered name. Null when the viewer has no such layer yet.
QgsVectorLayer *MarkerLayer( const MapViewer *viewer )
{
  for ( QgsMapLayer *layer : viewer->Items() )
  {
    if ( layer->customProperty( kWorkingRole ).toString() == QLatin1String( kMarkerRole ) )
      return qobject_cast<QgsVectorLayer *>( layer );
  }
  return nullptr;
}

std::unique_ptr<QgsVectorLayer> NewMarkerLayer( const MapViewer *viewer )
{
  // A name already used in the viewer is avoided by counting up from 2: with _Check_Places taken
  // the layer becomes _Check_Places_2, then _Check_Places_3.
  QString name = QStringLiteral( "_Check_Places" );
  for ( int i = 2; viewer->Get( name ); ++i )
    name = QStringLiteral( "_Check_Places_%1" ).arg( i );
  // The layer has the viewer's own system, so ShowMarkers must transform the points before it adds
  // them. The number is its single field and therefore attribute 0.
  std::unique_ptr<QgsVectorLayer> layer = CreateMemoryLayer( name, QgsWkbTypes::PointGeometry, viewer->Frame().crs, QStringLiteral( "field=number:integer" ) );
  layer->setCustomProperty( kWorkingRole, QString::fromLatin1( kMarkerRole ) );
  VectorStyle style;
  style.markerColor = QColor( 255, 140, 0 );
  style.outlineColor = QColor( 90, 40, 0 );
  style.markerSize = -9;
  style.markerStyle = MarkerStyle::Diamond;
  ApplyVectorStyle( layer.get(), style );

  // the number beside each marker, on a light halo so that it reads over any map
  QgsPalLayerSettings label;
  label.fieldName = QStringLiteral( "number" );
  label.placement = QgsPalLayerSettings::OverPoint;
  label.quadOffset = QgsPalLayerSettings::QuadrantAboveRight;
  label.xOffset = 1.5;
  label.yOffset = -1.5;
  // Labels are drawn even where they overlap; otherwise the placement engine would drop the
  // numbers of places lying close together.
  label.displayAll = true;
  QgsTextFormat format;
  QFont font = format.font();
  font.setBold( true );
  format.setFont( font );
  format.setSize( 9 );
  format.setColor( QColor( 90, 40, 0 ) );
  QgsTextBufferSettings halo;
  halo.setEnabled( true );
  halo.setSize( 0.8 );
  halo.setColor( QColor( 255, 255, 255 ) );
  format.setBuffer( halo );
  label.setFormat( format );
  // The layer takes ownership of the labeling object.
  layer->setLabeling( new QgsVectorLayerSimpleLabeling( label ) );
  layer->setLabelsEnabled( true );
  SetHiddenFromLegend( layer.get(), true );
  return layer;
}

// One setting for the whole program, empty for the usual place beside the project. OpenList alone
// reads it, so a change does not move a list that is already open.
QString gFileFolder;

// The grid's edit triggers apply to the whole table, so the editable flag is what restricts typing
// to the note column. The grid owns the item once it is set.
QTableWidgetItem *Cell( const QString &text, bool editable = false )
{
  auto *item = new QTableWidgetItem( text );
  item->setFlags( editable ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable );
  return item;
}

QString AuthorName()
{
  const QString login = Shared().loginName;
  return login.isEmpty() ? SystemUserName() : login;
}

// An srid of 0 or less gives an invalid system, which InSystem answers by leaving the point
// unmoved.
QgsCoordinateReferenceSystem CrsOfSrid( int srid )
{
  return srid > 0 ? QgsCoordinateReferenceSystem::fromEpsgId( srid ) : QgsCoordinateReferenceSystem();
}

QgsCoordinateReferenceSystem WindowCrs( int n )
{
  const MapViewer *viewer = MapWindow::ProjectViewer( n );
  return viewer ? viewer->Frame().crs : QgsCoordinateReferenceSystem();
}

// A point stamped in another system, in this one; as it was when it cannot be moved.
QgsPointXY InSystem( const QgsPointXY &point, const QgsCoordinateReferenceSystem &from, const QgsCoordinateReferenceSystem &to )
{
  if ( !from.isValid() || !to.isValid() || from == to )
    return point;
  try
  {
    return QgsCoordinateTransform( from, to, QgsProject::instance()->transformContext() ).transform( point );
  }
  catch ( const QgsCsException & )
  {
    return point;
  }
}

// SharedRead uses this to find what an answer from the server altered. A field left out here
// would, when it alone changes, reach neither the file nor the grid.
bool SamePlace( const CheckPlace &a, const CheckPlace &b )
{
  return a.number == b.number && a.id == b.id && a.author == b.author && a.pending == b.pending && a.time == b.time && a.point1 == b.point1 &&
         a.point2 == b.point2 && a.project1 == b.project1 && a.project2 == b.project2 && a.note == b.note;
}
} // namespace

TfrmCheckPlaces::TfrmCheckPlaces( QWidget *parent ) : QDockWidget( parent )
{
  Forms().checkPlaces = this;
  // the numbered check places come back with every project opened
  OnWorkingLayersCreated( [this]( MapViewer *viewer ) { ShowMarkers( viewer ); } );
  setObjectName( "frmCheckPlaces" );
  setWindowTitle( "チェック箇所一覧" );

  auto *body = new QWidget( this );
  auto *layout = new QVBoxLayout( body );
  layout->setContentsMargins( 4, 4, 4, 4 );
  auto *buttons = new QHBoxLayout;
  const auto button = [&]( QPushButton *&field, const char *name, const QString &caption, const QString &tip )
  {
    field = new QPushButton( caption, body );
    field->setObjectName( QString::fromLatin1( name ) );
    field->setToolTip( tip );
    buttons->addWidget( field );
  };
  button( bbtnCheckGo, "bbtnCheckGo", "移動", "選んだチェック箇所へ移動（表示範囲を連動しているときは両方のウィンドウ）" );
  button( bbtnCheckNote, "bbtnCheckNote", "メモ編集", "選んだチェック箇所のメモを編集" );
  button( bbtnCheckDelete, "bbtnCheckDelete", "削除", "選んだチェック箇所を削除" );
  button( bbtnCheckCsv, "bbtnCheckCsv", "CSV出力", "一覧をCSVファイルに保存" );
  lblCheckFile = new ElidedLabel( body );
  lblCheckFile->setObjectName( "lblCheckFile" );
  lblCheckFile->setTextInteractionFlags( Qt::TextSelectableByMouse );
  buttons->addSpacing( 12 );
  buttons->addWidget( lblCheckFile, 1 );
  layout->addLayout( buttons );

  gridCheckPlaces = new QTableWidget( 0, ColumnCount, body );
  gridCheckPlaces->setObjectName( "gridCheckPlaces" );
  gridCheckPlaces->setHorizontalHeaderLabels( { "番号", "日時", "X1", "Y1", "X2", "Y2", "メモ", "プロジェクト1", "プロジェクト2", "作成者" } );
  gridCheckPlaces->verticalHeader()->hide();
  gridCheckPlaces->setSelectionBehavior( QAbstractItemView::SelectRows );
  gridCheckPlaces->setSelectionMode( QAbstractItemView::SingleSelection );
  // a double click moves the windows; the note is edited by typing or F2
  gridCheckPlaces->setEditTriggers( QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed );
  gridCheckPlaces->horizontalHeader()->setSectionResizeMode( ColumnNote, QHeaderView::Stretch );
  // One width for each Column value; 0 leaves the note column alone, which stretches over the
  // space that remains.
  const int widths[] = { 56, 140, 96, 96, 96, 96, 0, 110, 110, 90 };
  for ( int column = 0; column < ColumnCount; ++column )
  {
    if ( widths[column] > 0 )
      gridCheckPlaces->setColumnWidth( column, widths[column] );
  }
  layout->addWidget( gridCheckPlaces );
  setWidget( body );
  // Single shot, because SharedFailed starts it anew after each failure with a longer delay.
  mRetry = new QTimer( this );
  mRetry->setSingleShot( true );
  connect( mRetry, &QTimer::timeout, this, Guard( [this] { SyncShared(); } ) );

  connect( gridCheckPlaces, &QTableWidget::cellDoubleClicked, this, Guard( [this]( int row, int ) { gridCheckPlacesDblClick( row ); } ) );
  connect( gridCheckPlaces, &QTableWidget::itemChanged, this,
           Guard(
               [this]( QTableWidgetItem *item )
               {
                 // Only the note can be typed in. The row is turned into an entry number first, as
                 // SetNote finds entries by number.
                 if ( item->column() == ColumnNote )
                   SetNote( NumberAtRow( item->row() ), item->text() );
               } ) );
  connect( bbtnCheckGo, &QPushButton::clicked, this, Guard( [this] { GoToPlace( SelectedNumber() ); } ) );
  connect( bbtnCheckNote, &QPushButton::clicked, this, Guard( [this] { bbtnCheckNoteClick(); } ) );
  connect( bbtnCheckDelete, &QPushButton::clicked, this, Guard( [this] { bbtnCheckDeleteClick(); } ) );
  connect( bbtnCheckCsv, &QPushButton::clicked, this, Guard( [this] { bbtnCheckCsvClick(); } ) );
  ShowFileState();
}

TfrmCheckPlaces::~TfrmCheckPlaces()
{
  // Another dock may have registered itself since, and its registration must stay. The callback
  // holds this object's pointer, so it has to be withdrawn before the object is gone.
  if ( Forms().checkPlaces == this )
  {
    Forms().checkPlaces = nullptr;
    OnWorkingLayersCreated( {} );
  }
}

void TfrmCheckPlaces::SetFileFolder( const QString &folder )
{
  gFileFolder = folder;
}

void TfrmCheckPlaces::WatchWindow( MapWindow *window )
{
  // The number is captured, not the window: ProjectReplaced looks the window up again and returns
  // when it is no longer there.
  const int n = window->Number();
  connect( window->Viewer(), &MapViewer::projectReplaced, this, Guard( [this, n] { ProjectReplaced( n ); } ) );
}

void TfrmCheckPlaces::ProjectReplaced( int n )
{
  MapWindow *window = Forms().Map( n );
  if ( !window )
    return;
  MapViewer *viewer = window->Viewer();
  mProjectPath[n - 1] = viewer->IsEmpty() ? QString() : Shared().Window( n ).projectPath;
  // window 2's markers come with its working layers
  if ( n != 1 )
    return;
  // Set before OpenList, which hands this system to the file it reads and needs it to place the
  // server's entries.
  mCrs = viewer->Frame().crs;
  OpenList();
}

void TfrmCheckPlaces::UseSharedList( const QString &service, const QString &listName )
{
  // Compared after trimming, so that applying the same options again, or with stray blanks, does
  // not reopen the list and drop its link.
  if ( service.trimmed() == mService && listName.trimmed() == mListName )
    return;
  mService = service.trimmed();
  mListName = listName.trimmed();
  mFilePath.clear(); // read again, from the file of this list
  OpenList();
}

void TfrmCheckPlaces::OpenList()
{
  // Both names are needed. With either one blank the list stays in the project's own file and no
  // link is made.
  const bool shared = !mService.isEmpty() && !mListName.isEmpty();
  QString file = shared ? SharedCheckPlaceFilePath( mProjectPath[0], mListName ) : CheckPlaceFilePath( mProjectPath[0] );
  // Only the folder is exchanged; the file name worked out for the project or the shared list is
  // kept.
  if ( !file.isEmpty() && !gFileFolder.isEmpty() )
    file = QDir( gFileFolder ).filePath( QFileInfo( file ).fileName() );
  // The same file opened again keeps the list in memory, including changes the file may lack. An
  // empty path does not count as the same, so entries held only in memory are cleared when the
  // project is closed.
  if ( file == mFilePath && !file.isEmpty() )
    return;
  // The flags below belong to the link being dropped. A busy flag carried over would make
  // SyncShared wait for an answer that the new link was never asked for.
  mShared.reset();
  mRetry->stop();
  mSyncBusy = mSyncAgain = mOnline = mToldUnreachable = false;
  mOfflineReason.clear();
  mSentNote.clear();
  mWaited = 0;
  mRetryMs = 1000;
  mFilePath = file;
  mFileBehind = false;
  mPlaces.clear();
  mUnsentRemovals.clear();
  try
  {
    // Removals the server has not taken are stored in the file as entries marked Remove. They go
    // to mUnsentRemovals and not into the grid, so a removal made while offline is still sent
    // after a restart.
    for ( const CheckPlace &place : CheckPlaceFile( mFilePath, mCrs ).Read() )
      ( place.pending == CheckPending::Remove ? mUnsentRemovals : mPlaces ) << place;
    SortPlaces();
  }
  catch ( const AppError &error )
  {
    // writing into a file that cannot be read could destroy its entries
    mFilePath.clear();
    ShowWarning( this, error.message() + QStringLiteral( "\nこのプロジェクトのチェック箇所は保存されません" ) );
  }
  // No link without a usable file, since the file is what preserves unsent entries. Elsewhere a
  // non-null mShared therefore implies a non-empty mFilePath.
  if ( shared && !mFilePath.isEmpty() )
  {
    mShared = std::make_unique<SharedCheckSync>( mService, mListName );
    connect( mShared.get(), &SharedCheckSync::read, this, Guard( [this]( const QList<SharedCheckEntry> &entries, const QStringList &sent ) { SharedRead( entries, sent ); } ) );
    // The list of ids is ignored: after a failure nothing counts as sent, and each entry keeps its
    // pending mark for the next try.
    connect( mShared.get(), &SharedCheckSync::failed, this, Guard( [this]( const QString &reason, const QStringList & ) { SharedFailed( reason ); } ) );
    connect( mShared.get(), &SharedCheckSync::changed, this, Guard( [this] { SyncShared(); } ) );
    connect( mShared.get(), &SharedCheckSync::offline, this, Guard( [this]( const QString &reason ) {
               mOnline = false;
               mOfflineReason = reason;
               ShowSharedState();
             } ) );
    mShared->Start();
    // Called even when nothing is pending, because the answer also brings the server's list.
    SyncShared();
  }
  ShowPlaces();
  ShowFileState();
  ShowMarkersInBoth();
}

// Runs change on the file only while the file is in step with the list. Once a write has failed,
// the next call ignores change and writes both lists whole, so a caller that finds mFileBehind set
// must update the lists before calling. Without a file it does nothing, and the list lives in
// memory only.
template <typename Change> void TfrmCheckPlaces::Keep( Change change )
{
  if ( mFilePath.isEmpty() )
    return;
  const CheckPlaceFile file( mFilePath, mCrs );
  try
  {
    // The unsent removals are written too; leaving them out would make the program forget to tell
    // the server about them.
    if ( mFileBehind )
      file.ReplaceAll( mPlaces + mUnsentRemovals );
    else
      change( file );
    // Reached only when the write did not throw, so the flag stays set until a full rewrite has
    // succeeded.
    mFileBehind = false;
  }
  catch ( const AppError &error )
  {
    // told once; the next changes try again quietly
    if ( !mFileBehind )
      ShowWarning( this, error.message() + QStringLiteral( "\n一覧はメモリ上にだけ残ります" ) );
    mFileBehind = true;
  }
  ShowFileState();
}

void TfrmCheckPlaces::Record( const QgsPointXY &point1, const std::optional<QgsPointXY> &point2 )
{
  CheckPlace place;
  // The id identifies the entry in the file, on the server and in the lists of sent changes. The
  // number cannot do that, as it changes when the database assigns the final one.
  place.id = QUuid::createUuid().toString( QUuid::WithoutBraces );
  place.author = AuthorName();
  if ( mShared )
  {
    // the database gives the number; till then one below every number held here
    place.pending = CheckPending::Insert;
    // With 4, 5 and -1 held, the new entry gets -2. Counting downwards keeps these provisional
    // numbers distinct from each other and from the server's positive ones.
    for ( const CheckPlace &other : mPlaces )
      place.number = std::min( place.number, other.number );
    --place.number;
  }
  else
  {
    // One above the highest number in use, so gaps are not filled: 1, 2 and 5 give 6. Once 5 is
    // removed, the next entry is 3.
    for ( const CheckPlace &other : mPlaces )
      place.number = std::max( place.number, other.number );
    ++place.number;
  }
  place.time = QDateTime::currentDateTime();
  mSentNote.clear();
  place.point1 = point1;
  place.point2 = point2;
  place.project1 = QFileInfo( mProjectPath[0] ).fileName();
  place.project2 = QFileInfo( mProjectPath[1] ).fileName();

  // on disk before the list shows it
  const bool behind = mFileBehind;
  if ( !behind )
    Keep( [&]( const CheckPlaceFile &file ) { mShared ? file.Store( { place }, {} ) : file.Insert( place ); } );
  mPlaces << place;
  if ( behind )
    Keep( []( const CheckPlaceFile & ) {} );
  ShowPlaces();
  ShowMarkersInBoth();
  // The new entry is the last row in either mode: it has the highest number of a private list or
  // the lowest provisional one of a shared list, which is also where SortPlaces would put it.
  gridCheckPlaces->selectRow( gridCheckPlaces->rowCount() - 1 );
  SyncShared();
}

void TfrmCheckPlaces::SetNote( int number, const QString &note )
{
  const int index = IndexOf( number );
  // An unchanged note ends here, without a write to the file or a mark to send it.
  if ( index < 0 || mPlaces.at( index ).note == note )
    return;
  // A copy is changed first, so that the file receives the new note before the list does.
  CheckPlace place = mPlaces.at( index );
  place.note = note;
  // an entry not yet sent takes its note along
  if ( mShared && place.pending != CheckPending::Insert )
    place.pending = CheckPending::Note;
  const bool behind = mFileBehind;
  if ( !behind )
    Keep( [&]( const CheckPlaceFile &file ) { mShared ? file.Store( { place }, {} ) : file.SetNote( number, note ); } );
  mPlaces[index] = place;
  if ( behind )
    Keep( []( const CheckPlaceFile & ) {} );
  ShowPlaces();
  SyncShared();
}

void TfrmCheckPlaces::Remove( int number )
{
  const int index = IndexOf( number );
  if ( index < 0 )
    return;
  CheckPlace place = mPlaces.at( index );
  // the shared list still holds an entry it was sent: the file keeps the removal
  // until the server has taken it
  const bool tell = mShared && place.pending != CheckPending::Insert;
  place.pending = CheckPending::Remove;
  const bool behind = mFileBehind;
  if ( !behind )
  {
    // There are three cases. A private list deletes the entry by number. An entry the server knows
    // is stored again, marked Remove, until the removal is confirmed. One that is still waiting to
    // be inserted is simply dropped by its id, as there is nothing to tell the server.
    Keep(
        [&]( const CheckPlaceFile &file )
        {
          if ( !mShared )
            file.Remove( number );
          else if ( tell )
            file.Store( { place }, {} );
          else
            file.Store( {}, { place.id } );
        } );
  }
  mPlaces.removeAt( index );
  if ( tell )
    mUnsentRemovals << place;
  if ( behind )
    Keep( []( const CheckPlaceFile & ) {} );
  ShowPlaces();
  ShowMarkersInBoth();
  SyncShared();
}

void TfrmCheckPlaces::GoToPlace( int number )
{
  const int index = IndexOf( number );
  MapWindow *window1 = Forms().map1;
  MapWindow *window2 = Forms().map2;
  if ( index < 0 || !window1 || !window2 )
    return;
  MapViewer *viewer1 = window1->Viewer();
  MapViewer *viewer2 = window2->Viewer();
  // Both windows are placed from point1, transformed into each viewer's system; the stored point2
  // plays no part here.
  const QgsPointXY point = mPlaces.at( index ).point1;
  // the entry is window 1's; window 2 comes along only while the views are linked,
  // but shows the place's marker in any case
  for ( MapViewer *viewer : { viewer1, viewer2 } )
  {
    if ( viewer->IsEmpty() )
      continue;
    try
    {
      const QgsPointXY local = TransformPoint( viewer1, viewer, point );
      if ( viewer == viewer1 || ViewsLinked() )
        viewer->SetCenter( local );
      MoveScopeMarker( viewer, local.x(), local.y() );
    }
    catch ( const QgsCsException & )
    {
      // outside the other system's area: that window stays where it is
    }
  }
}

void TfrmCheckPlaces::ShowMarkers( MapViewer *viewer )
{
  if ( !viewer || viewer->IsEmpty() )
    return;
  QgsVectorLayer *layer = MarkerLayer( viewer );
  if ( !layer )
  {
    // An empty list does not create a layer, but a layer that already exists goes on below and is
    // emptied, so the marker of the last entry removed disappears.
    if ( mPlaces.isEmpty() )
      return;
    viewer->Add( NewMarkerLayer( viewer ) );
    layer = MarkerLayer( viewer );
    if ( !layer )
      return;
  }
  // the entries are in window 1's system; the other window shows the same ground
  const QgsCoordinateReferenceSystem target = viewer->Frame().crs;
  // Without two valid systems the coordinates are used as they are. For window 1 the systems
  // normally agree and no transform is made.
  const bool transform = mCrs.isValid() && target.isValid() && mCrs != target;
  const QgsCoordinateTransform toViewer( mCrs, target, viewer->Frame().context );
  QgsFeatureList features;
  for ( const CheckPlace &place : mPlaces )
  {
    QgsFeature feature( layer->fields() );
    try
    {
      feature.setGeometry( QgsGeometry::fromPointXY( transform ? toViewer.transform( place.point1 ) : place.point1 ) );
    }
    catch ( const QgsCsException & )
    {
      // The place lies outside what the target system can express. It gets no marker in this
      // window but stays in the list.
      continue;
    }
    // an entry not yet numbered shows no number
    feature.setAttribute( 0, place.number > 0 ? QVariant( place.number ) : QVariant() );
    features << feature;
  }
  // The features are replaced as a whole, directly in the provider and outside any edit session.
  // The layer does not notice such changes by itself, hence the new extent and the repaint that
  // follow.
  layer->dataProvider()->deleteFeatures( layer->allFeatureIds() );
  layer->dataProvider()->addFeatures( features );
  layer->updateExtents();
  layer->triggerRepaint();
}

void TfrmCheckPlaces::ShowMarkersInBoth()
{
  for ( MapWindow *window : { Forms().map1, Forms().map2 } )
  {
    if ( window )
      ShowMarkers( window->Viewer() );
  }
}

void TfrmCheckPlaces::ShowPlaces()
{
  // Filling the cells emits itemChanged, which the constructor connects to SetNote. Without the
  // blocker, each note written here would come back as if the user had typed it.
  const QSignalBlocker quiet( gridCheckPlaces );
  const int selected = SelectedNumber();
  gridCheckPlaces->setRowCount( mPlaces.size() );
  for ( int row = 0; row < mPlaces.size(); ++row )
  {
    const CheckPlace &place = mPlaces.at( row );
    gridCheckPlaces->setItem( row, ColumnNumber, Cell( place.number > 0 ? QString::number( place.number ) : QStringLiteral( "未送信" ) ) );
    gridCheckPlaces->setItem( row, ColumnTime, Cell( place.time.toLocalTime().toString( QStringLiteral( "yyyy/MM/dd HH:mm:ss" ) ) ) );
    gridCheckPlaces->setItem( row, ColumnX1, Cell( CheckPlaceCoordinateText( place.point1.x() ) ) );
    gridCheckPlaces->setItem( row, ColumnY1, Cell( CheckPlaceCoordinateText( place.point1.y() ) ) );
    gridCheckPlaces->setItem( row, ColumnX2, Cell( place.point2 ? CheckPlaceCoordinateText( place.point2->x() ) : QString() ) );
    gridCheckPlaces->setItem( row, ColumnY2, Cell( place.point2 ? CheckPlaceCoordinateText( place.point2->y() ) : QString() ) );
    gridCheckPlaces->setItem( row, ColumnNote, Cell( place.note, true ) );
    gridCheckPlaces->setItem( row, ColumnProject1, Cell( place.project1 ) );
    gridCheckPlaces->setItem( row, ColumnProject2, Cell( place.project2 ) );
    gridCheckPlaces->setItem( row, ColumnAuthor, Cell( place.author ) );
    for ( int column : { ColumnNumber, ColumnX1, ColumnY1, ColumnX2, ColumnY2 } )
      gridCheckPlaces->item( row, column )->setTextAlignment( Qt::AlignRight | Qt::AlignVCenter );
    if ( place.number == selected )
      gridCheckPlaces->selectRow( row );
  }
  if ( !mPlaces.isEmpty() )
    gridCheckPlaces->resizeColumnToContents( ColumnTime );
}

void TfrmCheckPlaces::ShowFileState()
{
  if ( mShared )
    ShowSharedState();
  else if ( mFilePath.isEmpty() )
    lblCheckFile->SetWholeText( "保存先: なし（ウィンドウ1にプロジェクトがありません）" );
  else if ( mFileBehind )
    lblCheckFile->SetWholeText( QStringLiteral( "保存できません（一覧はメモリ上だけにあります）: %1" ).arg( QDir::toNativeSeparators( mFilePath ) ) );
  else
    lblCheckFile->SetWholeText( QStringLiteral( "保存先: %1" ).arg( QDir::toNativeSeparators( mFilePath ) ) );
}

// Relies on row r of the grid showing mPlaces[r]. The grid must therefore not be sorted on its
// own; the order comes from SortPlaces.
int TfrmCheckPlaces::NumberAtRow( int row ) const
{
  return row >= 0 && row < mPlaces.size() ? mPlaces.at( row ).number : 0;
}

int TfrmCheckPlaces::SelectedNumber() const
{
  const QList<QTableWidgetItem *> items = gridCheckPlaces->selectedItems();
  return items.isEmpty() ? 0 : NumberAtRow( items.first()->row() );
}

int TfrmCheckPlaces::IndexOf( int number ) const
{
  for ( int i = 0; i < mPlaces.size(); ++i )
  {
    if ( mPlaces.at( i ).number == number )
      return i;
  }
  return -1;
}

void TfrmCheckPlaces::gridCheckPlacesDblClick( int row )
{
  GoToPlace( NumberAtRow( row ) );
}

void TfrmCheckPlaces::bbtnCheckNoteClick()
{
  const int number = SelectedNumber();
  const int index = IndexOf( number );
  if ( index < 0 )
  {
    ShowWarning( this, "チェック箇所を選択してください" );
    return;
  }
  const QString note = Dialogs().InputText( this, "チェック箇所一覧", QStringLiteral( "番号 %1 のメモ" ).arg( number ), mPlaces.at( index ).note );
  SetNote( number, note );
}

void TfrmCheckPlaces::bbtnCheckDeleteClick()
{
  const int number = SelectedNumber();
  // Tested against 0 and not for being positive, because unsent entries have negative numbers and
  // can be deleted as well.
  if ( number == 0 )
  {
    ShowWarning( this, "チェック箇所を選択してください" );
    return;
  }
  // an entry deleted is gone from the file as well: a stray click must not do it
  const QString name = number > 0 ? QString::number( number ) : QStringLiteral( "（未送信）" );
  if ( Dialogs().Ask( this, QStringLiteral( "チェック箇所 %1 を削除しますか？" ).arg( name ) ) )
    Remove( number );
}

void TfrmCheckPlaces::bbtnCheckCsvClick()
{
  if ( mPlaces.isEmpty() )
  {
    ShowWarning( this, "チェック箇所がありません" );
    return;
  }
  const std::optional<QString> path = SaveFileOfKind( this, FileKind::CheckPlaceCsv, "CSV出力", "CSVファイル (*.csv);;全てのファイル(*.*) (*)", "csv" );
  if ( !path )
    return;
  // Writes what the grid lists: entries still to be sent are included, removals waiting to be sent
  // are not.
  WriteCheckPlacesCsv( *path, mPlaces );
  ShowInformation( this, "保存完了" );
}

// Each waiting entry counts once: one insert, one changed note and two removals give 4.
int TfrmCheckPlaces::UnsentCount() const
{
  int count = mUnsentRemovals.size();
  for ( const CheckPlace &place : mPlaces )
    count += place.pending != CheckPending::None ? 1 : 0;
  return count;
}

void TfrmCheckPlaces::SortPlaces()
{
  // the numbered ones in order, then the ones not yet sent in the order they were made
  std::stable_sort( mPlaces.begin(), mPlaces.end(),
                    []( const CheckPlace &a, const CheckPlace &b )
                    {
                      // Numbers 3, -2, 1, -1 become 1, 3, -1, -2. Provisional numbers count
                      // downwards, so the larger of two negative ones is the older entry.
                      if ( ( a.number > 0 ) != ( b.number > 0 ) )
                        return a.number > 0;
                      return a.number > 0 ? a.number < b.number : a.number > b.number;
                    } );
}

void TfrmCheckPlaces::SyncShared()
{
  if ( !mShared )
    return;
  // one request at a time: what changes meanwhile goes with the next
  if ( mSyncBusy )
  {
    // SharedRead sees this flag when the running request is answered and starts another one.
    mSyncAgain = true;
    return;
  }
  // The changes are worked out anew from the pending marks on every call. There is no queue to
  // repair after a failure: whatever is still marked is sent again.
  QList<SharedCheckChange> changes;
  for ( const CheckPlace &place : mPlaces )
  {
    if ( place.pending == CheckPending::Insert )
      changes << SharedCheckChange { SharedCheckChange::Kind::Insert, EntryOfPlace( place ) };
    else if ( place.pending == CheckPending::Note )
      changes << SharedCheckChange { SharedCheckChange::Kind::Note, EntryOfPlace( place ) };
  }
  for ( const CheckPlace &place : mUnsentRemovals )
    changes << SharedCheckChange { SharedCheckChange::Kind::Remove, EntryOfPlace( place ) };
  mSyncBusy = true;
  mSyncAgain = false;
  mShared->Send( changes );
}

// Builds the new list from the server's entries, puts the changes it has not yet taken on top, and
// then compares the result with the old lists to find what the file must change. Entries are
// matched by id throughout. The ids in sent are those the server has taken, so their pending marks
// end here.
void TfrmCheckPlaces::SharedRead( const QList<SharedCheckEntry> &entries, const QStringList &sent )
{
  mSyncBusy = false;
  mRetryMs = 1000;
  // Also true for the first answer after OpenList, when no failure has been seen; the message
  // further down therefore asks for mWaited as well.
  const bool wasAway = !mOfflineReason.isEmpty() || !mOnline;
  mOnline = true;
  mOfflineReason.clear();
  const QSet<QString> done( sent.cbegin(), sent.cend() );

  // the server's list, with what was changed here after the request left
  QList<CheckPlace> unsentRemovals;
  QSet<QString> removing;
  for ( const CheckPlace &place : mUnsentRemovals )
  {
    if ( !done.contains( place.id ) )
    {
      unsentRemovals << place;
      removing.insert( place.id );
    }
  }
  QList<CheckPlace> next;
  QHash<QString, int> indexOf;
  for ( const SharedCheckEntry &entry : entries )
  {
    // The server still lists an entry whose removal is on its way; showing it would bring a
    // deleted row back until the next answer.
    if ( removing.contains( entry.id ) )
      continue;
    indexOf.insert( entry.id, next.size() );
    next << PlaceOfEntry( entry );
  }
  for ( const CheckPlace &place : mPlaces )
  {
    // Unmarked and confirmed entries are taken from the server's list alone. One that is missing
    // there, removed by someone else, thus disappears here too.
    if ( place.pending == CheckPending::None || done.contains( place.id ) )
      continue;
    const auto found = indexOf.constFind( place.id );
    if ( place.pending == CheckPending::Insert && found == indexOf.constEnd() )
      next << place;
    else if ( found != indexOf.constEnd() )
    {
      // the server has it (an insert sent before whose answer went missing, or a note)
      CheckPlace &held = next[*found];
      // The server's copy wins, with its final number. An insert kept here as -1 whose answer was
      // lost may come back as 12, and only a differing note is marked to be sent again.
      if ( held.note != place.note )
      {
        held.note = place.note;
        held.pending = CheckPending::Note;
      }
    }
    // a note for an entry someone removed meanwhile goes with the entry
  }

  // the file takes the differences only
  QHash<QString, const CheckPlace *> before;
  // The map holds pointers into the two old lists, so it may be used only until they are assigned
  // anew below.
  for ( const QList<CheckPlace> *list : { &mPlaces, &mUnsentRemovals } )
  {
    for ( const CheckPlace &place : *list )
      before.insert( place.id, &place );
  }
  QList<CheckPlace> changed;
  QSet<QString> kept;
  for ( const QList<CheckPlace> *list : { &next, &unsentRemovals } )
  {
    for ( const CheckPlace &place : *list )
    {
      kept.insert( place.id );
      const auto old = before.constFind( place.id );
      if ( old == before.constEnd() || !SamePlace( **old, place ) )
        changed << place;
    }
  }
  // Entries in neither new list leave the file. With A and B held before, and B with a new note
  // plus C afterwards, B and C are stored and A is removed.
  QStringList removed;
  for ( auto it = before.cbegin(); it != before.cend(); ++it )
  {
    if ( !kept.contains( it.key() ) )
      removed << it.key();
  }
  const bool same = changed.isEmpty() && removed.isEmpty();
  // Both lists are set before Keep is called, since Keep writes them whole when the file is
  // behind.
  mPlaces = next;
  mUnsentRemovals = unsentRemovals;
  SortPlaces();
  if ( !same )
    Keep( [&]( const CheckPlaceFile &file ) { file.Store( changed, removed ); } );
  // said until the next stamp or the next loss
  if ( wasAway && mWaited > 0 && UnsentCount() == 0 )
  {
    mSentNote = QStringLiteral( "チェック箇所: 未送信だった %1 件を送信しました" ).arg( mWaited );
    mWaited = 0;
  }
  ShowSharedState();
  if ( !same )
  {
    ShowPlaces();
    ShowMarkersInBoth();
  }
  // Requests that came in while this one was running, and notes marked again during the merge, go
  // out at once.
  if ( mSyncAgain || UnsentCount() > 0 )
    SyncShared();
}

void TfrmCheckPlaces::SharedFailed( const QString &reason )
{
  mSyncBusy = false;
  mOnline = false;
  // An empty reason stands for a server that answers, so a failure without a text still needs one.
  mOfflineReason = reason.isEmpty() ? QStringLiteral( "理由は不明です" ) : reason;
  // The highest count seen during the outage: 3 at the first failure and 5 at the second give 5,
  // which SharedRead reports once nothing is left unsent.
  mWaited = std::max( mWaited, UnsentCount() );
  mSentNote.clear();
  ShowSharedState();
  // told once in a box: the status bar says it from then on
  if ( !mToldUnreachable )
  {
    // Set before the box opens, so that a failure arriving while it is shown does not open a
    // second one. Only OpenList clears it.
    mToldUnreachable = true;
    ShowWarning( this, QStringLiteral( "チェック箇所の共有一覧「%1」に接続できません: %2\n"
                                       "チェック箇所はこのパソコンのファイルに保存し、接続できたときに送信します" )
                           .arg( mListName, mOfflineReason ) );
  }
  // the listener says when the server is back; a change it refused is tried again
  mRetry->start( mRetryMs );
  // The waits are 1, 2, 4, 8 and 16 seconds, then 30 each time. An answer or a newly opened list
  // sets the delay back to 1 second.
  mRetryMs = std::min( mRetryMs * 2, 30000 );
}

void TfrmCheckPlaces::ShowSharedState()
{
  const int unsent = UnsentCount();
  QString state;
  QString status;
  // A reason means that the server is away. No reason but not yet online means that the first
  // answer is awaited, and otherwise the link is up.
  if ( !mOfflineReason.isEmpty() )
  {
    // Only the first line of the reason is used, as the label has a single line; the warning box
    // shows all of it.
    state = QStringLiteral( "サーバーに接続できません（%1）" ).arg( mOfflineReason.section( QLatin1Char( '\n' ), 0, 0 ) );
    status = unsent > 0 ? QStringLiteral( "チェック箇所: 未送信 %1 件（接続が戻ると送信します）" ).arg( unsent ) : QStringLiteral( "チェック箇所: 共有一覧に接続できません" );
  }
  else if ( !mOnline )
  {
    state = QStringLiteral( "接続しています" );
    status = QStringLiteral( "チェック箇所: 共有一覧に接続しています" );
  }
  else
  {
    state = QStringLiteral( "接続中" );
    if ( unsent > 0 )
      status = QStringLiteral( "チェック箇所: %1 件を送信しています" ).arg( unsent );
    else
      status = mSentNote.isEmpty() ? QStringLiteral( "チェック箇所: 共有一覧「%1」" ).arg( mListName ) : mSentNote;
  }
  if ( unsent > 0 )
    state += QStringLiteral( "、未送信 %1 件" ).arg( unsent );
  // The four texts are filled in by one arg call, so a percent sign with a digit in a name or path
  // is not taken for a placeholder.
  lblCheckFile->SetWholeText( QStringLiteral( "共有一覧「%1」（%2）: %3　控え: %4" ).arg( mListName, mService, state, QDir::toNativeSeparators( mFilePath ) ) );
  if ( mFileBehind )
    lblCheckFile->SetWholeText( lblCheckFile->text() + QStringLiteral( "（控えを保存できません）" ) );
  if ( StatusPanels *panels = Forms().mainStatusBar )
    panels->SetPanelText( 3, status );
}

CheckPlace TfrmCheckPlaces::PlaceOfEntry( const SharedCheckEntry &entry ) const
{
  CheckPlace place;
  place.id = entry.id;
  place.number = entry.number;
  place.author = entry.author;
  place.time = entry.time;
  place.note = entry.note;
  place.project1 = entry.project1;
  place.project2 = entry.project2;
  // a colleague's windows may be in other systems: the list shows this program's
  place.point1 = InSystem( QgsPointXY( entry.x1, entry.y1 ), CrsOfSrid( entry.srid1 ), mCrs );
  // The second point belongs to window 2 and is moved into that window's system. If window 2 has
  // no valid system it keeps the coordinates it was sent with.
  if ( entry.hasPoint2 )
    place.point2 = InSystem( QgsPointXY( entry.x2, entry.y2 ), CrsOfSrid( entry.srid2 ), WindowCrs( 2 ) );
  return place;
}

SharedCheckEntry TfrmCheckPlaces::EntryOfPlace( const CheckPlace &place ) const
{
  // The number is left unset because the database assigns it.
  SharedCheckEntry entry;
  entry.id = place.id;
  entry.author = place.author;
  entry.time = place.time;
  entry.x1 = place.point1.x();
  entry.y1 = place.point1.y();
  // The srid travels with the coordinates so that a reader with another system can transform them
  // in PlaceOfEntry. An invalid system gives 0, and the point is then taken over as it stands.
  entry.srid1 = static_cast<int>( mCrs.postgisSrid() );
  entry.hasPoint2 = place.point2.has_value();
  if ( place.point2 )
  {
    entry.x2 = place.point2->x();
    entry.y2 = place.point2->y();
    entry.srid2 = static_cast<int>( WindowCrs( 2 ).postgisSrid() );
  }
  entry.project1 = place.project1;
  entry.project2 = place.project2;
  entry.note = place.note;
  return entry;
}
