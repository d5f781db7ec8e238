// What the map window tells as the mouse moves and the viewer works: coordinates, zoom,
// the cross-hair in the other window, progress and layers that could not draw.

#include "map_window.h"

#include "compare_overlay.h"
#include "kit/map_viewer.h"
#include "linked_views.h"
#include "map_actions.h"
#include "settings/settings_dialog.h"
#include "shared_state.h"
#include "widgets/dialogs.h"
#include "widgets/forms.h"
#include "widgets/progress_window.h"
#include "widgets/status_panels.h"
#include "window_tools.h"

#include <qgsexception.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QSet>
#include <QTimer>

namespace
{
QString Digit( int n )
{
  return n == 1 ? QStringLiteral( "１" ) : QStringLiteral( "２" );
}
} // namespace

MapViewer *MapWindow::ProjectViewer( int n )
{
  MapWindow *window = Forms().Map( n );
  return window && !window->Viewer()->IsEmpty() ? window->Viewer() : nullptr;
}

QString MapWindow::ZoomStatusText( const MapViewer *viewer )
{
  return QString::asprintf( "%.2f px | %.2f twp | ", viewer->Zoom(), viewer->ZoomEx() ) + viewer->ScaleAsText();
}

void MapWindow::GISMouseMove( const QPoint &pixel )
{
  if ( mViewer->IsEmpty() )
    return;
  mMousePixel = pixel;
  const QgsPointXY point = GroundUnderMouse( pixel );
  StatusBar1->SetPanelText( 0, QString::asprintf( "X : %.4f | Y : %.4f", point.x(), point.y() ) );
  StatusBar1->SetPanelText( 1, ZoomStatusText( mViewer ) );
  ShowLinkedCursor( point );
}

QgsPointXY MapWindow::GroundUnderMouse( const QPoint &pixel ) const
{
  // a pan drag moves the drawn map with the mouse; the view's extent follows only at
  // the release, so the ground under the mouse is the one it took hold of
  if ( const PanTool *pan = mTools->PanDrag() )
    return mViewer->ScreenToMap( pan->DragStart() );
  return mViewer->ScreenToMap( pixel );
}

void MapWindow::ShowLinkedCursor( const QgsPointXY &point )
{
  // the same ground in the other window, as a cross-hair over its map
  MapWindow *other = OtherWindow();
  if ( !other || !other->mCompare || ( Forms().settings && !Forms().settings->Compare().linkedCursor ) )
    return;
  try
  {
    other->mCompare->SetCursor( TransformPoint( mViewer, other->Viewer(), point ) );
  }
  catch ( const QgsCsException & )
  {
    other->mCompare->SetCursor( std::nullopt );
  }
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

void MapWindow::ShowLeaderExtent( const MapViewer *leader )
{
  if ( !mCompare )
    return;
  const bool box = !Forms().settings || Forms().settings->Compare().extentBox;
  mCompare->SetLeaderExtent( box && leader && !leader->IsEmpty() ? ExtentRingIn( leader, mViewer ) : QPolygonF() );
}
