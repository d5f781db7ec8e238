/*
 * Compares a layer of window 1 with one of window 2, shows the differences in both windows and
 * exports them. A run compares on a worker thread, stores the outcome in mResult and calls
 * ShowResult, which gives each window a list of indexes into mResult.rows, a filled grid and
 * markers. A double click takes the way back, from grid row to index to difference, so mResult and
 * the index lists have to change together. The exports write mResult as the last completed run
 * left it.
 */
#include "diff_dialog.h"

#include "diff_markers.h"
#include "kit/map_viewer.h"
#include "mapwin/linked_views.h"
#include "mapwin/map_actions.h"
#include "mapwin/map_window.h"
#include "mapwin/shared_state.h"
#include "search/result_actions.h"
#include "widgets/dialogs.h"
#include "widgets/error_report.h"
#include "widgets/forms.h"
#include "widgets/string_grid.h"

#include <qgsproject.h>
#include <qgsvectorfilewriter.h>
#include <qgsvectorlayer.h>

#include <QComboBox>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QtConcurrent>

namespace
{
// The entry at index 0 of the key list. A run tests the index, not this text, and passes an empty
// key for it.
const char *const kNoKey = "（なし：形状で照合）";
// Property on a window's result grid: ShowResult sets it and clearing resets it. Without it a
// double click is ignored and clearing leaves the grid's rows alone.
const char *const kDiffGridMark = "orvanta/diffRows";

// The project's own vector layers of a window: working layers are the program's.
QStringList VectorLayerNames( const MapWindow *window )
{
  QStringList names;
  if ( !window )
    return names;
  for ( QgsMapLayer *layer : window->Viewer()->Items() )
  {
    // Two layers of one name give one entry, since the dialog looks layers up by name.
    if ( qobject_cast<QgsVectorLayer *>( layer ) && layer->customProperty( "orvanta/workingLayer" ).toString().isEmpty() && !names.contains( layer->name() ) )
      names << layer->name();
  }
  return names;
}

// Null without a window or when the item found is no vector layer, so callers have to test the
// result.
QgsVectorLayer *LayerOf( const MapWindow *window, const QString &name )
{
  return window ? qobject_cast<QgsVectorLayer *>( window->Viewer()->Get( name ) ) : nullptr;
}

// Quotes a cell that would break the row apart and doubles the quotes in it: 5" pipe becomes "5""
// pipe".
QString CsvCell( QString text )
{
  if ( text.contains( QLatin1Char( ',' ) ) || text.contains( QLatin1Char( '"' ) ) || text.contains( QLatin1Char( '\n' ) ) )
    text = QLatin1Char( '"' ) + text.replace( QLatin1Char( '"' ), QLatin1String( "\"\"" ) ) + QLatin1Char( '"' );
  return text;
}

// Used both to show the count and to recognise it again: clearing compares the status bar's text
// with this one.
QString DiffCountText( int count )
{
  return QStringLiteral( "差分 %1 件" ).arg( count );
}

// The null id is a number as well and would print as digits; an empty text stands for it instead.
QString IdText( QgsFeatureId id )
{
  return FID_IS_NULL( id ) ? QString() : QString::number( id );
}
} // namespace

