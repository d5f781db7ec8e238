/*
 * Turns the live widget tree into a JSON snapshot that another process can read to aim its clicks.
 * Each timer tick calls Write, which has Snapshot gather the windows, a heap figure and the click
 * targets, then replaces the output file. Which windows Targets walks depends on what holds the
 * input: an open popup first, else the active modal widget, else the visible plain windows. It all
 * reads widgets, so it must run on the interface thread, where the timer fires.
 */
#include "app/soak_probe.h"

#include <qgsmapcanvas.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <functional>

#if defined( __SANITIZE_ADDRESS__ )
// the sanitizer runtime's allocator statistics (GCC installs no header for them)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#elif defined( __GLIBC__ )
#include <malloc.h>
#endif

namespace
{
QJsonArray RectJson( const QRect &rect )
{
  return { rect.x(), rect.y(), rect.width(), rect.height() };
}

// With no primary screen this is empty; so then is each rectangle ShownRect cuts to it, and
// Targets::Add drops the entry.
QRect ScreenRect()
{
  const QScreen *screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect();
}

//! The part of widget a click reaches, in screen pixels; empty when none is shown.
QRect ShownRect( const QWidget *widget, const QRect &local )
{
  // visibleRegion leaves out what parents clip or other widgets cover. A 100 by 20 button with its
  // right 40 columns scrolled out of view gives 60 by 20, still in widget coordinates.
  const QRegion shown = widget->visibleRegion().intersected( local );
  if ( shown.isEmpty() )
    return {};
  const QRect bounds = shown.boundingRect();
  return QRect( widget->mapToGlobal( bounds.topLeft() ), bounds.size() ).intersected( ScreenRect() );
}

// The class name stands in for a missing object name, so a target can still be matched to its
// window.
QString WindowName( const QWidget *widget )
{
  const QWidget *window = widget->window();
  return window->objectName().isEmpty() ? QString::fromLatin1( window->metaObject()->className() ) : window->objectName();
}

class Targets
{
  public:
    void Add( const char *kind, const QWidget *owner, const QString &name, const QString &text, const QRect &rect )
    {
      // This also drops the empty rectangle that ShownRect returns for a control with no visible
      // part.
      if ( rect.width() < 2 || rect.height() < 2 )
        return;
      // a control under another window is not where a click goes
      if ( mCheckStacking && QApplication::topLevelAt( rect.center() ) != owner->window() )
        return;
      mList.append( QJsonObject{ { "k", kind }, { "n", name }, { "x", text.left( 80 ) }, { "w", WindowName( owner ) }, { "r", RectJson( rect ) } } );
    }

    // The caller passes the geometry lookup because QMenuBar and QMenu each have their own
    // actionGeometry. It must answer in owner's coordinates, since ShownRect maps from there to
    // the screen.
    void AddActions( const char *kind, const QWidget *owner, const QList<QAction *> &actions, const std::function<QRect( QAction * )> &geometry )
    {
      for ( QAction *action : actions )
      {
        if ( !action->isVisible() || action->isSeparator() || !action->isEnabled() )
          continue;
        // An entry that opens a named submenu goes by the submenu's name; otherwise the action's
        // own object name is used, which may be empty.
        const QString name = action->menu() && !action->menu()->objectName().isEmpty() ? action->menu()->objectName() : action->objectName();
        Add( kind, owner, name, action->text(), ShownRect( owner, geometry( action ) ) );
      }
    }

