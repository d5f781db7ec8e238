#include "map_window.h"

#include "compare_overlay.h"
#include "kit/map_legend.h"
#include "kit/map_viewer.h"
#include "kit/scale_bar.h"
#include "map_actions.h"
#include "photo_display.h"
#include "platform/private_profile.h"
#include "print_area_tool.h"
#include "settings/settings_dialog.h"
#include "settings/settings_tables.h"
#include "shared_state.h"
#include "util/conversions.h"
#include "util/form_placement.h"
#include "widgets/dialogs.h"
#include "widgets/error_report.h"
#include "widgets/forms.h"
#include "widgets/status_panels.h"
#include "widgets/string_grid.h"
#include "window_titles.h"
#include "window_tools.h"

#include <qgsmapcanvas.h>

#include <QComboBox>
#include <QFileInfo>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QWheelEvent>

namespace
{
// A main window smaller than this cannot show two map windows with their toolbars.
const QSize kMinimumMainSize( 640, 480 );

QSize AvailableScreenSize( const QWidget *widget )
{
  const QScreen *screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry().size() : QSize( 1280, 1024 );
}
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
  mTools = std::make_unique<WindowTools>( this );
  ConnectHandlers();
  ConnectCommands();
  ShowCurrentTool();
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

void MapWindow::SetCaption( const QString &caption )
{
  setWindowTitle( caption );
}

void MapWindow::ConnectHandlers()
{
  connect( mViewer, &MapViewer::contextMenuRequested, this,
           [this]( const QPoint &pixel ) { PopupMenuGISView->popup( mViewer->Canvas()->viewport()->mapToGlobal( pixel ) ); } );
  connect( mViewer, &MapViewer::mouseMove, this, Guard( [this]( Qt::MouseButtons, const QPoint &p ) { GISMouseMove( p ); } ) );
  connect( mViewer, &MapViewer::busy, this, Guard( [this]( int position, int end ) { GISBusyEvent( position, end ); } ) );
  connect( mViewer, &MapViewer::afterUpdate, this, Guard( [this] { GISAfterUpdateEvent(); } ) );
  // the window the user touches leads, before the touch zooms or pans it
  connect( mViewer, &MapViewer::touched, this, [this] { ActivateWindow(); } );
  connect( mViewer, &MapViewer::redrawStarting, this, Guard( [this] { SynchronizeExtentEarly( mNumber ); } ) );
  connect( mViewer, &MapViewer::mouseLeft, this, [this] {
    mMousePixel.reset();
    if ( MapWindow *other = OtherWindow(); other && other->mCompare )
      other->mCompare->SetCursor( std::nullopt );
  } );
  connect( mViewer, &MapViewer::visibleExtentChanged, this, Guard( [this] { GISVisibleExtentChangeEvent(); } ) );
  // a pan or a zoom moves the ground under a mouse that stands still
  connect( mViewer, &MapViewer::visibleExtentChanged, this, [this] {
    if ( mMousePixel && !mViewer->IsEmpty() )
      ShowLinkedCursor( mViewer->ScreenToMap( *mMousePixel ) );
  } );
  // the photo search looks beside the project last opened into the window
  connect( mViewer, &MapViewer::projectReplaced, this, [this] {
    WindowShared &state = Shared().Window( mNumber );
    if ( !mOpeningPath.isEmpty() )
      state.projectPath = mOpeningPath;
    state.setting.CURR_PROJECTFILEPATH = state.projectPath;
  } );
  connect( mViewer, &MapViewer::paintExtra, this, [this]( QPainter *painter ) { Guarded( [&] { GISPaintExtraEvent( painter ); } ); } );

  connect( cmbResultDisplay, qOverload<int>( &QComboBox::activated ), this, Guard( [this]( int ) { cmbResultDisplayChange(); } ) );
  connect( StringGrid2, &QTableWidget::cellDoubleClicked, this, Guard( [this]( int, int ) { emit resultRowActivated(); } ) );
  for ( MapLegend *legend : { GIS_ControlLegendLayer, GIS_ControlLegendGroup } )
    connect( legend, &MapLegend::layerSelected, this, Guard( [this]( QgsMapLayer *layer ) { emit legendLayerSelected( layer ); } ) );
  connect( PageControlAttr, &QTabWidget::currentChanged, this, Guard( [this]( int ) { PageControlAttrChange(); } ) );
}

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

void MapWindow::GISVisibleExtentChangeEvent()
{
  const TfrmSettings *settings = Forms().settings;
  if ( settings && settings->Checked( mNumber == 1 ? "ckRasterAutoDisplayByViewExtent1" : "ckRasterAutoDisplayByViewExtent2" ) )
    ShowPhotosForView( mNumber, mViewer, 1 );
}

void MapWindow::GISAfterUpdateEvent()
{
  ReportDrawErrors();
  SynchronizeExtent( mNumber );
}

void MapWindow::GISPaintExtraEvent( QPainter *painter )
{
  if ( mCompare )
    mCompare->Paint( painter );
  PaintPrintArea( this, painter );
}

void MapWindow::SetPrintArea( const QgsRectangle &area )
{
  if ( area == mPrintArea )
    return;
  mPrintArea = area;
  mViewer->InvalidateOverlay();
}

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