TfrmDiff::TfrmDiff( QWidget *owner )
  : QDialog( owner, Qt::Tool | Qt::WindowStaysOnTopHint )
{
  // Open finds an existing dialog by this name, so the two texts must stay equal.
  setObjectName( "frmDiff" );
  setWindowTitle( "差分検出" );
  auto *grid = new QGridLayout( this );
  const auto label = [this]( const char *text ) { return new QLabel( QString::fromUtf8( text ), this ); };
  cmbLayer1 = new QComboBox( this );
  cmbLayer1->setObjectName( "cmbLayer1" );
  cmbLayer2 = new QComboBox( this );
  cmbLayer2->setObjectName( "cmbLayer2" );
  cmbKeyField = new QComboBox( this );
  cmbKeyField->setObjectName( "cmbKeyField" );
  editTolerance = new QLineEdit( "0.01", this );
  editTolerance->setObjectName( "editTolerance" );
  grid->addWidget( label( "ウィンドウ１のレイヤー（旧）" ), 0, 0 );
  grid->addWidget( cmbLayer1, 0, 1, 1, 2 );
  grid->addWidget( label( "ウィンドウ２のレイヤー（新）" ), 1, 0 );
  grid->addWidget( cmbLayer2, 1, 1, 1, 2 );
  grid->addWidget( label( "キーフィールド" ), 2, 0 );
  grid->addWidget( cmbKeyField, 2, 1, 1, 2 );
  grid->addWidget( label( "位置の許容誤差" ), 3, 0 );
  grid->addWidget( editTolerance, 3, 1 );
  grid->addWidget( label( "（ウィンドウ１の地図単位）" ), 3, 2 );

  auto *buttons = new QHBoxLayout;
  const auto button = [&]( QPushButton *&target, const char *name, const char *caption ) {
    target = new QPushButton( QString::fromUtf8( caption ), this );
    target->setObjectName( QString::fromLatin1( name ) );
    // Push buttons in a QDialog are auto-default: Enter in the tolerance field would otherwise
    // click one of them.
    target->setAutoDefault( false );
    buttons->addWidget( target );
  };
  button( bbtnRun, "bbtnRun", "実行" );
  button( bbtnClear, "bbtnClear", "表示をクリア" );
  button( bbtnExportGpkg, "bbtnExportGpkg", "GeoPackage出力" );
  button( bbtnExportCsv, "bbtnExportCsv", "CSV出力" );
  grid->addLayout( buttons, 4, 0, 1, 3 );
  labelSummary = new QLabel( this );
  labelSummary->setObjectName( "labelSummary" );
  labelSummary->setWordWrap( true );
  grid->addWidget( labelSummary, 5, 0, 1, 3 );

  // The key list holds fields common to both layers, so a change of either one rebuilds it.
  connect( cmbLayer1, &QComboBox::currentTextChanged, this, [this] { FillKeyFields(); } );
  connect( cmbLayer2, &QComboBox::currentTextChanged, this, [this] { FillKeyFields(); } );
  connect( bbtnRun, &QPushButton::clicked, this, Guard( [this] { bbtnRunClick(); } ) );
  connect( bbtnClear, &QPushButton::clicked, this, Guard( [this] { bbtnClearClick(); } ) );
  connect( bbtnExportGpkg, &QPushButton::clicked, this, Guard( [this] { bbtnExportGpkgClick(); } ) );
  connect( bbtnExportCsv, &QPushButton::clicked, this, Guard( [this] { bbtnExportCsvClick(); } ) );
  for ( int n = 1; n <= 2; ++n )
  {
    // the table counts its rows from 0 below the header, the grid from 1 with it
    if ( MapWindow *window = Forms().Map( n ) )
      connect( window->StringGrid2, &QTableWidget::cellDoubleClicked, this, Guard( [this, n]( int row, int ) { ResultDblClick( n, row + 1 ); } ) );
  }
}

TfrmDiff::~TfrmDiff() = default;

TfrmDiff *TfrmDiff::Open( QWidget *owner )
{
  // One dialog per owner, which must not be null. A dialog found again keeps its last result; its
  // layer lists are read anew below.
  auto *dialog = owner->findChild<TfrmDiff *>( QStringLiteral( "frmDiff" ), Qt::FindDirectChildrenOnly );
  if ( !dialog )
    dialog = new TfrmDiff( owner );
  dialog->FillLayerLists();
  dialog->show();
  dialog->raise();
  return dialog;
}

