#include "map_window.h"

#include "widgets/dialogs.h"
#include "widgets/error_report.h"
#include "widgets/forms.h"
#include "widgets/progress_window.h"
#include "widgets/status_panels.h"
#include "widgets/string_grid.h"
#include "kit/map_legend.h"
#include "kit/map_viewer.h"
#include "kit/scale_bar.h"
#include "compare_overlay.h"
#include "map_actions.h"
#include "photo_display.h"
#include "platform/private_profile.h"
#include "print/print_dialog.h"
#include "attribute_grids.h"
#include "layer_helpers.h"
#include "search/result_actions.h"
#include "search/search_dialog.h"
#include "settings/settings_dialog.h"
#include "settings/settings_tables.h"
#include "shared_state.h"
#include "util/conversions.h"
#include "util/error.h"
#include "util/form_placement.h"
#include "window_titles.h"
#include "working_layers.h"

#include <qgsapplication.h>
#include <qgsexception.h>
#include <qgsmapcanvas.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace
{
const QStringList kScaleItems = { "1:100", "1:250", "1:500", "1:600", "1:1000", "1:2500", "1:5000", "1:10000", "1:25000", "1:50000", "1:100000" };

// The nine buttons that lose their captions in the compact toolbar, with their captions.
const std::pair<const char *, const char *> kCaptionButtons[] = {
  { "bbtnSelectSingle", "選択" }, { "bbtnZoomin", "拡大" },      { "bbtnZoomout", "縮小" }, { "bbtnAreazoomin", "ズーム" },
  { "bbtnAreazoominEx", "ズーム\nEx" }, { "bbtnFullExtent", "全体" }, { "bbtnPan", "パン" },     { "bbtnSearch", "検索" },
  { "bbtnPrint", "印刷" },
};

QString Digit( int n )
{
  return n == 1 ? QStringLiteral( "１" ) : QStringLiteral( "２" );
}

// A main window smaller than this cannot show two map windows with their toolbars.
const QSize kMinimumMainSize( 640, 480 );

QSize AvailableScreenSize( const QWidget *widget )
{
  const QScreen *screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry().size() : QSize( 1280, 1024 );
}

// The left panel can shrink to a strip of one pixel.
class CollapsiblePanel : public QWidget
{
  public:
    using QWidget::QWidget;
    QSize minimumSizeHint() const override { return QSize( 0, 0 ); }
};
} // namespace

MapWindow::MapWindow( int n, const QString &settingsPath, QWidget *parent )
  : QWidget( parent )
  , mNumber( n == 1 ? 1 : 2 )
  , mSettingsPath( settingsPath )
{
  ( mNumber == 1 ? Forms().map1 : Forms().map2 ) = this;
  setObjectName( mNumber == 1 ? "frmChildGIS1" : "frmChildGIS2" );
  setWindowTitle( QStringLiteral( "GISウィンドウ%1" ).arg( mNumber ) );
  BuildLayout();
  ConnectHandlers();
  resize( 936, mNumber == 1 ? 631 : 667 );
  // nothing is drawn until the program has built all its forms and settled their sizes
  mViewer->Lock();
}

void MapWindow::Create( const QStringList &arguments )
{
  Guarded( [&] { FormCreate( arguments ); } );
}

void MapWindow::FinishStartup()
{
  // the project opened before the main window took its final size: fit its view anew
  mViewer->SetVisibleExtent( mViewer->OpenedExtent() );
  mViewer->Unlock();
  mViewer->DropPendingResizeRedraw();
  ConnectOtherWindow();
}

void MapWindow::ConnectOtherWindow()
{
  MapWindow *other = Forms().Map( mNumber == 1 ? 2 : 1 );
  if ( mCompare || !other )
    return;
  mCompare = new CompareOverlay( mViewer, other->Viewer(), this );
}

MapWindow *MapWindow::OtherWindow() const
{
  return Forms().Map( mNumber == 1 ? 2 : 1 );
}

void MapWindow::ShowLeaderExtent( const MapViewer *leader )
{
  if ( !mCompare )
    return;
  const bool box = !Forms().settings || Forms().settings->Compare().extentBox;
  mCompare->SetLeaderExtent( box && leader && !leader->IsEmpty() ? ExtentRingIn( leader, mViewer ) : QPolygonF() );
}

void MapWindow::ActivateWindow()
{
  if ( auto *frame = qobject_cast<QMdiSubWindow *>( parentWidget() ) )
  {
    if ( frame->mdiArea() && frame->mdiArea()->activeSubWindow() != frame )
      frame->mdiArea()->setActiveSubWindow( frame );
  }
}

void MapWindow::bbtnCompareClick()
{
  if ( !mCompare )
    return;
  const CompareOptions options = Forms().settings ? Forms().settings->Compare() : CompareOptions();
  MapWindow *other = OtherWindow();
  mCompare->SetNames( Caption(), other ? other->Caption() : QString() );
  mCompare->SetCompare( Button( "bbtnCompare" )->isChecked(), options.lens, options.lensRadius );
}

MapWindow::~MapWindow()
{
  // the legends and the viewer still signal while they are destroyed, when this is no
  // longer a map window
  for ( MapLegend *legend : { GIS_ControlLegendLayer, GIS_ControlLegendGroup } )
  {
    if ( legend )
      disconnect( legend, nullptr, this, nullptr );
  }
  if ( mViewer )
    disconnect( mViewer, nullptr, this, nullptr );
  // the overlays go before the viewers they draw on and read from
  delete mCompare;
  mCompare = nullptr;
  if ( MapWindow *other = OtherWindow(); other && other != this && other->mCompare )
    other->mCompare->ForgetOther();
  if ( Forms().Map( mNumber ) == this )
    ( mNumber == 1 ? Forms().map1 : Forms().map2 ) = nullptr;
}

