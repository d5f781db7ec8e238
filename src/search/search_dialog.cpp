#include "search_dialog.h"

#include "kit/kit_query.h"
#include "kit/layer_kind.h"
#include "kit/map_legend.h"
#include "kit/map_viewer.h"
#include "kit/vector_shapes.h"
#include "mapwin/attribute_grids.h"
#include "mapwin/layer_helpers.h"
#include "mapwin/linked_views.h"
#include "mapwin/map_actions.h"
#include "mapwin/map_window.h"
#include "mapwin/shared_state.h"
#include "result_actions.h"
#include "search_query.h"
#include "settings/settings_dialog.h"
#include "util/conversions.h"
#include "util/error.h"
#include "util/form_placement.h"
#include "widgets/dialogs.h"
#include "widgets/error_report.h"
#include "widgets/forms.h"
#include "widgets/progress_window.h"
#include "widgets/radio_group.h"
#include "widgets/status_panels.h"
#include "widgets/string_grid.h"

#include <qgsexpression.h>
#include <qgsexpressioncontextutils.h>
#include <qgsfeatureiterator.h>
#include <qgsfeaturerequest.h>
#include <qgsvectorlayer.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
const QStringList kConditions = { "= (等しい)", "> (より大きい)", ">= (以上）", "< （より小さい)", "<= (以下)", "(含む)", "(含まない)", "(xxxで始まる)" };

// The progress window may repaint this often while a search finds shapes; on a
// million hits a repaint per shape would cost more than the search.
constexpr int kProgressIntervalMs = 50;

struct SearchResult
{
    QString layerName;
    QString uid;
    QString value;
};

MapWindow *SearchWindow()
{
  return Forms().Map( Shared().searchWindowIndex == 1 ? 1 : 2 );
}

// The header and one empty row; the grid lists search results, no longer differences.
void ResetResultGrid( StringGrid *grid )
{
  grid->setProperty( "orvanta/diffRows", false );
  grid->SetCell( 0, 0, "レイヤー" );
  grid->SetCell( 1, 0, "要素ID" );
  grid->SetCell( 2, 0, "情報" );
  for ( int row = 1; row < grid->RowCount(); ++row )
  {
    for ( int column = 0; column < 3; ++column )
      grid->SetCell( column, row, QString() );
  }
  grid->SetRowCount( 2 );
}

// The field whose value fills "情報": the chosen one when the layer has it (a
// pseudo-field always), else the layer's first text field. An advanced search may
// leave the field box empty or naming a field of another layer.
QString InfoFieldName( const QgsVectorLayer *layer, const QString &chosen )
{
  if ( IsPseudoField( chosen ) || layer->fields().lookupField( chosen ) >= 0 )
    return chosen;
  for ( const FieldDef &field : FieldDefs( layer ) )
  {
    if ( field.isText )
      return field.name;
  }
  return QString();
}

QString InfoText( const QVariant &value )
{
  if ( value.isNull() || !value.isValid() )
    return QString();
  // lengths and areas to the millimetre: the digits below are rounding noise
  if ( value.type() == QVariant::Double )
    return QString::number( std::round( value.toDouble() * 1000 ) / 1000, 'g', 15 );
  return value.toString();
}
} // namespace

TfrmSearchElement::TfrmSearchElement( QWidget *owner )
  : QDialog( owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowMinimizeButtonHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint )
{
  Forms().search = this;
  setObjectName( "frmSearchElement" );
  setWindowTitle( "要素検索" );
  setModal( false );
  BuildLayout();
  resize( 410, 233 );
}

TfrmSearchElement::~TfrmSearchElement()
{
  if ( Forms().search == this )
    Forms().search = nullptr;
}

