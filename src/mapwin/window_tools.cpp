/*
 * Two choices are kept for each map window, a click action and a drag mode, and turned into the
 * one map tool set on its viewer. Choose and SetPhotoClick change that state and end in Apply,
 * which sets the tool, writes CURRENT_mode to the shared state and emits changed(). Mode changes
 * made on the viewer itself return through toolChanged to Choose, so both routes meet in the same
 * state. Presses then reach WindowClickTool, which acts through RunClickAction, or PhotoClickTool,
 * which hands them to an inner click tool before handling the photo.
 */
#include "window_tools.h"

#include "kit/map_viewer.h"
#include "map_actions.h"
#include "identify_across.h"
#include "map_window.h"
#include "measure_tool.h"
#include "photo_display.h"
#include "print_area_tool.h"
#include "shared_state.h"
#include "widgets/error_report.h"
#include "widgets/forms.h"

#include <qgsmapmouseevent.h>

#include <algorithm>
#include <iterator>

namespace
{
const char kPhotoMode[] = "ATTACH_RASTER_SINGLE_IN_POLYGON";

// Empty for NoAction and the drag modes; StatusText tests for that to pick its fallback text.
QString ClickText( ToolKind kind )
{
  switch ( kind )
  {
    case ToolKind::SingleSelect:
      return QStringLiteral( "クリックで要素を選択" );
    case ToolKind::CheckPlace:
      return QStringLiteral( "クリックでチェック箇所を記録" );
    case ToolKind::PrintRectangle:
      return QStringLiteral( "ドラッグで印刷範囲を指定" );
    case ToolKind::Measure:
      return QStringLiteral( "クリックで計測（BackSpace で 1 点戻す、Esc で終了）" );
    case ToolKind::Identify:
      return QStringLiteral( "クリックで両方のウィンドウの情報を表示" );
    default:
      return QString();
  }
}

// A left click in window n with its click action: both windows must hold layers.
void RunClickAction( int n, ToolKind kind, const QPoint &pixel )
{
  MapWindow *window1 = Forms().map1;
  MapWindow *window2 = Forms().map2;
  // a click acts only while both windows hold layers; the clicked window's own tool
  // decides, whatever mode the other window is in
  if ( !window1 || !window2 || window1->Viewer()->IsEmpty() || window2->Viewer()->IsEmpty() )
    return;
  MapViewer *clicked = ( n == 1 ? window1 : window2 )->Viewer();
  // Kinds without a branch here fall through and do nothing; PrintRectangle and Measure have tool
  // classes of their own.
  if ( kind == ToolKind::CheckPlace )
    StampCheckPlace( clicked, pixel );
  else if ( kind == ToolKind::SingleSelect )
    SelectShapeAtPixel( clicked, pixel );
  else if ( kind == ToolKind::Identify )
    IdentifyAt( n, pixel );
}
} // namespace

WindowClickTool::WindowClickTool( MapWindow *window, ToolKind kind )
  : ClickTool( window->Viewer()->Canvas() )
  , mWindow( window )
  , mKind( kind )
{}

void WindowClickTool::canvasPressEvent( QgsMapMouseEvent *e )
{
  if ( e->button() != Qt::LeftButton )
    return;
  const QPoint pixel = e->pos();
  Guarded( [&] { RunClickAction( mWindow->Number(), mKind, pixel ); } );
}

PhotoClickTool::PhotoClickTool( MapWindow *window )
  : ClickTool( window->Viewer()->Canvas() )
  , mWindow( window )
{}

void PhotoClickTool::canvasPressEvent( QgsMapMouseEvent *e )
{
  // The inner tool gets the press first and whichever button it was; WindowClickTool filters for
  // the left button itself, and the photo handler is given the button to decide on.
  if ( mInner )
    mInner->canvasPressEvent( e );
  const Qt::MouseButton button = e->button();
  const QPoint pixel = e->pos();
  Guarded( [&] { PhotoClickMouseDown( mWindow->Number(), mWindow->Viewer(), button, pixel ); } );
}

// The photo needs just the press, but moves and releases are passed on so that a dragging inner
// tool, such as the print area's, still gets its whole gesture.
void PhotoClickTool::canvasMoveEvent( QgsMapMouseEvent *e )
{
  if ( mInner )
    mInner->canvasMoveEvent( e );
}