QPushButton *MapWindow::Button( const char *name ) const
{
  return findChild<QPushButton *>( QString::fromLatin1( name ) );
}

void MapWindow::SetCaption( const QString &caption )
{
  setWindowTitle( caption );
}

// --- layout ---

void MapWindow::BuildLayout()
{
  auto *layout = new QVBoxLayout( this );
  layout->setContentsMargins( 0, 0, 0, 0 );
  layout->setSpacing( 0 );
  BuildToolbar();
  layout->addWidget( PanelMenu );

  Splitter1 = new QSplitter( Qt::Horizontal, this );
  Splitter1->setObjectName( "Splitter1" );
  Splitter1->setChildrenCollapsible( true );
  BuildLeftPanel();
  Splitter1->addWidget( PanelLayerAll );
  mViewer = new MapViewer( Splitter1 );
  mViewer->setObjectName( mNumber == 1 ? "GIS1" : "GIS2" );
  Splitter1->addWidget( mViewer );
  Splitter1->setStretchFactor( 1, 1 );
  layout->addWidget( Splitter1, 1 );
  GIS_ControlLegendLayer->SetViewer( mViewer );
  GIS_ControlLegendGroup->SetViewer( mViewer );
  GIS_ControlScale1->SetViewer( mViewer );
  SetLegendPanelWidth( 150 );

  StatusBar1 = new StatusPanels( { { 200 }, { 0 } }, this );
  StatusBar1->setObjectName( "StatusBar1" );
  StatusBar1->setFixedHeight( 19 );
  layout->addWidget( StatusBar1 );
  BuildContextMenu();
}

void MapWindow::BuildToolbar()
{
  PanelMenu = new QWidget( this );
  PanelMenu->setObjectName( "PanelMenu" );
  PanelMenu->setFixedHeight( 41 );
  auto *row = new QHBoxLayout( PanelMenu );
  row->setContentsMargins( 2, 2, 2, 2 );
  row->setSpacing( 0 );

  ProgressBar1 = new QProgressBar( PanelMenu );
  ProgressBar1->setObjectName( "ProgressBar1" );
  ProgressBar1->setFixedWidth( 150 );
  ProgressBar1->setRange( 0, 100 );
  ProgressBar1->setVisible( false );
  row->addWidget( ProgressBar1 );

  QFont buttonFont( "Tahoma" );
  buttonFont.setPixelSize( 12 );
  struct ButtonSpec
  {
      const char *name;
      QString hint;
      QString caption;
      int width;
      const char *icon;
  };
  const ButtonSpec specs[] = {
    { "bbtnLayerPanelChange", "レイヤーパネル", "", 32, "/mActionShowAllLayers.svg" },
    { "bbtnCheckPlace", mNumber == 1 ? "選択" : "シンクロスタンプ", "", 32, "/mActionCapturePoint.svg" },
    { "bbtnSelectSingle", "選択", "選択", 70, "/mActionSelect.svg" },
    { "bbtnFreeSelect", "要素選択をやめます", "", 34, "/mActionDeselectAll.svg" },
    { "bbtnZoomin", "拡大", "拡大", 70, "/mActionZoomIn.svg" },
    { "bbtnZoomout", "縮小", "縮小", mNumber == 1 ? 76 : 70, "/mActionZoomOut.svg" },
    { "bbtnAreazoomin", mNumber == 1 ? "ズーム" : "", "ズーム", 70, "/mActionZoomToArea.svg" },
    { "bbtnAreazoominEx", "マウスドラッグで拡大縮小", "ズーム\nEx", 70, "/mActionZoomToArea.svg" },
    { "bbtnFullExtent", "全画面表示", "全体", 70, "/mActionZoomFullExtent.svg" },
    { "bbtnPan", "パンニング", "パン", 70, "/mActionPan.svg" },
    { "bbtnSearch", "検索", "検索", 70, "/search.svg" },
    { "bbtnPrint", "印刷", "印刷", 70, "/mActionFilePrint.svg" },
    { "bbtnCompare", "相手の地図を重ねて見比べます（スワイプ／レンズ）", "比較", 56, "/mActionSplitFeatures.svg" },
  };
  for ( const ButtonSpec &spec : specs )
  {
    auto *button = new QPushButton( spec.caption, PanelMenu );
    button->setObjectName( spec.name );
    button->setFont( buttonFont );
    button->setIcon( QgsApplication::getThemeIcon( spec.icon ) );
    button->setFixedSize( spec.width, 35 );
    button->setFocusPolicy( Qt::NoFocus );
    if ( !spec.hint.isEmpty() )
    {
      button->setToolTip( spec.hint );
      // hints stay up for ten seconds
      button->setToolTipDuration( 10000 );
    }
    row->addWidget( button );
  }
  row->addStretch( 1 );
}

