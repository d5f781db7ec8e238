// The map window's toolbar buttons and context menu: what each does, and which mouse
// mode shows as checked.

#include "map_window.h"

#include "attribute_grids.h"
#include "compare_overlay.h"
#include "kit/map_viewer.h"
#include "layer_helpers.h"
#include "photo_display.h"
#include "settings/settings_dialog.h"
#include "shared_state.h"
#include "util/conversions.h"
#include "widgets/dialogs.h"
#include "widgets/error_report.h"
#include "widgets/forms.h"
#include "widgets/status_panels.h"
#include "widgets/string_grid.h"
#include "window_tools.h"
#include "working_layers.h"

#include <QActionGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

namespace
{
// The mouse modes with their toolbar button and menu item.
struct ToolControl
{
    // Both names are object names that BuildToolbar and BuildContextMenu set, and the controls are
    // found by them alone, so a rename there has to be repeated here.
    const char *button;
    const char *menuItem;
    ToolKind kind;
};
// ConnectCommands makes these pairs checkable and ShowCurrentTool checks the pair of the current
// mode. A mode that has no row here can still be chosen, but no control would show it.
const ToolControl kToolControls[] = {
  { "bbtnSelectSingle", "popMenuSelect", ToolKind::SingleSelect },
  { "bbtnCheckPlace", "popMenuCheckPlace", ToolKind::CheckPlace },
  { "bbtnAreazoomin", "popMenuZoom", ToolKind::Zoom },
  { "bbtnAreazoominEx", "popMenuZoomEx", ToolKind::ZoomEx },
  { "bbtnPan", "popMenuPan", ToolKind::Pan },
  { "bbtnMeasure", "popMenuMeasure", ToolKind::Measure },
  { "bbtnIdentify", "popMenuIdentify", ToolKind::Identify },
};
} // namespace

// Must run after BuildLayout, because every control is looked up by object name, and after mTools
// is made, because its changed signal is connected at the end.
void MapWindow::ConnectCommands()
{
  // Button() gives null for an unknown name and the result is used unchecked, so each name passed
  // here must be one that BuildToolbar creates.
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
  // A checkable button flips its state before it emits clicked, so bbtnCompareClick can read the
  // new state from isChecked().
  Button( "bbtnCompare" )->setCheckable( true );
  button( "bbtnCompare", &MapWindow::bbtnCompareClick );
  Button( "bbtnPhotoClick" )->setCheckable( true );
  button( "bbtnPhotoClick", &MapWindow::W1Click );
  button( "bbtnMeasure", &MapWindow::bbtnMeasureClick );
  button( "bbtnIdentify", &MapWindow::bbtnIdentifyClick );
  // These three only pass the click on as a signal of the window; the work is left to whoever is
  // connected to it.
  connect( Button( "bbtnGoTo" ), &QPushButton::clicked, this, &MapWindow::goToRequested );
  connect( Button( "bbtnPictures" ), &QPushButton::clicked, this, &MapWindow::picturesRequested );
  connect( Button( "bbtnPlaces" ), &QPushButton::clicked, this, &MapWindow::placesRequested );

  // findChild searches the submenus too, so the scale items inside "S1" are found from the top
  // menu. A name that isn't in the menu is passed over silently.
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
  action( "popMenuMeasure", [this] { bbtnMeasureClick(); } );
  action( "popMenuIdentify", [this] { bbtnIdentifyClick(); } );
  action( "popMenuGoTo", [this] { emit goToRequested(); } );
  action( "popMenuPictures", [this] { emit picturesRequested(); } );
  action( "popMenuPlaces", [this] { emit placesRequested(); } );
  // Builds the same object name as BuildContextMenu: "1:2500" without its first two characters is
  // "2500", giving "popMenuItem1_2500". The lambda keeps its own copy of the scale text.
  for ( const QString &scale : ScaleMenuItems() )
    action( QStringLiteral( "popMenuItem1_%1" ).arg( scale.mid( 2 ) ).toLatin1().constData(), [this, scale] { ScaleItemClick( scale ); } );
  action( "popMenuItemInput", [this] { popMenuItemInputClick(); } );
  action( "W1", [this] { W1Click(); } );
  PopupMenuGISView->findChild<QAction *>( "W1" )->setCheckable( true );
  action( "A1", [this] { ShowPhotosForView( mNumber, mViewer, 1 ); } );
  action( "C1", [this] { ShowPhotosForView( mNumber, mViewer, 0 ); } );


  // the mouse modes: one checked button and menu item per window
  auto *group = new QActionGroup( this );
  group->setObjectName( "ToolActions" );
  // At most one item is checked, and none may be: the current mode can be one that has no menu
  // item, as with the place check in window 2.
  group->setExclusionPolicy( QActionGroup::ExclusionPolicy::ExclusiveOptional );
  for ( const ToolControl &control : kToolControls )
  {
    // Done before the window test below, so window 2's place check button is still checkable
    // although its menu item is not.
    Button( control.button )->setCheckable( true );
    // window 2's "確認(&C)" has no action, so no mode either
    if ( control.kind == ToolKind::CheckPlace && mNumber != 1 )
      continue;
    if ( QAction *item = PopupMenuGISView->findChild<QAction *>( QString::fromLatin1( control.menuItem ) ) )
    {
      item->setCheckable( true );
      group->addAction( item );
    }
  }
  // The handlers of the mode buttons set no check marks themselves. They call Choose(), and the
  // marks are brought into line here when the tools report a change.
  connect( mTools.get(), &WindowTools::changed, this, [this] { ShowCurrentTool(); } );
}