void TfrmSearchElement::BuildLayout()
{
  auto *layout = new QVBoxLayout( this );
  auto *targetRow = new QHBoxLayout;
  LabelTargetLayerNameCaption = new QLabel( "対象のレイヤー", this );
  LabelTargetLayerNameCaption->setObjectName( "LabelTargetLayerNameCaption" );
  LabelTargetLayername = new QLabel( "－対象レイヤーを選択してください－", this );
  LabelTargetLayername->setObjectName( "LabelTargetLayername" );
  LabelTargetLayername->setStyleSheet( "color: blue;" );
  targetRow->addWidget( LabelTargetLayerNameCaption );
  targetRow->addWidget( LabelTargetLayername, 1 );
  layout->addLayout( targetRow );

  radiogrpJoken = new RadioGroup( "条件設定", { "基本検索（項目指定）", "応用検索（クエリ式）" }, 2, this );
  radiogrpJoken->setObjectName( "radiogrpJoken" );
  radiogrpJoken->SetItemIndex( 0 );
  layout->addWidget( radiogrpJoken );

  grpJokenBasic = new QGroupBox( "基本検索", this );
  grpJokenBasic->setObjectName( "grpJokenBasic" );
  auto *basic = new QGridLayout( grpJokenBasic );
  basic->addWidget( new QLabel( "項目", grpJokenBasic ), 0, 0 );
  basic->addWidget( new QLabel( "条件", grpJokenBasic ), 0, 1 );
  basic->addWidget( new QLabel( "キーワード", grpJokenBasic ), 0, 2 );
  cmbField = new QComboBox( grpJokenBasic );
  cmbField->setObjectName( "cmbField" );
  cmbField->setEditable( true );
  cmbField->setMaxVisibleItems( 50 );
  cmbJoken = new QComboBox( grpJokenBasic );
  cmbJoken->setObjectName( "cmbJoken" );
  cmbJoken->addItems( kConditions );
  cmbJoken->setCurrentIndex( 0 );
  editTargetKeyword1 = new QLineEdit( grpJokenBasic );
  editTargetKeyword1->setObjectName( "editTargetKeyword1" );
  basic->addWidget( cmbField, 1, 0 );
  basic->addWidget( cmbJoken, 1, 1 );
  basic->addWidget( editTargetKeyword1, 1, 2 );

  grpJokenAdvance = new QGroupBox( "応用検索 ([例] フィールド名='123' )", this );
  grpJokenAdvance->setObjectName( "grpJokenAdvance" );
  auto *advanced = new QVBoxLayout( grpJokenAdvance );
  // wrapped, so that the dialog keeps its width in both modes
  auto *queryCaption = new QLabel( "クエリ式 ※文字列はシングルクォーテーション ' で囲んで指定してください", grpJokenAdvance );
  queryCaption->setWordWrap( true );
  advanced->addWidget( queryCaption );
  editTargetKeyword2 = new QLineEdit( grpJokenAdvance );
  editTargetKeyword2->setObjectName( "editTargetKeyword2" );
  advanced->addWidget( editTargetKeyword2 );

  // the two groups take the same place; the mode shows one of them
  auto *groups = new QGridLayout;
  groups->addWidget( grpJokenBasic, 0, 0 );
  groups->addWidget( grpJokenAdvance, 0, 0 );
  layout->addLayout( groups );

  auto *buttons = new QHBoxLayout;
  ckCloseSearchForm = new QCheckBox( "実行後に閉じる", this );
  ckCloseSearchForm->setObjectName( "ckCloseSearchForm" );
  bbtnStart = new QPushButton( "実行", this );
  bbtnStart->setObjectName( "bbtnStart" );
  clearHilite = new QPushButton( "ハイライトをクリア", this );
  clearHilite->setObjectName( "clearHilite" );
  clearHilite->setStyleSheet( "color: red;" );
  buttons->addWidget( ckCloseSearchForm );
  buttons->addStretch( 1 );
  buttons->addWidget( bbtnStart );
  buttons->addWidget( clearHilite );
  layout->addLayout( buttons );

  // Enter runs the search, and only "実行" is pressed by it
  clearHilite->setAutoDefault( false );
  bbtnStart->setAutoDefault( true );
  bbtnStart->setDefault( true );

  connect( bbtnStart, &QPushButton::clicked, this, Guard( [this] { bbtnStartClick(); } ) );
  connect( clearHilite, &QPushButton::clicked, this, Guard( [this] { clearHiliteClick(); } ) );
  connect( radiogrpJoken, &RadioGroup::clicked, this, Guard( [this]( int ) { UpdateSearchModeControls(); } ) );
  UpdateSearchModeControls();
}

void TfrmSearchElement::showEvent( QShowEvent *event )
{
  QDialog::showEvent( event );
  UpdateSearchModeControls();
}

void TfrmSearchElement::resizeEvent( QResizeEvent *event )
{
  QDialog::resizeEvent( event );
  FitWrappedCaption();
}