void TfrmDiff::FillLayerLists()
{
  // Read before the boxes are cleared, which loses the current texts.
  const QString chosen1 = cmbLayer1->currentText();
  const QString chosen2 = cmbLayer2->currentText();
  const QStringList names1 = VectorLayerNames( Forms().map1 );
  const QStringList names2 = VectorLayerNames( Forms().map2 );
  // Clearing and filling would each emit currentTextChanged and rebuild the key list from
  // half-filled boxes. It is rebuilt once, at the end.
  cmbLayer1->blockSignals( true );
  cmbLayer2->blockSignals( true );
  cmbLayer1->clear();
  cmbLayer1->addItems( names1 );
  cmbLayer2->clear();
  cmbLayer2->addItems( names2 );
  // the choice before, else the first layer of window 1 that window 2 also has
  QString first = names1.contains( chosen1 ) ? chosen1 : QString();
  if ( first.isEmpty() )
  {
    for ( const QString &name : names1 )
    {
      if ( names2.contains( name ) )
      {
        first = name;
        break;
      }
    }
  }
  // With no name to prefer, the box stays on its first entry, which Qt selects when items enter an
  // empty box.
  if ( !first.isEmpty() )
    cmbLayer1->setCurrentText( first );
  // The second choice is kept only together with the first. If "roads" was compared with
  // "roads_new" and "roads" is gone, box 2 follows the new layer of box 1 instead of staying on
  // "roads_new".
  const QString second = names2.contains( chosen2 ) && !chosen1.isEmpty() && chosen1 == first ? chosen2 : cmbLayer1->currentText();
  if ( names2.contains( second ) )
    cmbLayer2->setCurrentText( second );
  cmbLayer1->blockSignals( false );
  cmbLayer2->blockSignals( false );
  FillKeyFields();
}

void TfrmDiff::FillKeyFields()
{
  const QString chosen = cmbKeyField->currentText();
  cmbKeyField->clear();
  cmbKeyField->addItem( QString::fromUtf8( kNoKey ) );
  QgsVectorLayer *oldLayer = LayerOf( Forms().map1, cmbLayer1->currentText() );
  QgsVectorLayer *newLayer = LayerOf( Forms().map2, cmbLayer2->currentText() );
  if ( oldLayer && newLayer )
    cmbKeyField->addItems( CommonFieldNames( oldLayer, newLayer ) );
  // findText gives -1 for a field the new pair of layers does not share; the maximum turns that
  // into index 0, no key.
  const int kept = cmbKeyField->findText( chosen );
  cmbKeyField->setCurrentIndex( std::max( 0, kept ) );
}