void MapWindow::BuildLeftPanel()
{
  PanelLayerAll = new CollapsiblePanel( Splitter1 );
  PanelLayerAll->setObjectName( "PanelLayerAll" );
  auto *layout = new QVBoxLayout( PanelLayerAll );
  layout->setContentsMargins( 0, 0, 0, 0 );
  layout->setSizeConstraint( QLayout::SetNoConstraint );

  Splitter2 = new QSplitter( Qt::Vertical, PanelLayerAll );
  Splitter2->setObjectName( "Splitter2" );
  layout->addWidget( Splitter2, 1 );

  PageControlLegend = new QTabWidget( Splitter2 );
  PageControlLegend->setObjectName( "PageControlLegend" );
  GIS_ControlLegendLayer = new MapLegend( MapLegend::Mode::Layers, PageControlLegend );
  GIS_ControlLegendLayer->setObjectName( "GIS_ControlLegendLayer" );
  GIS_ControlLegendGroup = new MapLegend( MapLegend::Mode::Groups, PageControlLegend );
  GIS_ControlLegendGroup->setObjectName( "GIS_ControlLegendGroup" );
  PageControlLegend->addTab( GIS_ControlLegendLayer, "レイヤー" );
  PageControlLegend->addTab( GIS_ControlLegendGroup, "グループ" );
  Splitter2->addWidget( PageControlLegend );

  PageControlAttr = new QTabWidget( Splitter2 );
  PageControlAttr->setObjectName( "PageControlAttr" );
  auto *attributes = new QWidget( PageControlAttr );
  attributes->setObjectName( "tabsheetZokuzei" );
  auto *attrLayout = new QVBoxLayout( attributes );
  attrLayout->setContentsMargins( 2, 2, 2, 2 );
  editLayerName = new QLineEdit( attributes );
  editLayerName->setObjectName( "editLayerName" );
  editLayerUID = new QLineEdit( attributes );
  editLayerUID->setObjectName( "editLayerUID" );
  for ( QLineEdit *edit : { editLayerName, editLayerUID } )
    edit->setStyleSheet( "color: red;" );
  StringGrid1 = new StringGrid( 2, attributes );
  StringGrid1->setObjectName( "StringGrid1" );
  StringGrid1->SetRowCount( 100 );
  StringGrid1->SetCell( 0, 0, "(項目)" );
  StringGrid1->SetCell( 1, 0, "(内容)" );
  StringGrid1->SetColWidth( 0, 110 );
  StringGrid1->SetColWidth( 1, 97 );
  attrLayout->addWidget( editLayerName );
  attrLayout->addWidget( editLayerUID );
  attrLayout->addWidget( StringGrid1, 1 );
  PageControlAttr->addTab( attributes, "属性" );

  auto *results = new QWidget( PageControlAttr );
  results->setObjectName( "tabsheetResult" );
  auto *resultLayout = new QVBoxLayout( results );
  resultLayout->setContentsMargins( 2, 2, 2, 2 );
  cmbResultDisplay = new QComboBox( results );
  cmbResultDisplay->setObjectName( "cmbResultDisplay" );
  cmbResultDisplay->addItems( { "シンプル", "詳細" } );
  cmbResultDisplay->setCurrentIndex( 0 );
  cmbDoWhenDoubleClick = new QComboBox( results );
  cmbDoWhenDoubleClick->setObjectName( "cmbDoWhenDoubleClick" );
  cmbDoWhenDoubleClick->addItems( { "属性表示", "ハイライト", "ハイライト&フラッシュ", "ジャンプ&ハイライト", "ジャンプ&ハイライト&フラッシュ" } );
  cmbDoWhenDoubleClick->setCurrentIndex( mNumber == 1 ? 4 : 0 );
  cmbDoWhenDoubleClick->setToolTip( "グリッドをダブルクリックしたときの動作" );
  cmbScaleForSearch = new QComboBox( results );
  cmbScaleForSearch->setObjectName( "cmbScaleForSearch" );
  cmbScaleForSearch->setEditable( true );
  cmbScaleForSearch->setMaxVisibleItems( 20 );
  cmbScaleForSearch->addItems( kScaleItems );
  cmbScaleForSearch->setCurrentIndex( 4 );
  auto *scaleRow = new QHBoxLayout;
  scaleRow->addWidget( new QLabel( "検索後の表示縮尺", results ) );
  scaleRow->addWidget( cmbScaleForSearch, 1 );
  StringGrid2 = new StringGrid( 3, results );
  StringGrid2->setObjectName( "StringGrid2" );
  StringGrid2->SetRowCount( 100 );
  StringGrid2->SetCell( 0, 0, "レイヤー" );
  StringGrid2->SetCell( 1, 0, "要素ID" );
  StringGrid2->SetCell( 2, 0, "情報" );
  StringGrid2->SetColWidth( 0, 87 );
  StringGrid2->SetColWidth( 1, 124 );
  StringGrid2->SetColWidth( 2, 64 );
  StringGrid2->setSelectionBehavior( QAbstractItemView::SelectRows );
  StringGrid2->setToolTip( "ダブルクリックで上記のアクションを実行します。" );
  StatusBar2 = new QStatusBar( results );
  StatusBar2->setObjectName( "StatusBar2" );
  StatusBar2->setSizeGripEnabled( false );
  resultLayout->addWidget( cmbResultDisplay );
  resultLayout->addWidget( cmbDoWhenDoubleClick );
  resultLayout->addLayout( scaleRow );
  resultLayout->addWidget( StringGrid2, 1 );
  resultLayout->addWidget( StatusBar2 );
  PageControlAttr->addTab( results, "結果" );
  Splitter2->addWidget( PageControlAttr );

  auto *panelScale = new QWidget( PanelLayerAll );
  panelScale->setObjectName( "PanelScale" );
  auto *scaleLayout = new QVBoxLayout( panelScale );
  scaleLayout->setContentsMargins( 0, 0, 0, 0 );
  GIS_ControlScale1 = new ScaleBar( panelScale );
  GIS_ControlScale1->setObjectName( "GIS_ControlScale1" );
  scaleLayout->addWidget( GIS_ControlScale1 );
  layout->addWidget( panelScale );
}