void TfrmSearchElement::FitWrappedCaption()
{
  // a window's layout gives a wrapped caption one line: the least height is what it
  // needs at this width (none set while nothing wraps, and the layout decides)
  setMinimumHeight( std::max( layout()->totalHeightForWidth( width() ), 0 ) );
}

void TfrmSearchElement::UpdateSearchModeControls()
{
  const bool basic = radiogrpJoken->ItemIndex() == 0;
  grpJokenBasic->setVisible( basic );
  grpJokenAdvance->setVisible( !basic );
  FitWrappedCaption();
}

void TfrmSearchElement::FillSearchFieldList( MapViewer *viewer, const QString &layerName, int withPseudoFields )
{
  const QString remembered = cmbField->currentText();
  auto *layer = viewer ? qobject_cast<QgsVectorLayer *>( viewer->Get( layerName ) ) : nullptr;
  if ( !layer )
  {
    close();
    ShowWarning( parentWidget(), "レイヤーが選択されていません" );
    return;
  }
  cmbField->clear();
  cmbField->setEditText( QString() );
  if ( withPseudoFields == 1 )
    cmbField->addItems( { "GIS_UID", "GIS_LENGTH", "GIS_AREA", "GIS_SELECTED", "GIS_HIDDEN" } );
  bool kept = false;
  for ( const FieldDef &field : FieldDefs( layer ) )
  {
    if ( !field.name.contains( QLatin1String( "db." ) ) && field.name != QLatin1String( "OBJECTID" ) )
      cmbField->addItem( field.name );
    kept = kept || field.name == remembered;
  }
  // a field chosen before survives a change to a layer that has it too
  cmbField->setEditText( kept ? remembered : QString() );
  LabelTargetLayername->setText( layerName );
  repaint();
}

void TfrmSearchElement::clearHiliteClick()
{
  if ( MapWindow *window = SearchWindow() )
    DeselectAllLayers( window->Viewer() );
}

void TfrmSearchElement::bbtnStartClick()
{
  SharedWindowState &shared = Shared();
  const auto finish = [this] {
    if ( ckCloseSearchForm->isChecked() )
      close();
  };
  if ( shared.searchTargetLayerName.isEmpty() )
  {
    ShowWarning( this, "先に対象のレイヤーを選択してから実行してください" );
    finish();
    return;
  }
  MapWindow *window = SearchWindow();
  if ( !window )
    return;
  // the progress window lets events through: no project may replace these layers
  const WindowReadGuard reading( { window->Number() } );
  MapViewer *viewer = window->Viewer();
  // the target may name a layer of the other window, chosen in its legend
  auto *layer = qobject_cast<QgsVectorLayer *>( viewer->Get( shared.searchTargetLayerName ) );
  if ( !layer )
  {
    ShowWarning( this, shared.searchTargetLayerName + QStringLiteral( "が読み込まれていません" ) );
    finish();
    return;
  }

  QString query;
  if ( radiogrpJoken->ItemIndex() != 0 )
    query = editTargetKeyword2->text();
  else
  {
    bool isText = false;
    for ( const FieldDef &field : FieldDefs( layer ) )
    {
      if ( field.name == cmbField->currentText() )
        isText = field.isText;
    }
    query = BuildSearchQuery( isText, cmbField->currentText(), cmbJoken->currentIndex(), editTargetKeyword1->text() );
    if ( query.isEmpty() )
    {
      ShowWarning( this, "条件指定に誤りがあります。\r数値型に「含む」の検索指定や文字列型に「以上」検索等" );
      return;
    }
  }

  int count = 0;
  try
  {
    count = RunElementSearch( window->StringGrid2, layer, cmbField->currentText(), query );
  }
  catch ( const AppError & )
  {
    // rows of an earlier search would pass for this one's
    ResetResultGrid( window->StringGrid2 );
    window->StatusBar2->showMessage( QStringLiteral( "検索できませんでした" ) );
    throw;
  }
  if ( count > 0 )
  {
    DeselectAllLayers( viewer );
    const QString first = window->StringGrid2->Cell( 1, 1 );
    if ( !first.isEmpty() )
    {
      const QgsFeatureId uid = StrToFeatureId( first );
      JumpToShape( viewer, shared.searchTargetLayerName, uid, window->cmbScaleForSearch->currentText() );
      HighlightShape( viewer, shared.searchTargetLayerName, uid, 1 );
      shared.Window( window->Number() ).setting.SHP_SELECT = ShapeRef { layer, uid };
      MapWindow *other = Forms().Map( window->Number() == 1 ? 2 : 1 );
      if ( other && ViewsLinked() )
      {
        CopyVisibleExtent( viewer, other->Viewer() );
        ShowZoomStatus( other->StatusBar1, other->Viewer() );
      }
    }
    window->PageControlAttr->setCurrentIndex( 1 );
    window->StatusBar2->showMessage( QStringLiteral( "%1 件見つかりました" ).arg( count ) );
    // the box reads "シンプル" after a search, and the columns follow it
    SetResultGridColumns( window->StringGrid2, 0 );
  }
  else
    ShowWarning( this, QStringLiteral( "（条件：%1）は見つかりませんでした" ).arg( query ) );
  finish();
}