// Copies the state held by mTools to the buttons, the menu and the status bar. With Pan current,
// bbtnPan and popMenuPan become checked and the other rows unchecked. setChecked() emits neither
// clicked nor triggered, so no command runs again from here.
void MapWindow::ShowCurrentTool()
{
  const ToolKind current = mTools->Current();
  for ( const ToolControl &control : kToolControls )
  {
    Button( control.button )->setChecked( current == control.kind );
    QAction *item = PopupMenuGISView->findChild<QAction *>( QString::fromLatin1( control.menuItem ) );
    // Window 2 has the item popMenuCheckPlace, but ConnectCommands never made it checkable, so it
    // is left alone.
    if ( item && item->isCheckable() )
      item->setChecked( current == control.kind );
  }
  Button( "bbtnPhotoClick" )->setChecked( mTools->PhotoClick() );
  PopupMenuGISView->findChild<QAction *>( "W1" )->setChecked( mTools->PhotoClick() );
  // Panels count from 0, so this is the last of the three that BuildLayout gives StatusBar1.
  StatusBar1->SetPanelText( 2, mTools->StatusText() );
}

// Switches the overlay on or off to match the button, which has already flipped when this runs.
// Without an overlay the click does nothing more.
void MapWindow::bbtnCompareClick()
{
  if ( !mCompare )
    return;
  // Without a settings form the defaults of CompareOptions apply.
  const CompareOptions options = Forms().settings ? Forms().settings->Compare() : CompareOptions();
  MapWindow *other = OtherWindow();
  // The other window's name is empty while there is no other window.
  mCompare->SetNames( Caption(), other ? other->Caption() : QString() );
  mCompare->SetCompare( Button( "bbtnCompare" )->isChecked(), options.lens, options.lensRadius );
}

void MapWindow::bbtnLayerPanelChangeClick()
{
  // A width of 0 or 1 counts as closed. From the starting 150 the first click gives 1, the next
  // gives 230, and after that it alternates between 1 and 230.
  SetLegendPanelWidth( LegendPanelWidth() < 2 ? 230 : 1 );
}

void MapWindow::bbtnCheckPlaceClick()
{
  // Only the tools hold the mode, so the button and the menu item can share this handler, as the
  // other modes do.
  mTools->Choose( ToolKind::CheckPlace );
}

void MapWindow::bbtnSelectSingleClick()
{
  mTools->Choose( ToolKind::SingleSelect );
}

