#include "check_place_dock.h"

#include "kit/layer_style.h"
#include "kit/map_viewer.h"
#include "linked_views.h"
#include "map_window.h"
#include "shared_state.h"
#include "util/error.h"
#include "widgets/dialogs.h"
#include "widgets/error_report.h"
#include "widgets/forms.h"
#include "working_layers.h"

#include <qgscoordinatetransform.h>
#include <qgsexception.h>
#include <qgsgeometry.h>
#include <qgspallabeling.h>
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
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
// The same mark the other working layers carry: the markers are no map content.
const char *const kWorkingRole = "orvanta/workingLayer";
const char *const kMarkerRole = "checks";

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
  ColumnCount,
};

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
  QString name = QStringLiteral( "_Check_Places" );
  for ( int i = 2; viewer->Get( name ); ++i )
    name = QStringLiteral( "_Check_Places_%1" ).arg( i );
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
  layer->setLabeling( new QgsVectorLayerSimpleLabeling( label ) );
  layer->setLabelsEnabled( true );
  SetHiddenFromLegend( layer.get(), true );
  return layer;
}

QString gFileFolder;

QTableWidgetItem *Cell( const QString &text, bool editable = false )
{
  auto *item = new QTableWidgetItem( text );
  item->setFlags( editable ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable );
  return item;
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
  lblCheckFile = new QLabel( body );
  lblCheckFile->setObjectName( "lblCheckFile" );
  lblCheckFile->setTextInteractionFlags( Qt::TextSelectableByMouse );
  buttons->addSpacing( 12 );
  buttons->addWidget( lblCheckFile, 1 );
  layout->addLayout( buttons );

  gridCheckPlaces = new QTableWidget( 0, ColumnCount, body );
  gridCheckPlaces->setObjectName( "gridCheckPlaces" );
  gridCheckPlaces->setHorizontalHeaderLabels( { "番号", "日時", "X1", "Y1", "X2", "Y2", "メモ", "プロジェクト1", "プロジェクト2" } );
  gridCheckPlaces->verticalHeader()->hide();
  gridCheckPlaces->setSelectionBehavior( QAbstractItemView::SelectRows );
  gridCheckPlaces->setSelectionMode( QAbstractItemView::SingleSelection );
  // a double click moves the windows; the note is edited by typing or F2
  gridCheckPlaces->setEditTriggers( QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed );
  gridCheckPlaces->horizontalHeader()->setSectionResizeMode( ColumnNote, QHeaderView::Stretch );
  const int widths[] = { 44, 140, 96, 96, 96, 96, 0, 110, 110 };
  for ( int column = 0; column < ColumnCount; ++column )
  {
    if ( widths[column] > 0 )
      gridCheckPlaces->setColumnWidth( column, widths[column] );
  }
  layout->addWidget( gridCheckPlaces );
  setWidget( body );

  connect( gridCheckPlaces, &QTableWidget::cellDoubleClicked, this, Guard( [this]( int row, int ) { gridCheckPlacesDblClick( row ); } ) );
  connect( gridCheckPlaces, &QTableWidget::itemChanged, this,
           Guard(
               [this]( QTableWidgetItem *item )
               {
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
  mCrs = viewer->Frame().crs;
  QString file = CheckPlaceFilePath( mProjectPath[0] );
  if ( !file.isEmpty() && !gFileFolder.isEmpty() )
    file = QDir( gFileFolder ).filePath( QFileInfo( file ).fileName() );
  if ( file == mFilePath )
    return;
  mFilePath = file;
  mFileBehind = false;
  mPlaces.clear();
  try
  {
    mPlaces = CheckPlaceFile( mFilePath, mCrs ).Read();
  }
  catch ( const AppError &error )
  {
    // writing into a file that cannot be read could destroy its entries
    mFilePath.clear();
    ShowWarning( this, error.message() + QStringLiteral( "\nこのプロジェクトのチェック箇所は保存されません" ) );
  }
  ShowPlaces();
  ShowFileState();
  if ( MapWindow *other = Forms().map2 )
    ShowMarkers( other->Viewer() );
}

template <typename Change> void TfrmCheckPlaces::Keep( Change change )
{
  if ( mFilePath.isEmpty() )
    return;
  const CheckPlaceFile file( mFilePath, mCrs );
  try
  {
    if ( mFileBehind )
      file.ReplaceAll( mPlaces );
    else
      change( file );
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
  for ( const CheckPlace &other : mPlaces )
    place.number = std::max( place.number, other.number );
  ++place.number;
  place.time = QDateTime::currentDateTime();
  place.point1 = point1;
  place.point2 = point2;
  place.project1 = QFileInfo( mProjectPath[0] ).fileName();
  place.project2 = QFileInfo( mProjectPath[1] ).fileName();

  // on disk before the list shows it
  const bool behind = mFileBehind;
  if ( !behind )
    Keep( [&]( const CheckPlaceFile &file ) { file.Insert( place ); } );
  mPlaces << place;
  if ( behind )
    Keep( []( const CheckPlaceFile & ) {} );
  ShowPlaces();
  ShowMarkersInBoth();
  gridCheckPlaces->selectRow( gridCheckPlaces->rowCount() - 1 );
}

void TfrmCheckPlaces::SetNote( int number, const QString &note )
{
  const int index = IndexOf( number );
  if ( index < 0 || mPlaces.at( index ).note == note )
    return;
  const bool behind = mFileBehind;
  if ( !behind )
    Keep( [&]( const CheckPlaceFile &file ) { file.SetNote( number, note ); } );
  mPlaces[index].note = note;
  if ( behind )
    Keep( []( const CheckPlaceFile & ) {} );
  ShowPlaces();
}

void TfrmCheckPlaces::Remove( int number )
{
  const int index = IndexOf( number );
  if ( index < 0 )
    return;
  const bool behind = mFileBehind;
  if ( !behind )
    Keep( [&]( const CheckPlaceFile &file ) { file.Remove( number ); } );
  mPlaces.removeAt( index );
  if ( behind )
    Keep( []( const CheckPlaceFile & ) {} );
  ShowPlaces();
  ShowMarkersInBoth();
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
    if ( mPlaces.isEmpty() )
      return;
    viewer->Add( NewMarkerLayer( viewer ) );
    layer = MarkerLayer( viewer );
    if ( !layer )
      return;
  }
  // the entries are in window 1's system; the other window shows the same ground
  const QgsCoordinateReferenceSystem target = viewer->Frame().crs;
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
      continue;
    }
    feature.setAttribute( 0, place.number );
    features << feature;
  }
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
  const QSignalBlocker quiet( gridCheckPlaces );
  const int selected = SelectedNumber();
  gridCheckPlaces->setRowCount( mPlaces.size() );
  for ( int row = 0; row < mPlaces.size(); ++row )
  {
    const CheckPlace &place = mPlaces.at( row );
    gridCheckPlaces->setItem( row, ColumnNumber, Cell( QString::number( place.number ) ) );
    gridCheckPlaces->setItem( row, ColumnTime, Cell( place.time.toLocalTime().toString( QStringLiteral( "yyyy/MM/dd HH:mm:ss" ) ) ) );
    gridCheckPlaces->setItem( row, ColumnX1, Cell( CheckPlaceCoordinateText( place.point1.x() ) ) );
    gridCheckPlaces->setItem( row, ColumnY1, Cell( CheckPlaceCoordinateText( place.point1.y() ) ) );
    gridCheckPlaces->setItem( row, ColumnX2, Cell( place.point2 ? CheckPlaceCoordinateText( place.point2->x() ) : QString() ) );
    gridCheckPlaces->setItem( row, ColumnY2, Cell( place.point2 ? CheckPlaceCoordinateText( place.point2->y() ) : QString() ) );
    gridCheckPlaces->setItem( row, ColumnNote, Cell( place.note, true ) );
    gridCheckPlaces->setItem( row, ColumnProject1, Cell( place.project1 ) );
    gridCheckPlaces->setItem( row, ColumnProject2, Cell( place.project2 ) );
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
  if ( mFilePath.isEmpty() )
    lblCheckFile->setText( "保存先: なし（ウィンドウ1にプロジェクトがありません）" );
  else if ( mFileBehind )
    lblCheckFile->setText( QStringLiteral( "保存できません（一覧はメモリ上だけにあります）: %1" ).arg( QDir::toNativeSeparators( mFilePath ) ) );
  else
    lblCheckFile->setText( QStringLiteral( "保存先: %1" ).arg( QDir::toNativeSeparators( mFilePath ) ) );
}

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
  if ( number <= 0 )
  {
    ShowWarning( this, "チェック箇所を選択してください" );
    return;
  }
  // an entry deleted is gone from the file as well: a stray click must not do it
  if ( Dialogs().Ask( this, QStringLiteral( "チェック箇所 %1 を削除しますか？" ).arg( number ) ) )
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
  WriteCheckPlacesCsv( *path, mPlaces );
  ShowInformation( this, "保存完了" );
}
