/*
 * Handles a map window's start, its link to the other map window and its stored settings. Loading
 * and saving walk the same table, WindowSettingRows, where each row names its key, the control or
 * size that holds the value, and which window loads and saves it. FinishStartup comes after
 * creation, once both windows exist, because the comparison overlay needs the viewers of both. The
 * size of the main window is stored through the same table, although it belongs to neither map
 * window.
 */
#include "map_window.h"

#include "compare_overlay.h"
#include "kit/map_viewer.h"
#include "platform/private_profile.h"
#include "settings/settings_dialog.h"
#include "settings/settings_tables.h"
#include "shared_state.h"
#include "util/conversions.h"
#include "util/form_placement.h"
#include "widgets/dialogs.h"
#include "widgets/error_report.h"
#include "widgets/forms.h"

#include <qgsmapcanvas.h>

#include <QComboBox>
#include <QFileInfo>
#include <QDir>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>

namespace
{
// A main window smaller than this cannot show two map windows with their toolbars.
const QSize kMinimumMainSize( 640, 480 );

// The area left free by task bars and the like, on the widget's own screen or else the primary
// one; the fixed size stands in when there is no screen at all.
QSize AvailableScreenSize( const QWidget *widget )
{
  const QScreen *screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry().size() : QSize( 1280, 1024 );
}
} // namespace

void MapWindow::Create( const QStringList &arguments )
{
  Guarded( [&] { FormCreate( arguments ); } );
}

void MapWindow::FinishStartup()
{
  // the project opened before the main window took its final size: fit its view anew
  mViewer->SetVisibleExtent( mViewer->OpenedExtent() );
  // Unlocked after the extent is set, so that the viewer draws the fitted view and not the one
  // from before the resize.
  mViewer->Unlock();
  mViewer->DropPendingResizeRedraw();
  ConnectOtherWindow();
}

void MapWindow::ConnectOtherWindow()
{
  MapWindow *other = Forms().Map( mNumber == 1 ? 2 : 1 );
  // An existing overlay is kept, so a second call changes nothing. Without the other window
  // mCompare stays null, and so does what Compare() returns.
  if ( mCompare || !other )
    return;
  mCompare = new CompareOverlay( mViewer, other->Viewer(), this );
}

MapWindow *MapWindow::OtherWindow() const
{
  return Forms().Map( mNumber == 1 ? 2 : 1 );
}

void MapWindow::ActivateWindow()
{
  // The parent is a sub-window only while the map window sits in the MDI area; otherwise nothing
  // happens.
  if ( auto *frame = qobject_cast<QMdiSubWindow *>( parentWidget() ) )
  {
    // Skipped when the window is active already, so no needless activation is set off.
    if ( frame->mdiArea() && frame->mdiArea()->activeSubWindow() != frame )
      frame->mdiArea()->setActiveSubWindow( frame );
  }
}

void MapWindow::SetCaption( const QString &caption )
{
  setWindowTitle( caption );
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
    // 0 means that both windows load the row; 1 or 2 restricts it to that window.
    if ( row.loadedBy != 0 && row.loadedBy != mNumber )
      continue;
    const QString key = WindowSettingKey( row, mNumber );
    // Rows of another form get 0 here and read their value themselves, as the delay does below.
    const int number = row.form == ValueForm::Integer ? file.ReadInteger( section, key, QString::fromUtf8( row.defaultValue ).toInt() ) : 0;
    switch ( row.holder )
    {
      case WindowHolder::DelayEdit:
      {
        const QString text = file.ReadString( section, key, QString::fromUtf8( row.defaultValue ) );
        // With the settings form present the text goes into it and is read back, so viewer and
        // form work from the same value; without the form the text from the file is used directly.
        if ( settings )
          settings->SetDelayText( mNumber, text );
        mViewer->SetDelayedUpdate( StrToInt( settings ? settings->DelayText( mNumber ) : text ) );
        break;
      }
      // Kept between 0 and half the screen: on a screen 1920 wide, a stored 3000 becomes 960 and
      // -5 becomes 0.
      case WindowHolder::LegendPanelWidth:
        // a width the screen cannot show would hide the map for good
        SetLegendPanelWidth( std::min( std::max( number, 0 ), AvailableScreenSize( this ).width() / 2 ) );
        break;
      case WindowHolder::DoubleClickAction:
      {
        // Restoring a stored choice must not run the handlers meant for a choice by the user.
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
      // Width and height come from separate rows, so they are collected here and applied together
      // after the loop.
      case WindowHolder::MainWidth:
        mainSize.setWidth( number );
        break;
      case WindowHolder::MainHeight:
        mainSize.setHeight( number );
        break;
    }
  }
  // A QSize starts as -1 x -1 and is valid once both sides are set, so a window that does not load
  // both rows leaves the main window alone. A stored 300 x 200 is raised to 640 x 480.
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
    // Tested apart from loadedBy: a row may be loaded by both windows and saved by one.
    if ( row.savedBy != 0 && row.savedBy != mNumber )
      continue;
    const QString key = WindowSettingKey( row, mNumber );
    switch ( row.holder )
    {
      case WindowHolder::DelayEdit:
        // Without the settings form there is no text to store, and the key is not written.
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
        // The size including the frame, to match SetOuterSize when loading; storing the inner size
        // would shrink the window by its frame at each start.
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

void MapWindow::SetPrintArea( const QgsRectangle &area )
{
  // An unchanged area causes no repaint.
  if ( area == mPrintArea )
    return;
  mPrintArea = area;
  mViewer->InvalidateOverlay();
}

