// The map window's making: its widgets (toolbar, legend and grid panel, viewer, status
// bar, menu) and its tools.

#include "map_window.h"

#include "compare_overlay.h"
#include "kit/map_legend.h"
#include "kit/map_viewer.h"
#include "kit/scale_bar.h"
#include "widgets/flow_layout.h"
#include "widgets/forms.h"
#include "widgets/status_panels.h"
#include "window_tools.h"
#include "widgets/string_grid.h"

#include <qgsapplication.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace
{
// The nine buttons that lose their captions in the compact toolbar, with their captions.
const std::pair<const char *, const char *> kCaptionButtons[] = {
  { "bbtnSelectSingle", "選択" }, { "bbtnZoomin", "拡大" },      { "bbtnZoomout", "縮小" }, { "bbtnAreazoomin", "ズーム" },
  { "bbtnAreazoominEx", "ズーム\nEx" }, { "bbtnFullExtent", "全体" }, { "bbtnPan", "パン" },     { "bbtnSearch", "検索" },
  { "bbtnPrint", "印刷" },
};

// The left panel can shrink to a strip of one pixel.
class CollapsiblePanel : public QWidget
{
  public:
    using QWidget::QWidget;
    // A splitter doesn't squeeze a child below its minimum size hint, and the default hint would
    // come from the legends and grids inside. Zero lets SetLegendPanelWidth( 1 ) take effect.
    QSize minimumSizeHint() const override { return QSize( 0, 0 ); }
};
} // namespace

// Searches all descendants by object name and returns null when none matches, so the name is the
// only link between a button and the code that uses it.
QPushButton *MapWindow::Button( const char *name ) const
{
  return findChild<QPushButton *>( QString::fromLatin1( name ) );
}

// Builds from top to bottom: toolbar, splitter with left panel and viewer, status bar. The context
// menu comes last and takes no room in the layout.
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
  // The panel has to be child 0 and the viewer child 1, because LegendPanelWidth,
  // SetLegendPanelWidth and the stretch factor below address them by position.
  Splitter1->addWidget( PanelLayerAll );
  mViewer = new MapViewer( Splitter1 );
  mViewer->setObjectName( mNumber == 1 ? "GIS1" : "GIS2" );
  Splitter1->addWidget( mViewer );
  // Extra width goes to the map when the window grows, while the left panel keeps its width.
  Splitter1->setStretchFactor( 1, 1 );
  layout->addWidget( Splitter1, 1 );
  // The legends and the scale bar were made in BuildLeftPanel, before there was a viewer, so they
  // are tied to it only now.
  GIS_ControlLegendLayer->SetViewer( mViewer );
  GIS_ControlLegendGroup->SetViewer( mViewer );
  GIS_ControlScale1->SetViewer( mViewer );
  SetLegendPanelWidth( 150 );

  // ShowCurrentTool writes the mode's text to the third panel, so these three must keep their
  // order.
  StatusBar1 = new StatusPanels( { { 200 }, { 230 }, { 0 } }, this );
  StatusBar1->setObjectName( "StatusBar1" );
  StatusBar1->setFixedHeight( 19 );
  layout->addWidget( StatusBar1 );
  BuildContextMenu();
}