int RunElementSearch( StringGrid *grid, QgsVectorLayer *layer, const QString &fieldName, const QString &query )
{
  const QString title = layer->name() + QStringLiteral( " の属性を検索中" );
  const QString message = QStringLiteral( "しばらくお待ちください" );
  // the highest id would take a pass of its own over the layer: the count serves as
  // the bar's end (ids of most sources run from 0 or 1 to about the count)
  const long long lastUid = std::max<long long>( layer->featureCount(), 1 );

  // one pass, the condition handed to the data provider; no geometry unless the
  // condition or the shown value needs it, no field but the one shown
  QgsFeatureRequest request;
  const QueryShapeState state { layer->selectedFeatureIds(), HiddenShapes( layer ) };
  const QString expression = KitQueryToExpression( query, layer, state );
  QgsExpressionContext context( QgsExpressionContextUtils::globalProjectLayerScopes( layer ) );
  bool needsGeometry = false;
  if ( !expression.isEmpty() )
  {
    QgsExpression check( expression );
    if ( !check.prepare( &context ) || check.hasEvalError() || check.hasParserError() )
      throw AppError( QStringLiteral( "クエリ式を評価できません: %1\n%2" ).arg( query, check.hasParserError() ? check.parserErrorString() : check.evalErrorString() ) );
    needsGeometry = check.needsGeometry();
    request.setFilterExpression( expression );
    request.setExpressionContext( context );
  }
  const QString infoField = InfoFieldName( layer, fieldName );
  // a pseudo-field shows what a query compares it with: the same expression, per shape
  const bool computed = IsPseudoField( infoField );
  QgsExpression info( computed ? KitQueryToExpression( infoField, state ) : QString() );
  QgsExpressionContext infoContext( context );
  if ( computed )
  {
    info.prepare( &infoContext );
    needsGeometry = needsGeometry || info.needsGeometry();
  }
  if ( !needsGeometry )
    request.setFlags( QgsFeatureRequest::NoGeometry );
  const int fieldIndex = computed ? -1 : layer->fields().lookupField( infoField );
  request.setSubsetOfAttributes( fieldIndex >= 0 ? QgsAttributeList { fieldIndex } : QgsAttributeList() );

  QList<SearchResult> results;
  QElapsedTimer sinceRefresh;
  bool progressShown = false;
  QgsFeatureIterator it = layer->getFeatures( request );
  QgsFeature shape;
  while ( it.nextFeature( shape ) )
  {
    QString value;
    if ( computed )
    {
      infoContext.setFeature( shape );
      value = InfoText( info.evaluate( &infoContext ) );
    }
    else if ( fieldIndex >= 0 )
      value = ShapeFieldText( shape, infoField );
    results.append( { layer->name(), QString::number( shape.id() ), value } );
    if ( !progressShown || sinceRefresh.elapsed() >= kProgressIntervalMs )
    {
      const long long end = std::max<long long>( lastUid, shape.id() );
      ShowProgress( title, message, static_cast<int>( std::min<long long>( shape.id(), std::numeric_limits<int>::max() ) ),
                    static_cast<int>( std::min<long long>( end, std::numeric_limits<int>::max() ) ) );
      progressShown = true;
      sinceRefresh.start();
    }
  }

  // a database that stopped answering ends a search as if nothing matched (a pooled
  // connection fails only when used): nothing found counts only when it still answers
  if ( !it.isValid() || ( results.isEmpty() && !SourceAnswers( layer ) ) )
  {
    CloseProgress();
    throw AppError( QStringLiteral( "レイヤー「%1」のデータソースに接続できないため、検索できませんでした" ).arg( layer->name() ) );
  }
  if ( !results.isEmpty() )
  {
    ResetResultGrid( grid );
    grid->SetRowCount( results.size() + 2 );
    const QString showing = QStringLiteral( "検索結果を表示中" );
    grid->FillRows(
        results.size(),
        [&]( int row )
        {
          const SearchResult &result = results.at( row - 1 );
          grid->SetCell( 0, row, result.layerName );
          grid->SetCell( 1, row, result.uid );
          grid->SetCell( 2, row, result.value );
        },
        [&]( int done, int count ) { ShowProgress( title, showing, done, count ); } );
  }
  CloseProgress();
  return results.size();
}