    //! Every control of window that takes a click.
    void AddWindow( QWidget *window )
    {
      // findChildren returns the whole subtree but not window itself, which can be a control in
      // its own right.
      QList<QWidget *> widgets = window->findChildren<QWidget *>();
      widgets.prepend( window );
      for ( QWidget *widget : widgets )
      {
        // The subtree also holds dialogs parented to this window, with their contents. Their
        // window() differs, so they are left to the walk of their own window.
        if ( !widget->isVisible() || !widget->isEnabled() || widget->window() != window )
          continue;
        const QString name = widget->objectName();
        // A widget of none of these classes, such as a label or a plain container, gives no entry,
        // but its children are still visited because the list is flat.
        if ( auto *bar = qobject_cast<QMenuBar *>( widget ) )
          AddActions( "menubar", bar, bar->actions(), [bar]( QAction *action ) { return bar->actionGeometry( action ); } );
        else if ( auto *tabs = qobject_cast<QTabBar *>( widget ) )
        {
          // Tabs are not widgets, so each gets its own rectangle from the bar. They share the
          // bar's object name; the text tells them apart.
          for ( int i = 0; i < tabs->count(); ++i )
            if ( tabs->isTabEnabled( i ) )
              Add( "tab", tabs, name, tabs->tabText( i ), ShownRect( tabs, tabs->tabRect( i ) ) );
        }
        else if ( auto *button = qobject_cast<QAbstractButton *>( widget ) )
        {
          const auto *tool = qobject_cast<QToolButton *>( button );
          // A tool button that shows an action is reported under the action's object name, and
          // under its own only when the action has none.
          const QString actionName = tool && tool->defaultAction() ? tool->defaultAction()->objectName() : QString();
          Add( "button", button, actionName.isEmpty() ? name : actionName, button->text(), ShownRect( button, button->rect() ) );
        }
        else if ( qobject_cast<QLineEdit *>( widget ) || qobject_cast<QAbstractSpinBox *>( widget ) )
        {
          // a spin box's own line edit is reached through the spin box
          if ( !qobject_cast<QAbstractSpinBox *>( widget->parentWidget() ) )
            Add( "text", widget, name, QString(), ShownRect( widget, widget->rect() ) );
        }
        else if ( auto *combo = qobject_cast<QComboBox *>( widget ) )
          Add( combo->isEditable() ? "text" : "combo", combo, name, combo->currentText(), ShownRect( combo, combo->rect() ) );
        else if ( auto *canvas = qobject_cast<QgsMapCanvas *>( widget ) )
        {
          // The nearest ancestor with an object name names the canvas, so canvases in different
          // containers can be told apart; the canvas's own name is the fallback.
          const QWidget *map = canvas->parentWidget();
          while ( map && map->objectName().isEmpty() )
            map = map->parentWidget();
          // A scroll area receives its clicks on the viewport, a child widget covering its inside,
          // so that is the widget measured here and for the editors and views below.
          Add( "canvas", canvas->viewport(), map ? map->objectName() : name, QString(), ShownRect( canvas->viewport(), canvas->viewport()->rect() ) );
        }
        else if ( qobject_cast<QPlainTextEdit *>( widget ) || qobject_cast<QTextEdit *>( widget ) )
        {
          // Both editor classes derive from QAbstractScrollArea, so the static cast holds
          // whichever of the two matched.
          auto *area = static_cast<QAbstractScrollArea *>( widget );
          Add( "text", area->viewport(), name, QString(), ShownRect( area->viewport(), area->viewport()->rect() ) );
        }
        else if ( auto *view = qobject_cast<QAbstractItemView *>( widget ) )
          Add( "view", view->viewport(), name, QString(), ShownRect( view->viewport(), view->viewport()->rect() ) );
        else if ( qobject_cast<QAbstractSlider *>( widget ) )
          Add( "slider", widget, name, QString(), ShownRect( widget, widget->rect() ) );
        else if ( qobject_cast<QStatusBar *>( widget ) )
          Add( "status", widget, name, QString(), ShownRect( widget, widget->rect() ) );
      }
    }

    QJsonArray mList;
    bool mCheckStacking = false;
};

QJsonObject WindowJson( QWidget *window )
{
  // The window id is written as text because a JSON number, held as a double, cannot carry every
  // 64-bit value. Unlike the targets, the frame rectangle is not cut to the screen.
  return { { "id", QString::number( window->winId() ) },
           { "cls", QString::fromLatin1( window->metaObject()->className() ) },
           { "name", window->objectName() },
           { "title", window->windowTitle() },
           { "r", RectJson( window->frameGeometry() ) },
           { "active", window->isActiveWindow() },
           { "modal", window->isModal() } };
}

//! Bytes the program holds allocated, as its allocator counts them; -1 when unknown. The
//! resident size of a sanitizer build also holds freed memory the sanitizer keeps back,
//! so a leak is told by this figure, not by that one.
qint64 HeapInUse()
{
#if defined( __SANITIZE_ADDRESS__ )
  return static_cast<qint64>( __sanitizer_get_current_allocated_bytes() );
#elif defined( __GLIBC__ ) && __GLIBC_PREREQ( 2, 33 )
  const struct mallinfo2 info = mallinfo2();
  // Large blocks that malloc maps directly are missing from uordblks, so hblkhd is added to count
  // them.
  return static_cast<qint64>( info.uordblks + info.hblkhd );
#else
  return -1;
#endif
}

// Qt's list of top-levels includes hidden ones, hence the visibility test. An open popup is
// described separately by Snapshot.
bool IsPlainWindow( const QWidget *widget )
{
  const Qt::WindowType type = widget->windowType();
  return widget->isVisible() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen && type != Qt::Desktop;
}
} // namespace