void MapWindow::BuildToolbar()
{
  PanelMenu = new QWidget( this );
  PanelMenu->setObjectName( "PanelMenu" );
  // a window too narrow for all buttons wraps them onto a second row
  auto *row = new FlowLayout( PanelMenu );
  row->setContentsMargins( 2, 3, 2, 3 );
  row->setSpacing( 0 );

  QFont buttonFont( "Tahoma" );
  buttonFont.setPixelSize( 12 );
  struct ButtonSpec
  {
      // Becomes the object name, by which ConnectCommands, kToolControls and kCaptionButtons find
      // the button.
      const char *name;
      // May be empty, as for the zoom button of window 2; the button then gets no tooltip.
      QString hint;
      QString caption;
      int width;
      const char *icon;
  };
  // The order of the rows is the order on the toolbar. A few hints and one width depend on the
  // window number, so the table is built anew for each window.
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
    { "bbtnPhotoClick", "航空写真を個別に表示: クリックした図郭の写真を表示します（もう一度押すと終了）", "", 32, "/mActionAddRasterLayer.svg" },
    { "bbtnMeasure", "計測: クリックで距離や面積を測ります（両方のウィンドウに表示）", "", 32, "/mActionMeasure.svg" },
    { "bbtnIdentify", "情報: クリックした地点の要素を、もう一方のウィンドウの同じ地点の要素と並べて表示します", "", 32, "/mActionIdentify.svg" },
    { "bbtnGoTo", "座標へ移動: 座標や緯度経度を入力して、両方のウィンドウをその地点へ移動します", "", 32, "/mActionZoomToSelected.svg" },
    { "bbtnPlaces", "場所: 今の表示範囲に名前を付けて保存します。選ぶと両方のウィンドウがそこへ移動します", "", 32, "/mActionShowBookmarks.svg" },
    { "bbtnPictures", "地図の画像を保存: 両方のウィンドウの地図を位置情報付きの画像に保存します", "", 32, "/mActionSaveMapAsImage.svg" },
  };
  for ( const ButtonSpec &spec : specs )
  {
    auto *button = new QPushButton( spec.caption, PanelMenu );
    button->setObjectName( spec.name );
    button->setFont( buttonFont );
    button->setIcon( QgsApplication::getThemeIcon( spec.icon ) );
    button->setFixedSize( spec.width, 35 );
    // A click on the toolbar doesn't take the keyboard focus away from the widget that has it.
    button->setFocusPolicy( Qt::NoFocus );
    if ( !spec.hint.isEmpty() )
    {
      button->setToolTip( spec.hint );
      // hints stay up for ten seconds
      button->setToolTipDuration( 10000 );
    }
    row->addWidget( button );
  }
  // last, and holding its place while hidden: a bar that took a row only while the map
  // drew would shrink the map, which then drew again, without end
  ProgressBar1 = new QProgressBar( PanelMenu );
  ProgressBar1->setObjectName( "ProgressBar1" );
  ProgressBar1->setFixedSize( 150, 35 );
  QSizePolicy keepsPlace = ProgressBar1->sizePolicy();
  keepsPlace.setRetainSizeWhenHidden( true );
  ProgressBar1->setSizePolicy( keepsPlace );
  // The bar's value is a percentage, whatever the length of the work it shows.
  ProgressBar1->setRange( 0, 100 );
  ProgressBar1->setVisible( false );
  row->addWidget( ProgressBar1 );
}