void PhotoClickTool::canvasReleaseEvent( QgsMapMouseEvent *e )
{
  if ( mInner )
    mInner->canvasReleaseEvent( e );
}

// The tools are built on the viewer's canvas, so the viewer must exist before this object. The
// closing Apply puts the NoAction tool on it; nobody can be connected to changed() yet, so
// listeners have to read the starting state themselves.
WindowTools::WindowTools( MapWindow *window )
  : QObject()
  , mWindow( window )
  , mNoAction( std::make_unique<WindowClickTool>( window, ToolKind::NoAction ) )
  , mSelect( std::make_unique<WindowClickTool>( window, ToolKind::SingleSelect ) )
  , mCheckPlace( std::make_unique<WindowClickTool>( window, ToolKind::CheckPlace ) )
  , mPrintArea( std::make_unique<PrintAreaTool>( window ) )
  , mPhoto( std::make_unique<PhotoClickTool>( window ) )
  , mPan( std::make_unique<PanTool>( window->Viewer()->Canvas() ) )
  , mZoom( std::make_unique<ZoomTool>( window->Viewer()->Canvas() ) )
  , mZoomEx( std::make_unique<ZoomExTool>( window->Viewer()->Canvas(), [viewer = window->Viewer()]( double factor, const QPoint &pixel ) { viewer->ZoomBy( factor, pixel ); } ) )
  , mMeasure( std::make_unique<MeasureTool>( window ) )
  , mIdentify( std::make_unique<WindowClickTool>( window, ToolKind::Identify ) )
{
  // a mode set on the viewer itself comes back through the window's own tools, so that
  // the toolbar never shows one mode while the mouse is in another
  connect( window->Viewer(), &MapViewer::toolChanged, this, [this] {
    // Tools set by Apply end here. Without this test Choose would set a tool, be called again for
    // it and never settle.
    if ( Owns( mWindow->Viewer()->Tool() ) )
      return;
    switch ( mWindow->Viewer()->Mode() )
    {
      case MapViewer::ViewerMode::Drag:
        Choose( ToolKind::Pan );
        break;
      case MapViewer::ViewerMode::Zoom:
        Choose( ToolKind::Zoom );
        break;
      case MapViewer::ViewerMode::ZoomEx:
        Choose( ToolKind::ZoomEx );
        break;
      default:
        // Back in Select, the remembered click action is chosen again, which also clears the drag
        // mode.
        Choose( mClickAction );
        break;
    }
  } );
  Apply();
}

WindowTools::~WindowTools()
{
  // the viewer outlives its tools: give it its own Select tool back
  if ( MapViewer *viewer = mWindow->Viewer() )
  {
    // Disconnecting comes first, or the mode change below would lead back to Choose and put one of
    // these tools on the viewer just before the members are destroyed.
    disconnect( viewer, nullptr, this, nullptr );
    viewer->SetMode( MapViewer::ViewerMode::Select );
  }
}

// A drag mode leaves mClickAction alone, while a click action ends the drag mode. After CheckPlace
// then Pan, Current() is Pan and ClickAction() still CheckPlace; choosing NoAction clears both.
// The photo click is not touched either way.
void WindowTools::Choose( ToolKind kind )
{
  switch ( kind )
  {
    case ToolKind::Pan:
    case ToolKind::Zoom:
    case ToolKind::ZoomEx:
      mDragMode = kind;
      break;
    default:
      mClickAction = kind;
      mDragMode = ToolKind::NoAction;
      break;
  }
  Apply();
}

ToolKind WindowTools::Current() const
{
  return mDragMode != ToolKind::NoAction ? mDragMode : mClickAction;
}

// Answers from the click action even while a drag mode is on; Measure, Identify and NoAction give
// an empty text.
QString WindowTools::ActionMode() const
{
  const int n = mWindow->Number();
  switch ( mClickAction )
  {
    case ToolKind::CheckPlace:
      return CheckPlaceMode( n );
    case ToolKind::SingleSelect:
      return SingleSelectMode( n );
    case ToolKind::PrintRectangle:
      return PrintRectangleMode( n );
    default:
      return QString();
  }
}