void MapWindow::BuildContextMenu()
{
  PopupMenuGISView = new QMenu( this );
  PopupMenuGISView->setObjectName( "PopupMenuGISView" );
  const auto add = [this]( QMenu *menu, const char *name, const QString &caption, const char *icon ) {
    QAction *action = menu->addAction( caption );
    action->setObjectName( QString::fromLatin1( name ) );
    if ( icon )
      action->setIcon( QgsApplication::getThemeIcon( icon ) );
    return action;
  };
  add( PopupMenuGISView, "popMenuSelect", "選択(&S)", "/mActionSelect.svg" );
  add( PopupMenuGISView, "popMenuCheckPlace", "確認(&C)", nullptr );
  add( PopupMenuGISView, "popMenuFree", "解除(&K)", nullptr );
  PopupMenuGISView->addSeparator();
  add( PopupMenuGISView, "popMenuRefresh", "再表示(&R)", "/mActionRefresh.svg" );
  add( PopupMenuGISView, "popMenuZoomin", "拡大(&I)", "/mActionZoomIn.svg" );
  add( PopupMenuGISView, "popMenuZoomout", "縮小(&O)", "/mActionZoomOut.svg" );
  add( PopupMenuGISView, "popMenuZoom", "ズーム(&Z)", "/mActionZoomToArea.svg" );
  add( PopupMenuGISView, "popMenuZoomEx", "ズームEx(&E)", "/mActionZoomToArea.svg" );
  QMenu *scales = PopupMenuGISView->addMenu( QgsApplication::getThemeIcon( "/mActionScaleBar.svg" ), "縮尺変更(&L)" );
  scales->setObjectName( "S1" );
  scales->menuAction()->setObjectName( "S1" );
  for ( const QString &scale : kScaleItems )
    add( scales, QStringLiteral( "popMenuItem1_%1" ).arg( scale.mid( 2 ) ).toLatin1().constData(), scale, nullptr );
  add( scales, "popMenuItemInput", "入力して指定(&I)", nullptr );
  add( PopupMenuGISView, "popMenuFullExtent", "全体(&F)", "/mActionZoomFullExtent.svg" );
  add( PopupMenuGISView, "popMenuPan", "パンニング(&P)", "/mActionPan.svg" );
  PopupMenuGISView->addSeparator();
  add( PopupMenuGISView, "W1", "航空写真を個別に表示(&W)", "/mActionAddRasterLayer.svg" );
  add( PopupMenuGISView, "A1", "航空写真を現在範囲で表示(&A)", "/mActionAddRasterLayer.svg" );
  add( PopupMenuGISView, "C1", "航空写真をクリア(&C)", "/mActionRemoveLayer.svg" );
}