// Returns true once a new result is shown. On bad input or a cancelled run it returns false and
// leaves mResult, the grids and the markers as they were.
bool TfrmDiff::bbtnRunClick()
{
  // its progress window lets events through while it holds a layer of each window
  const WindowReadGuard reading( { 1, 2 } );
  MapWindow *window1 = Forms().map1;
  MapWindow *window2 = Forms().map2;
  QgsVectorLayer *oldLayer = LayerOf( window1, cmbLayer1->currentText() );
  QgsVectorLayer *newLayer = LayerOf( window2, cmbLayer2->currentText() );
  if ( !oldLayer || !newLayer )
  {
    ShowWarning( this, "比べるレイヤーをウィンドウ１とウィンドウ２で選んでください" );
    return false;
  }
  bool ok = false;
  const double tolerance = editTolerance->text().trimmed().toDouble( &ok );
  if ( !ok || !( tolerance >= 0 ) || !std::isfinite( tolerance ) )
  {
    ShowWarning( this, "位置の許容誤差には0以上の数値を入力してください" );
    return false;
  }
  const QString key = cmbKeyField->currentIndex() > 0 ? cmbKeyField->currentText() : QString();
  // Built on this thread, before the worker starts; the worker's lambda then holds its own copy.
  const DiffInput input = MakeDiffInput( oldLayer, newLayer, key, tolerance );

  // the layers are read on another thread; the window stays live and can cancel
  DiffProgress progress;
  QProgressDialog dialog( "差分を検出しています…", "中止", 0, 1000, this );
  dialog.setWindowTitle( "差分検出" );
  dialog.setWindowModality( Qt::WindowModal );
  // By default the dialog resets and hides itself at its maximum, which the progress may reach
  // before the worker has returned.
  dialog.setAutoReset( false );
  dialog.setAutoClose( false );
  dialog.setMinimumDuration( 0 );
  dialog.setValue( 0 );
  // Cancelling sets a flag and no more. The loop below still waits for the worker, which uses
  // progress on this function's stack, so the function must not return earlier.
  connect( &dialog, &QProgressDialog::canceled, &dialog, [&progress] { progress.cancel = true; } );
  QFutureWatcher<DiffResult> watcher;
  QEventLoop loop;
  // Connected before setFuture, so that a comparison that ends at once is not missed.
  connect( &watcher, &QFutureWatcher<DiffResult>::finished, &loop, &QEventLoop::quit );
  QTimer tick;
  connect( &tick, &QTimer::timeout, &dialog, [&] {
    // Read once, so that the test and the division use the same value while the worker may change
    // it. 250 of 2000 gives 125 of the bar's 1000 steps; a total of 0 shows as 0.
    const long long total = progress.total;
    dialog.setValue( total > 0 ? static_cast<int>( std::min<long long>( 1000, progress.done * 1000 / total ) ) : 0 );
  } );
  tick.start( 50 );
  watcher.setFuture( QtConcurrent::run( [input, &progress] { return CompareLayers( input, &progress ); } ) );
  // A quit sent before exec has no effect on it, so the loop is entered only while the end is
  // still to come.
  if ( !watcher.isFinished() )
    loop.exec();
  tick.stop();
  DiffResult result = watcher.result();
  // Closing emits canceled too and sets the flag, which no longer matters: whether the run was cut
  // short is read from the result.
  dialog.close();
  if ( result.cancelled )
  {
    labelSummary->setText( "中止しました" );
    return false;
  }
  mResult = std::move( result );
  // Lets Export tell a run without differences from no run at all.
  mRan = true;
  mLayerName1 = oldLayer->name();
  mLayerName2 = newLayer->name();
  ShowResult();
  return true;
}