// Makes the two tab controls, one above the other in a splitter of their own, with the scale bar
// below them. Nothing here may use mViewer, which BuildLayout creates afterwards.
void MapWindow::BuildLeftPanel()
{
  PanelLayerAll = new CollapsiblePanel( Splitter1 );
  PanelLayerAll->setObjectName( "PanelLayerAll" );
  auto *layout = new QVBoxLayout( PanelLayerAll );
  layout->setContentsMargins( 0, 0, 0, 0 );
  // By default a layout forces its own minimum size on the widget it manages. Together with the
  // zero size hint of CollapsiblePanel, this lets the panel become narrower than its contents.
  layout->setSizeConstraint( QLayout::SetNoConstraint );

  Splitter2 = new QSplitter( Qt::Vertical, PanelLayerAll );
  Splitter2->setObjectName( "Splitter2" );
  layout->addWidget( Splitter2, 1 );

  PageControlLegend = new QTabWidget( Splitter2 );
  PageControlLegend->setObjectName( "PageControlLegend" );
  // The two legends differ only in their mode; BuildLayout later gives both the same viewer.
  GIS_ControlLegendLayer = new MapLegend( MapLegend::Mode::Layers, PageControlLegend );
  GIS_ControlLegendLayer->setObjectName( "GIS_ControlLegendLayer" );
  GIS_ControlLegendGroup = new MapLegend( MapLegend::Mode::Groups, PageControlLegend );
  GIS_ControlLegendGroup->setObjectName( "GIS_ControlLegendGroup" );
  // Must stay the first tab: bbtnSearchClick turns to it by index 0.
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
  // The count includes the heading row, which leaves 99 rows for attributes.
  StringGrid1->SetRowCount( 100 );
  // Cells are addressed column first, then row, so these two calls fill the heading row.
  StringGrid1->SetCell( 0, 0, "(項目)" );
  StringGrid1->SetCell( 1, 0, "(内容)" );
  StringGrid1->SetColWidth( 0, 110 );
  StringGrid1->SetColWidth( 1, 97 );
  attrLayout->addWidget( editLayerName );
  attrLayout->addWidget( editLayerUID );
  attrLayout->addWidget( StringGrid1, 1 );
  // Must stay tab 0, since PageControlAttrChange loads the attributes when that index becomes
  // current.
  PageControlAttr->addTab( attributes, "属性" );

  auto *results = new QWidget( PageControlAttr );
  results->setObjectName( "tabsheetResult" );
  auto *resultLayout = new QVBoxLayout( results );
  resultLayout->setContentsMargins( 2, 2, 2, 2 );
  cmbResultDisplay = new QComboBox( results );
  cmbResultDisplay->setObjectName( "cmbResultDisplay" );
  cmbResultDisplay->addItems( { "シンプル", "詳細" } );
  // ConnectHandlers listens to activated, which only a choice by the user emits, so setting the
  // index in code doesn't rearrange the result grid.
  cmbResultDisplay->setCurrentIndex( 0 );
  cmbDoWhenDoubleClick = new QComboBox( results );
  cmbDoWhenDoubleClick->setObjectName( "cmbDoWhenDoubleClick" );
  cmbDoWhenDoubleClick->addItems( { "属性表示", "ハイライト", "ハイライト&フラッシュ", "ジャンプ&ハイライト", "ジャンプ&ハイライト&フラッシュ" } );
  // The windows start with different actions: window 1 with entry 4, ジャンプ&ハイライト&フラッシュ, and window
  // 2 with entry 0, 属性表示.
  cmbDoWhenDoubleClick->setCurrentIndex( mNumber == 1 ? 4 : 0 );
  cmbDoWhenDoubleClick->setToolTip( "グリッドをダブルクリックしたときの動作" );
  cmbScaleForSearch = new QComboBox( results );
  cmbScaleForSearch->setObjectName( "cmbScaleForSearch" );
  // A scale that isn't in the list can be typed in.
  cmbScaleForSearch->setEditable( true );
  cmbScaleForSearch->setMaxVisibleItems( 20 );
  cmbScaleForSearch->addItems( ScaleMenuItems() );
  // Counted from 0 in ScaleMenuItems, entry 4 is "1:1000". An entry put in before it would change
  // this default.
  cmbScaleForSearch->setCurrentIndex( 4 );
  auto *scaleRow = new QHBoxLayout;
  scaleRow->addWidget( new QLabel( "検索後の表示縮尺", results ) );
  scaleRow->addWidget( cmbScaleForSearch, 1 );
  StringGrid2 = new StringGrid( 3, results );
  StringGrid2->setObjectName( "StringGrid2" );
  StringGrid2->SetRowCount( 100 );
  // PageControlAttrChange reads the layer from column 0 and the feature ID from column 1, so these
  // columns can't trade places.
  StringGrid2->SetCell( 0, 0, "レイヤー" );
  StringGrid2->SetCell( 1, 0, "要素ID" );
  StringGrid2->SetCell( 2, 0, "情報" );
  StringGrid2->SetColWidth( 0, 87 );
  StringGrid2->SetColWidth( 1, 124 );
  StringGrid2->SetColWidth( 2, 64 );
  // 情報 takes the room the hidden columns leave
  StringGrid2->horizontalHeader()->setStretchLastSection( true );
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

  // Placed in the panel's layout and not in Splitter2, so dragging that splitter never resizes the
  // scale bar.
  auto *panelScale = new QWidget( PanelLayerAll );
  panelScale->setObjectName( "PanelScale" );
  auto *scaleLayout = new QVBoxLayout( panelScale );
  scaleLayout->setContentsMargins( 0, 0, 0, 0 );
  GIS_ControlScale1 = new ScaleBar( panelScale );
  GIS_ControlScale1->setObjectName( "GIS_ControlScale1" );
  scaleLayout->addWidget( GIS_ControlScale1 );
  layout->addWidget( panelScale );
}

// Only creates the items with their names, captions and icons. ConnectCommands gives them their
// actions later, finding each by its object name.
void MapWindow::BuildContextMenu()
{
  PopupMenuGISView = new QMenu( this );
  PopupMenuGISView->setObjectName( "PopupMenuGISView" );
  // The menu is a parameter so that the scale submenu can use the same helper; a null icon leaves
  // the item without one.
  const auto add = [this]( QMenu *menu, const char *name, const QString &caption, const char *icon ) {
    QAction *action = menu->addAction( caption );
    action->setObjectName( QString::fromLatin1( name ) );
    if ( icon )
      action->setIcon( QgsApplication::getThemeIcon( icon ) );
    return action;
  };
  add( PopupMenuGISView, "popMenuSelect", "選択(&S)", "/mActionSelect.svg" );
  // Added in both windows so that their menus look alike, though ConnectCommands connects it in
  // window 1 only.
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
  // The submenu and the action that opens it are separate objects; both get the name, so a search
  // for either type finds it.
  scales->menuAction()->setObjectName( "S1" );
  // The name is the text after "1:", so "1:500" becomes popMenuItem1_500. ConnectCommands derives
  // it in the same way, and the two must change together.
  for ( const QString &scale : ScaleMenuItems() )
    add( scales, QStringLiteral( "popMenuItem1_%1" ).arg( scale.mid( 2 ) ).toLatin1().constData(), scale, nullptr );
  add( scales, "popMenuItemInput", "入力して指定(&I)", nullptr );
  add( PopupMenuGISView, "popMenuFullExtent", "全体(&F)", "/mActionZoomFullExtent.svg" );
  add( PopupMenuGISView, "popMenuPan", "パンニング(&P)", "/mActionPan.svg" );
  add( PopupMenuGISView, "popMenuMeasure", "計測(&T)", "/mActionMeasure.svg" );
  add( PopupMenuGISView, "popMenuIdentify", "情報(&J)", "/mActionIdentify.svg" );
  add( PopupMenuGISView, "popMenuGoTo", "座標へ移動(&G)...", "/mActionZoomToSelected.svg" );
  add( PopupMenuGISView, "popMenuPlaces", "場所(&B)...", "/mActionShowBookmarks.svg" );
  add( PopupMenuGISView, "popMenuPictures", "地図の画像を保存(&M)...", "/mActionSaveMapAsImage.svg" );
  PopupMenuGISView->addSeparator();
  add( PopupMenuGISView, "W1", "航空写真を個別に表示(&W)", "/mActionAddRasterLayer.svg" );
  add( PopupMenuGISView, "A1", "航空写真を現在範囲で表示(&A)", "/mActionAddRasterLayer.svg" );
  add( PopupMenuGISView, "C1", "航空写真をクリア(&D)", "/mActionRemoveLayer.svg" );
}