void MapWindow::ConnectHandlers()
{
  const auto button = [this]( const char *name, void ( MapWindow::*handler )() ) {
    connect( Button( name ), &QPushButton::clicked, this, Guard( [this, handler] { ( this->*handler )(); } ) );
  };
  button( "bbtnLayerPanelChange", &MapWindow::bbtnLayerPanelChangeClick );
  button( "bbtnCheckPlace", &MapWindow::bbtnCheckPlaceClick );
  button( "bbtnSelectSingle", &MapWindow::bbtnSelectSingleClick );
  button( "bbtnFreeSelect", &MapWindow::bbtnFreeSelectClick );
  button( "bbtnZoomin", &MapWindow::bbtnZoominClick );
  button( "bbtnZoomout", &MapWindow::bbtnZoomoutClick );
  button( "bbtnAreazoomin", &MapWindow::bbtnAreazoominClick );
  button( "bbtnAreazoominEx", &MapWindow::bbtnAreazoominExClick );
  button( "bbtnFullExtent", &MapWindow::bbtnFullExtentClick );
  button( "bbtnPan", &MapWindow::bbtnPanClick );
  button( "bbtnSearch", &MapWindow::bbtnSearchClick );
  button( "bbtnPrint", &MapWindow::bbtnPrintClick );
  Button( "bbtnCompare" )->setCheckable( true );
  button( "bbtnCompare", &MapWindow::bbtnCompareClick );

  const auto action = [this]( const char *name, auto handler ) {
    if ( QAction *item = PopupMenuGISView->findChild<QAction *>( QString::fromLatin1( name ) ) )
      connect( item, &QAction::triggered, this, Guard( handler ) );
  };
  action( "popMenuSelect", [this] { bbtnSelectSingleClick(); } );
  // window 2's "確認(&C)" has no action
  if ( mNumber == 1 )
    action( "popMenuCheckPlace", [this] { bbtnCheckPlaceClick(); } );
  action( "popMenuFree", [this] { popMenuFreeClick(); } );
  action( "popMenuRefresh", [this] { popMenuRefreshClick(); } );
  action( "popMenuZoomin", [this] { bbtnZoominClick(); } );
  action( "popMenuZoomout", [this] { bbtnZoomoutClick(); } );
  action( "popMenuZoom", [this] { bbtnAreazoominClick(); } );
  action( "popMenuZoomEx", [this] { bbtnAreazoominExClick(); } );
  action( "popMenuFullExtent", [this] { bbtnFullExtentClick(); } );
  action( "popMenuPan", [this] { bbtnPanClick(); } );
  for ( const QString &scale : kScaleItems )
    action( QStringLiteral( "popMenuItem1_%1" ).arg( scale.mid( 2 ) ).toLatin1().constData(), [this, scale] { ScaleItemClick( scale ); } );
  action( "popMenuItemInput", [this] { popMenuItemInputClick(); } );
  action( "W1", [this] { W1Click(); } );
  action( "A1", [this] { ShowPhotosForView( mNumber, mViewer, 1 ); } );
  action( "C1", [this] { ShowPhotosForView( mNumber, mViewer, 0 ); } );

  connect( mViewer, &MapViewer::contextMenuRequested, this,
           [this]( const QPoint &pixel ) { PopupMenuGISView->popup( mViewer->Canvas()->viewport()->mapToGlobal( pixel ) ); } );
  connect( mViewer, &MapViewer::mouseDown, this, Guard( [this]( Qt::MouseButton b, const QPoint &p ) { GISMouseDown( b, p ); } ) );
  connect( mViewer, &MapViewer::mouseMove, this, Guard( [this]( Qt::MouseButtons, const QPoint &p ) { GISMouseMove( p ); } ) );
  connect( mViewer, &MapViewer::mouseUp, this, Guard( [this]( Qt::MouseButton b, const QPoint &p ) { GISMouseUp( b, p ); } ) );
  connect( mViewer, &MapViewer::busy, this, Guard( [this]( int position, int end ) { GISBusyEvent( position, end ); } ) );
  connect( mViewer, &MapViewer::afterUpdate, this, Guard( [this] { GISAfterUpdateEvent(); } ) );
  // the window the user touches leads, before the touch zooms or pans it
  connect( mViewer, &MapViewer::touched, this, [this] { ActivateWindow(); } );
  connect( mViewer, &MapViewer::redrawStarting, this, Guard( [this] { SynchronizeExtentEarly( mNumber ); } ) );
  connect( mViewer, &MapViewer::mouseLeft, this, [this] {
    if ( MapWindow *other = OtherWindow(); other && other->mCompare )
      other->mCompare->SetCursor( std::nullopt );
  } );
  connect( mViewer, &MapViewer::visibleExtentChanged, this, Guard( [this] { GISVisibleExtentChangeEvent(); } ) );
  // the photo search looks beside the project last opened into the window
  connect( mViewer, &MapViewer::projectReplaced, this, [this] {
    WindowShared &state = Shared().Window( mNumber );
    if ( !mOpeningPath.isEmpty() )
      state.projectPath = mOpeningPath;
    state.setting.CURR_PROJECTFILEPATH = state.projectPath;
  } );
  connect( mViewer, &MapViewer::paintExtra, this, [this]( QPainter *painter ) { Guarded( [&] { GISPaintExtraEvent( painter ); } ); } );

  connect( cmbResultDisplay, qOverload<int>( &QComboBox::activated ), this, Guard( [this]( int ) { cmbResultDisplayChange(); } ) );
  connect( StringGrid2, &QTableWidget::cellDoubleClicked, this, Guard( [this]( int, int ) { StringGrid2DblClick( mNumber ); } ) );
  for ( MapLegend *legend : { GIS_ControlLegendLayer, GIS_ControlLegendGroup } )
    connect( legend, &MapLegend::layerSelected, this, Guard( [this]( QgsMapLayer *layer ) { SearchLegendLayerSelected( mNumber, layer ); } ) );
  connect( PageControlAttr, &QTabWidget::currentChanged, this, Guard( [this]( int ) { PageControlAttrChange(); } ) );
}

// --- creation and settings ---

void MapWindow::FormCreate( const QStringList &arguments )
{
  setAcceptDrops( true );
  LoadWindowSettings();
  const QString path = arguments.value( mNumber - 1 );
  if ( QFileInfo( path ).isFile() )
    OpenCommandLineProject( path, arguments );
  else if ( !path.isEmpty() )
    ShowWarning( this, QStringLiteral( "プロジェクトファイルが見つかりません: %1" ).arg( QDir::toNativeSeparators( path ) ) );
  SetCompactButtons( Forms().settings && Forms().settings->CompactButtons() );
  ApplyWindowTitles();
}

void MapWindow::OpenCommandLineProject( const QString &path, const QStringList &arguments )
{
  SharedWindowState &shared = Shared();
  shared.commandLineLoading = 1;
  OpenProjectFile( path ); // nothing runs yet at start
  CreateWorkingLayers( mViewer );
  shared.commandLineLoading = 0;
  ReportOpenWarnings();
  if ( mNumber == 2 || !QFileInfo( arguments.value( 1 ) ).isFile() )
    CloseProgress();
}