// Shows mResult in both windows, replacing what their grids held. The layer names must be set
// before, as the rows and the markers' transform use them.
void TfrmDiff::ShowResult()
{
  for ( int n = 1; n <= 2; ++n )
  {
    MapWindow *window = Forms().Map( n );
    if ( !window )
      continue;
    // Entry r - 1 is the index in mResult.rows of the difference in grid row r. For a removed, a
    // changed and an added row, window 1 gets 0 and 1, window 2 gets 1 and 2.
    QList<int> &rows = GridRows( n );
    rows.clear();
    for ( int i = 0; i < mResult.rows.size(); ++i )
    {
      const DiffKind kind = mResult.rows.at( i ).kind;
      // window 1 holds what was removed or changed, window 2 what was added or changed
      if ( kind == DiffKind::Changed || kind == ( n == 1 ? DiffKind::Removed : DiffKind::Added ) )
        rows << i;
    }
    StringGrid *grid = window->StringGrid2;
    grid->setProperty( kDiffGridMark, true );
    // The header and at least one row below it: 5 differences make 6 rows, none makes 2. That one
    // row is blanked next, as nothing would overwrite its old text when there are no differences.
    grid->SetRowCount( std::max( 2, static_cast<int>( rows.size() ) + 1 ) );
    for ( int column = 0; column < 3; ++column )
      grid->SetCell( column, 1, QString() );
    grid->FillRows( rows.size(),
                    [&]( int r )
                    {
                      const DiffRow &row = mResult.rows.at( rows.at( r - 1 ) );
                      grid->SetCell( 0, r, n == 1 ? mLayerName1 : mLayerName2 );
                      grid->SetCell( 1, r, IdText( n == 1 ? row.oldId : row.newId ) );
                      QString info = DiffKindText( row.kind );
                      if ( !row.changedFields.isEmpty() )
                        info += QStringLiteral( "：" ) + row.changedFields.join( QStringLiteral( "、" ) );
                      grid->SetCell( 2, r, info );
                    } );
    window->PageControlAttr->setCurrentIndex( 1 );
    // a closed side panel would hide the rows, as it would a search's
    if ( window->LegendPanelWidth() < 2 )
      window->SetLegendPanelWidth( 230 );
    window->StatusBar2->showMessage( DiffCountText( rows.size() ) );

    // the geometries are in window 1's layer's system
    MapViewer *viewer = window->Viewer();
    QgsVectorLayer *oldLayer = LayerOf( Forms().map1, mLayerName1 );
    // Both windows transform from the same system, that of window 1's layer. If that layer is no
    // longer found, source and target are equal and the shapes stay untransformed.
    const QgsCoordinateTransform toViewer( oldLayer ? oldLayer->crs() : viewer->Frame().crs, viewer->Frame().crs, viewer->Project()->transformContext() );
    // Both viewers are given the whole result, not just the rows their own grid lists.
    ShowDiffMarkers( viewer, mResult.rows, toViewer );
  }

  QString summary = QStringLiteral( "追加 %1 件　削除 %2 件　変更 %3 件" )
                      .arg( mResult.Count( DiffKind::Added ) )
                      .arg( mResult.Count( DiffKind::Removed ) )
                      .arg( mResult.Count( DiffKind::Changed ) );
  // Both lists go into a single arg call: in chained calls a key holding "%2" would be taken for a
  // place to fill in.
  if ( !mResult.duplicateOldKeys.isEmpty() || !mResult.duplicateNewKeys.isEmpty() )
    summary += QStringLiteral( "\n重複したキー（比べていません）：旧 %1　新 %2" )
                 .arg( mResult.duplicateOldKeys.join( QStringLiteral( "、" ) ), mResult.duplicateNewKeys.join( QStringLiteral( "、" ) ) );
  if ( mResult.nullOldKeys > 0 || mResult.nullNewKeys > 0 )
    summary += QStringLiteral( "\nキーが空の要素（比べていません）：旧 %1 件　新 %2 件" ).arg( mResult.nullOldKeys ).arg( mResult.nullNewKeys );
  labelSummary->setText( summary );
}

// Undoes ShowResult in each window and forgets the result, after which an export asks for a run
// first.
void TfrmDiff::bbtnClearClick()
{
  for ( int n = 1; n <= 2; ++n )
  {
    MapWindow *window = Forms().Map( n );
    if ( !window )
      continue;
    ClearDiffMarkers( window->Viewer() );
    // a message another command left there stays
    if ( window->StatusBar2->currentMessage() == DiffCountText( GridRows( n ).size() ) )
      window->StatusBar2->clearMessage();
    StringGrid *grid = window->StringGrid2;
    if ( grid->property( kDiffGridMark ).toBool() )
    {
      grid->setProperty( kDiffGridMark, false );
      grid->SetRowCount( 2 );
      for ( int column = 0; column < 3; ++column )
        grid->SetCell( column, 1, QString() );
    }
    GridRows( n ).clear();
  }
  mResult = DiffResult();
  mRan = false;
  labelSummary->clear();
}