void MapWindow::bbtnMeasureClick()
{
  mTools->Choose( ToolKind::Measure );
}

void MapWindow::bbtnIdentifyClick()
{
  mTools->Choose( ToolKind::Identify );
}

void MapWindow::bbtnFreeSelectClick()
{
  DeselectAllLayers( mViewer );
}

void MapWindow::bbtnZoominClick()
{
  // Each step is a factor of two: a zoom of 3 becomes 6 here, and bbtnZoomoutClick asks for 3
  // again.
  mViewer->SetZoom( mViewer->Zoom() * 2 );
}

void MapWindow::bbtnZoomoutClick()
{
  mViewer->SetZoom( mViewer->Zoom() / 2 );
}

void MapWindow::bbtnAreazoominClick()
{
  mTools->Choose( ToolKind::Zoom );
}

void MapWindow::bbtnAreazoominExClick()
{
  mTools->Choose( ToolKind::ZoomEx );
}

void MapWindow::bbtnFullExtentClick()
{
  mViewer->FullExtent();
}

void MapWindow::bbtnPanClick()
{
  mTools->Choose( ToolKind::Pan );
}

void MapWindow::bbtnSearchClick()
{
  PageControlLegend->setCurrentIndex( 0 );
  // Set before the signal goes out, so that a directly connected slot already finds which window
  // asked for the search.
  Shared().searchWindowIndex = mNumber;
  emit searchRequested();
}

void MapWindow::bbtnPrintClick()
{
  emit printRequested();
}

// Markers are removed in both windows, while the selection, the attribute grid and the two edit
// boxes are cleared in this window only.
void MapWindow::popMenuFreeClick()
{
  for ( int n = 1; n <= 2; ++n )
  {
    // Either window may not exist, so each is tested before its viewer is used.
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
  // The text is the menu item's own caption, such as "1:2500", and goes to the viewer unparsed.
  mViewer->SetScaleAsText( scaleText );
}

void MapWindow::popMenuItemInputClick()
{
  // Serves both as the text offered in the box and as the value the answer is compared with, so
  // confirming it unedited also leaves the scale alone.
  const QString current = mViewer->ScaleAsText();
  const QString text = Dialogs().InputText( this, "縮尺を入力して指定", "縮尺", current );
  // a cancelled box returns the current text: the scale stays as it is
  if ( text != current )
    mViewer->SetScaleAsText( text );
}

void MapWindow::W1Click()
{
  // choosing it again leaves the photo click, so that clicks stop loading photos
  const bool on = !mTools->PhotoClick();
  // The new state comes from mTools and not from the check mark of whichever control was used, so
  // the button and the menu item W1 toggle the same thing.
  mTools->SetPhotoClick( on );
  if ( StatusPanels *status = Forms().mainStatusBar )
    status->SetPanelText( 1, on ? QStringLiteral( "航空写真を表示する箇所をクリックしてください" ) : QStringLiteral( "航空写真の個別表示を終了しました" ) );
}

void MapWindow::cmbResultDisplayChange()
{
  // The index follows the order in which BuildLeftPanel adds the entries: 0 is シンプル, 1 is 詳細.
  SetResultGridColumns( StringGrid2, cmbResultDisplay->currentIndex() );
}

// Turning to the attribute tab fills it with the feature of the current result row. Turning to the
// result tab changes nothing.
void MapWindow::PageControlAttrChange()
{
  if ( PageControlAttr->currentIndex() != 0 )
    return;
  const int row = StringGrid2->Row();
  const std::optional<qint64> uid = ParseFeatureId( StringGrid2->Cell( 1, row ) );
  // Row 0 holds the headings and a negative row means no current row. A row whose ID cell yields
  // no number, such as an unfilled one, is also skipped, so the attributes shown before stay.
  if ( row < 1 || !uid )
    return;
  // Column 0 of the results is the layer and column 1 the feature ID, as BuildLeftPanel lays them
  // out.
  ShowAttributesByUid( mViewer, StringGrid2->Cell( 0, row ), *uid, mNumber );
}