void MapWindow::LoadWindowSettings()
{
  const PrivateProfile file( mSettingsPath );
  const QString section = QString::fromUtf8( kGeneralSection );
  TfrmSettings *settings = Forms().settings;
  QWidget *main = Forms().mainFrame;
  QSize mainSize;
  for ( const WindowSettingRow &row : WindowSettingRows() )
  {
    if ( row.loadedBy != 0 && row.loadedBy != mNumber )
      continue;
    const QString key = WindowSettingKey( row, mNumber );
    const int number = row.form == ValueForm::Integer ? file.ReadInteger( section, key, QString::fromUtf8( row.defaultValue ).toInt() ) : 0;
    switch ( row.holder )
    {
      case WindowHolder::DelayEdit:
      {
        const QString text = file.ReadString( section, key, QString::fromUtf8( row.defaultValue ) );
        if ( settings )
          settings->SetDelayText( mNumber, text );
        mViewer->SetDelayedUpdate( StrToInt( settings ? settings->DelayText( mNumber ) : text ) );
        break;
      }
      case WindowHolder::LegendPanelWidth:
        // a width the screen cannot show would hide the map for good
        SetLegendPanelWidth( std::min( std::max( number, 0 ), AvailableScreenSize( this ).width() / 2 ) );
        break;
      case WindowHolder::DoubleClickAction:
      {
        const QSignalBlocker block( cmbDoWhenDoubleClick );
        cmbDoWhenDoubleClick->setCurrentIndex( number );
        break;
      }
      case WindowHolder::ResultDisplay:
      {
        const QSignalBlocker block( cmbResultDisplay );
        cmbResultDisplay->setCurrentIndex( number );
        break;
      }
      case WindowHolder::MainWidth:
        mainSize.setWidth( number );
        break;
      case WindowHolder::MainHeight:
        mainSize.setHeight( number );
        break;
    }
  }
  if ( main && mainSize.isValid() )
    SetOuterSize( main, ClampSize( mainSize, kMinimumMainSize, AvailableScreenSize( main ) ) );
}

void MapWindow::SaveWindowSettings()
{
  PrivateProfile file( mSettingsPath );
  const QString section = QString::fromUtf8( kGeneralSection );
  TfrmSettings *settings = Forms().settings;
  QWidget *main = Forms().mainFrame;
  for ( const WindowSettingRow &row : WindowSettingRows() )
  {
    if ( row.savedBy != 0 && row.savedBy != mNumber )
      continue;
    const QString key = WindowSettingKey( row, mNumber );
    switch ( row.holder )
    {
      case WindowHolder::DelayEdit:
        if ( settings )
          file.WriteString( section, key, settings->DelayText( mNumber ) );
        break;
      case WindowHolder::LegendPanelWidth:
        file.WriteInteger( section, key, LegendPanelWidth() );
        break;
      case WindowHolder::DoubleClickAction:
        file.WriteInteger( section, key, cmbDoWhenDoubleClick->currentIndex() );
        break;
      case WindowHolder::ResultDisplay:
        file.WriteInteger( section, key, cmbResultDisplay->currentIndex() );
        break;
      case WindowHolder::MainWidth:
        if ( main )
          file.WriteInteger( section, key, main->frameGeometry().width() );
        break;
      case WindowHolder::MainHeight:
        if ( main )
          file.WriteInteger( section, key, main->frameGeometry().height() );
        break;
    }
  }
  file.Save();
}

void MapWindow::FormDestroy()
{
  SaveWindowSettings();
}

int MapWindow::LegendPanelWidth() const
{
  return Splitter1->sizes().value( 0 );
}

void MapWindow::SetLegendPanelWidth( int width )
{
  const int total = std::max( Splitter1->width(), width + 1 );
  Splitter1->setSizes( { std::max( 0, width ), std::max( 1, total - width ) } );
}

void MapWindow::SetCompactButtons( bool compact )
{
  for ( const auto &entry : kCaptionButtons )
  {
    QPushButton *button = Button( entry.first );
    button->setText( compact ? QString() : QString::fromUtf8( entry.second ) );
    button->setFixedWidth( compact ? 35 : 70 );
  }
}

// --- activation, toolbar, menu ---

void MapWindow::FormActivate()
{
  Shared().activeWindowIndex = mNumber;
  if ( StatusPanels *status = Forms().mainStatusBar )
    status->SetPanelText( 4, QStringLiteral( "ｱｸﾃｨﾌﾞｳｨﾝﾄﾞｳ:%1" ).arg( mNumber ) );
  // the box shows the leading window's view in the other window
  if ( mCompare )
    mCompare->SetLeaderExtent( QPolygonF() );
  if ( MapWindow *other = OtherWindow() )
    other->ShowLeaderExtent( mViewer );
}

void MapWindow::SetActionMode( const QString &mode )
{
  Shared().Window( mNumber ).actionMode = mode;
  mViewer->SetMode( MapViewer::ViewerMode::Select );
}

void MapWindow::bbtnLayerPanelChangeClick()
{
  SetLegendPanelWidth( LegendPanelWidth() < 2 ? 230 : 1 );
}

void MapWindow::bbtnCheckPlaceClick()
{
  SetActionMode( CheckPlaceMode( mNumber ) );
}

void MapWindow::bbtnSelectSingleClick()
{
  SetActionMode( SingleSelectMode( mNumber ) );
}

void MapWindow::bbtnFreeSelectClick()
{
  DeselectAllLayers( mViewer );
}

void MapWindow::bbtnZoominClick()
{
  mViewer->SetZoom( mViewer->Zoom() * 2 );
}

void MapWindow::bbtnZoomoutClick()
{
  mViewer->SetZoom( mViewer->Zoom() / 2 );
}

void MapWindow::bbtnAreazoominClick()
{
  mViewer->SetMode( MapViewer::ViewerMode::Zoom );
}