// row counts from 1 below the header, as in the grid. The shape is shown in window n and, where it
// has a counterpart, highlighted in the other window as well.
void TfrmDiff::ResultDblClick( int n, int row )
{
  MapWindow *window = Forms().Map( n );
  MapWindow *other = Forms().Map( n == 1 ? 2 : 1 );
  if ( !window || !window->StringGrid2->property( kDiffGridMark ).toBool() )
    return;
  // Row 1 is entry 0. The blank row of an empty result has no entry and gives -1, which ends the
  // call.
  const int index = GridRows( n ).value( row - 1, -1 );
  if ( index < 0 || index >= mResult.rows.size() )
    return;
  const DiffRow &diff = mResult.rows.at( index );
  const QgsFeatureId own = n == 1 ? diff.oldId : diff.newId;
  const QgsFeatureId partner = n == 1 ? diff.newId : diff.oldId;
  const QString ownLayer = n == 1 ? mLayerName1 : mLayerName2;
  const QString partnerLayer = n == 1 ? mLayerName2 : mLayerName1;
  MapViewer *viewer = window->Viewer();
  JumpToShape( viewer, ownLayer, own, window->cmbScaleForSearch->currentText() );
  // With linked views the other map takes over the extent just jumped to, so the copy has to
  // follow the jump.
  if ( other && ViewsLinked() )
  {
    CopyVisibleExtent( viewer, other->Viewer() );
    ShowZoomStatus( other->StatusBar1, other->Viewer() );
  }
  HighlightShape( viewer, ownLayer, own, 1 );
  // The partner id is null when the other layer has no counterpart, as for an added or removed
  // element.
  if ( other && !FID_IS_NULL( partner ) )
    HighlightShape( other->Viewer(), partnerLayer, partner, 1 );
}

// The frame shared by both exports: write gets the chosen path, returns whether it succeeded and
// on failure puts the reason into its second argument. It is not called without differences or
// without a path.
void TfrmDiff::Export( const QString &title, const QString &filter, const QString &suffix,
                       const std::function<bool( const QString &, QString * )> &write )
{
  if ( mResult.rows.isEmpty() )
  {
    if ( mRan )
      ShowInformation( this, "差分はありません。出力するものがありません" );
    else
      ShowWarning( this, "出力する差分がありません。先に実行してください" );
    return;
  }
  const std::optional<QString> path = SaveFileOfKind( this, FileKind::Differences, title, filter, suffix );
  if ( !path )
    return;
  QString error;
  if ( !write( *path, &error ) )
    ShowWarning( this, QStringLiteral( "%1 に書き込めませんでした\r%2" ).arg( *path, error ) );
  else
    ShowInformation( this, "保存完了" );
}

void TfrmDiff::bbtnExportGpkgClick()
{
  // the rows' shapes are in window 1's layer's system
  QgsVectorLayer *oldLayer = LayerOf( Forms().map1, mLayerName1 );
  // Without the layer this is an invalid system, and the shapes are written with no known
  // reference.
  const QgsCoordinateReferenceSystem crs = oldLayer ? oldLayer->crs() : QgsCoordinateReferenceSystem();
  Export( "差分をGeoPackageに出力", "GeoPackage (*.gpkg)", "gpkg",
          [this, crs]( const QString &path, QString *error ) { return WriteDiffGeoPackage( path, mResult.rows, crs, error ); } );
}

void TfrmDiff::bbtnExportCsvClick()
{
  Export( "差分をCSVに出力", "CSV (*.csv)", "csv", [this]( const QString &path, QString *error ) { return WriteDiffCsv( path, mResult.rows, error ); } );
}