void WindowTools::SetPhotoClick( bool on )
{
  mPhotoClick = on;
  // Turning the photo click off leaves a running Pan or Zoom in place.
  if ( on )
    mDragMode = ToolKind::NoAction;
  Apply();
}

// Never null: NoAction leaves the switch and gets the do-nothing tool. The photo tool is not among
// the results, since Apply wraps it around one of them.
QgsMapTool *WindowTools::ToolOf( ToolKind kind ) const
{
  switch ( kind )
  {
    case ToolKind::SingleSelect:
      return mSelect.get();
    case ToolKind::CheckPlace:
      return mCheckPlace.get();
    case ToolKind::PrintRectangle:
      return mPrintArea.get();
    case ToolKind::Pan:
      return mPan.get();
    case ToolKind::Zoom:
      return mZoom.get();
    case ToolKind::ZoomEx:
      return mZoomEx.get();
    case ToolKind::Measure:
      return mMeasure.get();
    case ToolKind::Identify:
      return mIdentify.get();
    case ToolKind::NoAction:
      break;
  }
  return mNoAction.get();
}

void WindowTools::Apply()
{
  MapViewer *viewer = mWindow->Viewer();
  switch ( mDragMode )
  {
    case ToolKind::Pan:
      viewer->SetTool( mPan.get(), MapViewer::ViewerMode::Drag );
      break;
    case ToolKind::Zoom:
      viewer->SetTool( mZoom.get(), MapViewer::ViewerMode::Zoom );
      break;
    case ToolKind::ZoomEx:
      viewer->SetTool( mZoomEx.get(), MapViewer::ViewerMode::ZoomEx );
      break;
    default:
    {
      // The cast relies on Choose keeping Pan, Zoom and ZoomEx out of mClickAction, so a click
      // tool comes back here.
      auto *click = static_cast<ClickTool *>( ToolOf( mClickAction ) );
      if ( mPhotoClick )
      {
        // The inner tool is set before the photo tool goes on the viewer, so its first press
        // already meets the current click action.
        mPhoto->SetInner( click );
        viewer->SetTool( mPhoto.get(), MapViewer::ViewerMode::Select );
      }
      else
        viewer->SetTool( click, MapViewer::ViewerMode::Select );
      break;
    }
  }
  // Follows the photo flag alone, so the text stays set while panning or zooming suspends the
  // photo click.
  Shared().Window( mWindow->Number() ).setting.CURRENT_mode = mPhotoClick ? QString::fromLatin1( kPhotoMode ) : QString();
  emit changed();
}

const PanTool *WindowTools::PanDrag() const
{
  return mDragMode == ToolKind::Pan && mPan->Dragging() ? mPan.get() : nullptr;
}

// A tool added to this class must be listed here too, otherwise the toolChanged handler takes it
// for a foreign one and calls Choose.
bool WindowTools::Owns( const QgsMapTool *tool ) const
{
  const QgsMapTool *own[] = { mNoAction.get(), mSelect.get(), mCheckPlace.get(), mPrintArea.get(), mPhoto.get(),
                              mPan.get(),      mZoom.get(),   mZoomEx.get(),     mMeasure.get(),   mIdentify.get() };
  return std::find( std::begin( own ), std::end( own ), tool ) != std::end( own );
}

QString WindowTools::StatusText() const
{
  // pan and zoom suspend the photo click
  const QString paused = mPhotoClick ? QStringLiteral( "（写真表示は休止中）" ) : QString();
  switch ( mDragMode )
  {
    case ToolKind::Pan:
      return QStringLiteral( "ドラッグで移動" ) + paused;
    case ToolKind::Zoom:
      return QStringLiteral( "クリックで拡大／囲んで拡大" ) + paused;
    case ToolKind::ZoomEx:
      return QStringLiteral( "上下ドラッグで拡大縮小" ) + paused;
    default:
      break;
  }
  const QString action = ClickText( mClickAction );
  // With the photo click on, the action's text follows the photo prefix; without an action the
  // photo text stands alone.
  if ( mPhotoClick )
    return action.isEmpty() ? QStringLiteral( "クリックで航空写真を表示" ) : QStringLiteral( "航空写真表示＋" ) + action;
  return action.isEmpty() ? QStringLiteral( "ツールを選んでください" ) : action;
}