int MapWindow::LegendPanelWidth() const
{
  // Child 0 is the left panel. A panel dragged shut reports 0, and so does a splitter without
  // children.
  return Splitter1->sizes().value( 0 );
}

void MapWindow::SetLegendPanelWidth( int width )
{
  // The total always leaves the map at least one pixel. At a splitter width of 936, 150 gives 150
  // and 786. At a width of 100 the total becomes 151, giving 150 and 1, which the splitter then
  // fits to its real size.
  const int total = std::max( Splitter1->width(), width + 1 );
  Splitter1->setSizes( { std::max( 0, width ), std::max( 1, total - width ) } );
}

// Changes only the nine buttons in kCaptionButtons: compact leaves the icon at a width of 35,
// otherwise the caption returns at 70. The height stays at 35.
void MapWindow::SetCompactButtons( bool compact )
{
  for ( const auto &entry : kCaptionButtons )
  {
    QPushButton *button = Button( entry.first );
    button->setText( compact ? QString() : QString::fromUtf8( entry.second ) );
    button->setFixedWidth( compact ? 35 : 70 );
  }
}

const QStringList &MapWindow::ScaleMenuItems()
{
  // Made once and shared by both windows. Each entry must begin with "1:", because the menu item
  // names are cut from the text after it.
  static const QStringList items = { "1:100", "1:250", "1:500", "1:600", "1:1000", "1:2500", "1:5000", "1:10000", "1:25000", "1:50000", "1:100000" };
  return items;
}

MapWindow::MapWindow( int n, const QString &settingsPath, QWidget *parent )
  : QWidget( parent )
  , mNumber( n == 1 ? 1 : 2 )
  , mSettingsPath( settingsPath )
{
  ( mNumber == 1 ? Forms().map1 : Forms().map2 ) = this;
  // The number decides the names, and any n other than 1 has already been turned into 2.
  setObjectName( mNumber == 1 ? "frmChildGIS1" : "frmChildGIS2" );
  setWindowTitle( QStringLiteral( "GISウィンドウ%1" ).arg( mNumber ) );
  // The order matters: the tools are given a window whose widgets exist, ConnectHandlers needs the
  // viewer, ConnectCommands needs the named controls and the tools, and ShowCurrentTool needs the
  // items already checkable.
  BuildLayout();
  mTools = std::make_unique<WindowTools>( this );
  ConnectHandlers();
  ConnectCommands();
  ShowCurrentTool();
  resize( 936, mNumber == 1 ? 631 : 667 );
  // nothing is drawn until the program has built all its forms and settled their sizes
  mViewer->Lock();
}

// Runs before QWidget's destructor deletes the child widgets, so the legends and the viewer are
// still there to be disconnected.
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
  // Handlers such as FormActivate and GISPaintExtraEvent test this pointer, so it must not keep
  // the deleted address.
  mCompare = nullptr;
  // The other window's overlay is told before this window's viewer goes, while the other window
  // can still be looked up.
  if ( MapWindow *other = OtherWindow(); other && other != this && other->mCompare )
    other->mCompare->ForgetOther();
  // The entry is cleared only if it still points here, so a newer window registered under the same
  // number stays registered.
  if ( Forms().Map( mNumber ) == this )
    ( mNumber == 1 ? Forms().map1 : Forms().map2 ) = nullptr;
}