bool WriteDiffGeoPackage( const QString &path, const QList<DiffRow> &rows, const QgsCoordinateReferenceSystem &crs, QString *error )
{
  // The values of each feature below are given by position, so their order must match the order of
  // these fields.
  QgsFields fields;
  fields.append( QgsField( QStringLiteral( "kind" ), QVariant::String ) );
  fields.append( QgsField( QStringLiteral( "key" ), QVariant::String ) );
  fields.append( QgsField( QStringLiteral( "old_id" ), QVariant::LongLong ) );
  fields.append( QgsField( QStringLiteral( "new_id" ), QVariant::LongLong ) );
  fields.append( QgsField( QStringLiteral( "changed" ), QVariant::String ) );
  // A layer has one geometry type, taken from the first row with a shape and made multi: a polygon
  // gives MultiPolygon, which holds single and multiple polygons alike. It stays Unknown when no
  // row has a shape.
  QgsWkbTypes::Type type = QgsWkbTypes::Unknown;
  for ( const DiffRow &row : rows )
  {
    if ( !row.geometry.isNull() )
    {
      type = QgsWkbTypes::multiType( row.geometry.wkbType() );
      break;
    }
  }
  QgsVectorFileWriter::SaveVectorOptions options;
  options.driverName = QStringLiteral( "GPKG" );
  options.layerName = QStringLiteral( "差分" );
  options.fileEncoding = QStringLiteral( "UTF-8" );
  // Replaces the whole file, not just a layer in it.
  options.actionOnExistingFile = QgsVectorFileWriter::CreateOrOverwriteFile;
  std::unique_ptr<QgsVectorFileWriter> writer( QgsVectorFileWriter::create( path, fields, type, crs, QgsCoordinateTransformContext(), options ) );
  if ( writer->hasError() != QgsVectorFileWriter::NoError )
  {
    *error = writer->errorMessage();
    return false;
  }
  for ( const DiffRow &row : rows )
  {
    QgsFeature feature( fields );
    QgsGeometry geometry = row.geometry;
    // Brings single shapes to the layer's multi type. A row without a shape is still written, with
    // its attributes alone.
    if ( !geometry.isNull() )
      geometry.convertToMultiType();
    feature.setGeometry( geometry );
    QgsAttributes values;
    // A null id becomes a NULL attribute, not the number that stands for it.
    values << DiffKindText( row.kind ) << row.key << ( FID_IS_NULL( row.oldId ) ? QVariant() : QVariant( row.oldId ) )
           << ( FID_IS_NULL( row.newId ) ? QVariant() : QVariant( row.newId ) ) << row.changedFields.join( QLatin1Char( ',' ) );
    feature.setAttributes( values );
    if ( !writer->addFeature( feature ) )
    {
      *error = writer->errorMessage();
      return false;
    }
  }
  // Destroying the writer closes the file, so it is complete before the caller reports success.
  writer.reset();
  return true;
}

bool WriteDiffCsv( const QString &path, const QList<DiffRow> &rows, QString *error )
{
  // QSaveFile writes to a temporary file and puts it in place at commit, so a failure leaves an
  // existing file as it was.
  QSaveFile file( path );
  if ( !file.open( QIODevice::WriteOnly ) )
  {
    *error = file.errorString();
    return false;
  }
  // a byte-order mark: spreadsheet programs then read the Japanese as UTF-8
  QString text = QStringLiteral( "\xFEFF種別,キー,旧ID,新ID,変更項目,X,Y\r\n" );
  for ( const DiffRow &row : rows )
  {
    // A point on the surface lies on the shape itself, where the centroid of a U-shaped area can
    // fall outside. Without a shape both coordinate cells stay empty.
    const QgsPointXY at = row.geometry.isNull() ? QgsPointXY() : row.geometry.pointOnSurface().asPoint();
    const QString x = row.geometry.isNull() ? QString() : QString::number( at.x(), 'f', 3 );
    const QString y = row.geometry.isNull() ? QString() : QString::number( at.y(), 'f', 3 );
    text += QStringList { DiffKindText( row.kind ), CsvCell( row.key ), IdText( row.oldId ), IdText( row.newId ), CsvCell( row.changedFields.join( QStringLiteral( "、" ) ) ), x, y }
              .join( QLatin1Char( ',' ) ) +
            QStringLiteral( "\r\n" );
  }
  file.write( text.toUtf8() );
  // Also reports a failed write: commit returns false if an earlier write had an error, so write's
  // own result need not be tested.
  if ( !file.commit() )
  {
    *error = file.errorString();
    return false;
  }
  return true;
}