SoakProbe *SoakProbe::StartFromEnvironment( QObject *parent )
{
  const QString path = qEnvironmentVariable( "ORVANTA_SOAK_PROBE" );
  // An empty value counts as unset. The 100 ms interval goes with the modulus of 10 in Snapshot:
  // ten ticks make one second.
  return path.isEmpty() ? nullptr : new SoakProbe( path, 100, parent );
}

SoakProbe::SoakProbe( const QString &path, int intervalMs, QObject *parent ) : QObject( parent ), mPath( path ), mTimer( new QTimer( this ) )
{
  connect( mTimer, &QTimer::timeout, this, &SoakProbe::Write );
  // The first file appears one interval after construction, not at once.
  mTimer->start( intervalMs );
}

QJsonObject SoakProbe::Snapshot() const
{
  QJsonObject state{ { "t", QDateTime::currentMSecsSinceEpoch() }, { "seq", mSequence } };
  // walking glibc's arenas is not free: once a second is enough for 10-second samples
  if ( mSequence % 10 == 0 || mHeap < 0 )
    mHeap = HeapInUse();
  // Between readings the cached figure is repeated: sequence 1 reads the heap because mHeap starts
  // at -1, 2 to 9 reuse that value, and 10 reads again.
  state["heap"] = mHeap;
  QJsonArray windows;
  const QWidgetList topLevels = QApplication::topLevelWidgets();
  for ( QWidget *window : topLevels )
    if ( IsPlainWindow( window ) )
      windows.append( WindowJson( window ) );
  state["windows"] = windows;

  // the offscreen platform keeps no stacking order to ask
  const bool stacked = QGuiApplication::platformName() != QLatin1String( "offscreen" );
  Targets targets;
  // The popup is asked for first because it takes the mouse even when a modal dialog is open, as
  // with a combo box list inside that dialog.
  if ( QWidget *popup = QApplication::activePopupWidget() )
  {
    QJsonObject shown = WindowJson( popup );
    // Menu items are actions, not child widgets, so AddWindow would not find them.
    if ( auto *menu = qobject_cast<QMenu *>( popup ) )
      targets.AddActions( "item", menu, menu->actions(), [menu]( QAction *action ) { return menu->actionGeometry( action ); } );
    else
      targets.AddWindow( popup );
    state["popup"] = shown;
  }
  else if ( QWidget *modal = QApplication::activeModalWidget() )
  {
    // a modal box a person cannot reach: hidden, minimised, wholly off the screen; and
    // whether another window lies over its middle (a person must move that one away)
    const QRect shown = modal->geometry().intersected( ScreenRect() );
    const bool reachable = modal->isVisible() && !modal->isMinimized() && !shown.isEmpty();
    // The point tested is the middle of the part on screen. A dialog at x 1800 and 400 wide, on a
    // screen 1920 wide, is tested at x 1859, not 1999.
    QWidget *atCentre = reachable && stacked ? QApplication::topLevelAt( shown.center() ) : nullptr;
    QJsonObject described = WindowJson( modal );
    described["reachable"] = reachable;
    // topLevelAt finds windows of this program only, so a null result leaves "under" out.
    if ( atCentre && atCentre != modal && !modal->isAncestorOf( atCentre ) )
      described["under"] = WindowJson( atCentre );
    state["modal"] = described;
    targets.AddWindow( modal );
  }
  else
  {
    // Plain windows can overlap, so Add now tests the centre of each control. This must be set
    // before the first AddWindow.
    targets.mCheckStacking = stacked;
    for ( QWidget *window : topLevels )
      if ( IsPlainWindow( window ) )
        targets.AddWindow( window );
  }
  state["targets"] = targets.mList;
  return state;
}

void SoakProbe::Write()
{
  // Raised before the file is opened, so a failed write shows up as a gap in "seq".
  ++mSequence;
  // QSaveFile writes to a temporary file and renames it on commit, so a reader never meets half a
  // JSON document.
  QSaveFile file( mPath );
  if ( !file.open( QIODevice::WriteOnly ) )
    return;
  file.write( QJsonDocument( Snapshot() ).toJson( QJsonDocument::Compact ) );
  file.commit();
}