void MapWindow::bbtnAreazoominExClick()
{
  mViewer->SetMode( MapViewer::ViewerMode::ZoomEx );
}

void MapWindow::bbtnFullExtentClick()
{
  mViewer->FullExtent();
}

void MapWindow::bbtnPanClick()
{
  mViewer->SetMode( MapViewer::ViewerMode::Drag );
}

void MapWindow::bbtnSearchClick()
{
  PageControlLegend->setCurrentIndex( 0 );
  Shared().searchWindowIndex = mNumber;
  OpenSearchDialog( mNumber );
}

void MapWindow::bbtnPrintClick()
{
  TfrmPrint *print = Forms().print;
  if ( !print )
    return;
  print->Called_from = mNumber == 1 ? QStringLiteral( "GIS1" ) : QStringLiteral( "GIS2" );
  for ( QLineEdit *edit : { print->editXmin, print->editYmin, print->editXmax, print->editYmax } )
    edit->clear();
  print->show();
  print->raise();
  PlaceFormAtCorner( print, Forms().mainFrame, mNumber == 1 ? QStringLiteral( "左下" ) : QStringLiteral( "右下" ) );
}

void MapWindow::popMenuFreeClick()
{
  for ( int n = 1; n <= 2; ++n )
  {
    if ( MapWindow *window = Forms().Map( n ) )
      HideScopeMarker( window->Viewer() );
  }
  DeselectAllLayers( mViewer );
  ClearAttributeGrid( StringGrid1 );
  editLayerName->clear();
  editLayerUID->clear();
}

void MapWindow::popMenuRefreshClick()
{
  mViewer->update();
  mViewer->InvalidateWholeMap();
}

void MapWindow::ScaleItemClick( const QString &scaleText )
{
  mViewer->SetScaleAsText( scaleText );
}

void MapWindow::popMenuItemInputClick()
{
  const QString current = mViewer->ScaleAsText();
  const QString text = Dialogs().InputText( this, "縮尺を入力して指定", "縮尺", current );
  // a cancelled box returns the current text: the scale stays as it is
  if ( text != current )
    mViewer->SetScaleAsText( text );
}

void MapWindow::W1Click()
{
  mViewer->SetMode( MapViewer::ViewerMode::Select );
  Shared().Window( mNumber ).setting.CURRENT_mode = QStringLiteral( "ATTACH_RASTER_SINGLE_IN_POLYGON" );
  if ( StatusPanels *status = Forms().mainStatusBar )
    status->SetPanelText( 1, "航空写真を表示する箇所をクリックしてください" );
}

void MapWindow::cmbResultDisplayChange()
{
  SetResultGridColumns( StringGrid2, cmbResultDisplay->currentIndex() );
}

void MapWindow::PageControlAttrChange()
{
  if ( PageControlAttr->currentIndex() != 0 )
    return;
  const int row = StringGrid2->Row();
  const std::optional<qint64> uid = ParseFeatureId( StringGrid2->Cell( 1, row ) );
  if ( row < 1 || !uid )
    return;
  ShowAttributesByUid( mViewer, StringGrid2->Cell( 0, row ), *uid, mNumber );
}

// --- viewer events ---

QString MapWindow::ZoomStatusText( const MapViewer *viewer )
{
  return QString::asprintf( "%.2f px | %.2f twp | ", viewer->Zoom(), viewer->ZoomEx() ) + viewer->ScaleAsText();
}

void MapWindow::GISMouseDown( Qt::MouseButton button, const QPoint &pixel )
{
  DispatchMapClick( button, pixel, Shared().Window( mNumber ).actionMode );
  PhotoClickMouseDown( mNumber, mViewer, button, pixel );
}

void MapWindow::GISVisibleExtentChangeEvent()
{
  const TfrmSettings *settings = Forms().settings;
  if ( settings && settings->Checked( mNumber == 1 ? "ckRasterAutoDisplayByViewExtent1" : "ckRasterAutoDisplayByViewExtent2" ) )
    ShowPhotosForView( mNumber, mViewer, 1 );
}

void MapWindow::GISMouseMove( const QPoint &pixel )
{
  if ( mViewer->IsEmpty() )
    return;
  TrackPrintRectangle( this, pixel );
  const QgsPointXY point = mViewer->ScreenToMap( pixel );
  StatusBar1->SetPanelText( 0, QString::asprintf( "X : %.4f | Y : %.4f", point.x(), point.y() ) );
  StatusBar1->SetPanelText( 1, ZoomStatusText( mViewer ) );
  // the same ground in the other window, as a cross-hair over its map
  MapWindow *other = OtherWindow();
  if ( other && other->mCompare && ( !Forms().settings || Forms().settings->Compare().linkedCursor ) )
  {
    try
    {
      other->mCompare->SetCursor( TransformPoint( mViewer, other->Viewer(), point ) );
    }
    catch ( const QgsCsException & )
    {
      other->mCompare->SetCursor( std::nullopt );
    }
  }
}

void MapWindow::GISMouseUp( Qt::MouseButton button, const QPoint & )
{
  if ( button != Qt::RightButton )
    FinishPrintRectangle( this );
}