void OpenSearchDialog( int n )
{
  TfrmSearchElement *dialog = Forms().search;
  MapWindow *window = Forms().Map( n );
  TfrmSettings *settings = Forms().settings;
  if ( !dialog || !window || !settings )
    return;
  MapViewer *viewer = window->Viewer();
  if ( window->LegendPanelWidth() < 2 )
    window->SetLegendPanelWidth( 230 );
  window->PageControlLegend->setCurrentIndex( 0 );

  QString name = GetLegendSelectedLayerName( n );
  if ( name.isEmpty() )
    name = settings->Text( n == 1 ? "editPriorityLayerNameForSearch1" : "editPriorityLayerNameForSearch2" );
  const QString field = settings->Text( n == 1 ? "editPriorityFieldNameForSearch1" : "editPriorityFieldNameForSearch2" );
  const int condition = settings->ItemIndex( n == 1 ? "cmbJoken1" : "cmbJoken2" );

  QWidget *main = Forms().mainFrame;
  PlaceFormAtCorner( dialog, main, QStringLiteral( "右下" ) );
  if ( n == 1 && main )
  {
    // window 1's dialog stands left of the middle, over window 1
    const QRect outer = main->frameGeometry();
    dialog->move( outer.left() + outer.width() / 2 - dialog->frameGeometry().width(), dialog->frameGeometry().top() );
  }

  if ( name.isEmpty() )
  {
    ShowWarning( window, "検索対象のレイヤーを選択してください" );
    return;
  }
  QgsMapLayer *layer = viewer->Get( name );
  if ( !layer )
  {
    ShowWarning( window, "検索優先レイヤーが設定されていますが、そのレイヤーが読み込まれていません" );
    return;
  }
  if ( IsPixelLayer( layer ) )
  {
    ShowWarning( window, "ラスターデータでは検索できません" );
    return;
  }
  Shared().searchTargetLayerName = name;
  dialog->FillSearchFieldList( viewer, name, 1 );
  dialog->cmbField->setEditText( field );
  dialog->cmbJoken->setCurrentIndex( condition );

  QgsMapLayer *vector = nullptr;
  if ( FindVectorLayerByName( viewer, name, &vector ) < 0 )
  {
    // a PostGIS table is searched like the file kinds: its condition runs in the database
    if ( LayerKindOf( layer ) != LayerKind::PostGIS )
    {
      ShowWarning( window, "検索優先レイヤーが設定されていますが、そのレイヤーが読み込まれていません" );
      return;
    }
    vector = layer;
  }
  window->GIS_ControlLegendLayer->SetSelectedLayer( vector );
  dialog->FillSearchFieldList( viewer, name, 1 );
  if ( !field.isEmpty() )
    dialog->cmbField->setEditText( field );
  if ( condition >= 0 )
    dialog->cmbJoken->setCurrentIndex( condition );

  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  if ( dialog->radiogrpJoken->ItemIndex() != 0 )
    dialog->editTargetKeyword2->setFocus();
  else
    dialog->editTargetKeyword1->setFocus();
}

void SearchLegendLayerSelected( int n, QgsMapLayer *layer )
{
  TfrmSearchElement *dialog = Forms().search;
  MapWindow *window = Forms().Map( n );
  if ( !layer || IsPixelLayer( layer ) || !dialog || !dialog->isVisible() || !window )
    return;
  dialog->FillSearchFieldList( window->Viewer(), layer->name(), 1 );
  dialog->cmbField->setEditText( QString() );
  Shared().searchTargetLayerName = layer->name();
}