void MapWindow::GISBusyEvent( int position, int end )
{
  const int percent = end > 0 ? static_cast<int>( static_cast<double>( position ) / end * 100 ) : 0;
  if ( Shared().commandLineLoading == 1 )
  {
    TfrmProgress *progress = Forms().progress;
    if ( end <= 0 || !progress )
      return;
    progress->labelTitle->setText( QStringLiteral( "プロジェクト%1を読込中" ).arg( Digit( mNumber ) ) );
    progress->labelMessage->setText( QStringLiteral( "%1 / %2" ).arg( position ).arg( end ) );
    progress->ProgressBar1->setValue( percent );
    progress->ProgressBar1->repaint();
  }
  else
  {
    ProgressBar1->setVisible( end > 0 );
    if ( end > 0 )
      ProgressBar1->setValue( percent );
    ProgressBar1->repaint();
  }
  QApplication::processEvents();
}

void MapWindow::GISAfterUpdateEvent()
{
  ReportDrawErrors();
  SynchronizeExtent( mNumber );
}

void MapWindow::ReportDrawErrors()
{
  // each layer is named once until it draws again: every redraw of a source out of
  // reach fails alike, and a clean redraw of the same view may come from the cache and
  // proves nothing
  const QgsRectangle view = mViewer->VisibleExtent();
  QStringList fresh;
  QSet<QString> failedNow;
  for ( const MapViewer::DrawFailure &failure : mViewer->LastDrawFailures() )
  {
    failedNow.insert( failure.layerId );
    if ( !mReportedDrawFailures.contains( failure.layerId ) )
      fresh << failure.text;
    mReportedDrawFailures.insert( failure.layerId, view );
  }
  for ( auto it = mReportedDrawFailures.begin(); it != mReportedDrawFailures.end(); )
  {
    if ( !failedNow.contains( it.key() ) && it.value() != view )
      it = mReportedDrawFailures.erase( it );
    else
      ++it;
  }
  if ( fresh.isEmpty() )
    return;
  // after the redraw's own handlers: a box inside them would run them again
  QTimer::singleShot( 0, this, [this, fresh] {
    ShowWarning( this, QStringLiteral( "次のレイヤーを描画できません。データソースを確認してください:\n" ) + fresh.join( QLatin1Char( '\n' ) ) );
  } );
}

void MapWindow::GISPaintExtraEvent( QPainter *painter )
{
  if ( mCompare )
    mCompare->Paint( painter );
  PaintPrintRectangle( this, painter );
}

// --- wheel and drops ---

bool MapWindow::WheelZoom( double factor, const QPoint &screenPoint )
{
  if ( mViewer->IsEmpty() )
    return false;
  mViewer->ZoomBy( factor, mViewer->mapFromGlobal( screenPoint ) );
  return true;
}

void MapWindow::wheelEvent( QWheelEvent *event )
{
  const int delta = event->angleDelta().y();
  if ( delta == 0 || mViewer->IsEmpty() || !Forms().settings )
  {
    event->ignore();
    return;
  }
  event->accept();
  Guarded( [&] {
    // turning the wheel towards the user enlarges
    WheelZoom( StrToFloat( Forms().settings->WheelFactorText( delta < 0 ) ), event->globalPosition().toPoint() );
  } );
}

void MapWindow::dragEnterEvent( QDragEnterEvent *event )
{
  if ( event->mimeData()->hasUrls() )
    event->acceptProposedAction();
}

void MapWindow::dropEvent( QDropEvent *event )
{
  QStringList paths;
  for ( const QUrl &url : event->mimeData()->urls() )
  {
    if ( url.isLocalFile() )
      paths << url.toLocalFile();
  }
  event->acceptProposedAction();
  HandleDroppedFiles( paths );
}

void MapWindow::ReportOpenWarnings()
{
  const QStringList warnings = mViewer->OpenWarnings();
  if ( !warnings.isEmpty() )
    ShowWarning( this, QStringLiteral( "次のレイヤーは読み込めないか、壊れています:\n" ) + warnings.join( QLatin1Char( '\n' ) ) );
}

bool MapWindow::OpenProjectFile( const QString &path )
{
  if ( WindowBeingRead( mNumber ) )
  {
    ShowWarning( this, QStringLiteral( "検索などの処理中のため、プロジェクトを開けません。処理が終わってから、もう一度開いてください" ) );
    return false;
  }
  mOpeningPath = path;
  const auto done = qScopeGuard( [this] { mOpeningPath.clear(); } );
  mViewer->Open( path );
  return true;
}

void MapWindow::HandleDroppedFiles( const QStringList &paths )
{
  for ( const QString &path : paths )
  {
    try
    {
      const QString extension = QStringLiteral( "." ) + QFileInfo( path ).suffix().toUpper();
      const QStringList projectExtensions = { ".TTKGP", ".TTKLS", ".TTKPROJECT", ".QGS", ".QGZ" };
      if ( projectExtensions.contains( extension ) )
      {
        if ( !OpenProjectFile( path ) )
          return;
        CreateWorkingLayers( mViewer );
        ApplyWindowTitles();
        ReportOpenWarnings();
        return;
      }
      if ( extension == QLatin1String( ".SHP" ) )
      {
        if ( !OpenProjectFile( path ) )
          return;
        ApplyWindowTitles();
        ReportOpenWarnings();
      }
    }
    catch ( const std::exception &error )
    {
      // the fixed text first, then why
      const auto *appError = dynamic_cast<const AppError *>( &error );
      const QString reason = appError ? appError->message() : QString::fromLocal8Bit( error.what() );
      ShowError( this, path + QStringLiteral( "の読み込み時にエラーが発生" ) + ( reason.isEmpty() ? QString() : QStringLiteral( "\n\n" ) + reason ) );
      return;
    }
  }
}
