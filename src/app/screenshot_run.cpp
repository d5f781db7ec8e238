#include "screenshot_run.h"

#include "app/login_dialog.h"
#include "app/main_window.h"
#include "kit/map_viewer.h"
#include "mapwin/map_window.h"
#include "widgets/forms.h"
#include "widgets/radio_group.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

namespace
{
void Report( const QString &text )
{
  std::fprintf( stderr, "screenshot: %s\n", text.toLocal8Bit().constData() );
}

bool HasAncestorNamed( const QObject *object, const QString &name )
{
  for ( const QObject *up = object->parent(); up; up = up->parent() )
  {
    if ( up->objectName() == name )
      return true;
  }
  return false;
}

// A menu item's ancestors are the menus that hold it, not the widget that owns it.
bool ActionHasAncestorNamed( QAction *action, const QString &name )
{
  if ( HasAncestorNamed( action, name ) )
    return true;
  for ( QWidget *holder : action->associatedWidgets() )
  {
    if ( holder->objectName() == name || HasAncestorNamed( holder, name ) )
      return true;
  }
  return false;
}

struct Target
{
    QPointer<QWidget> widget;
    QPointer<QAction> action;
};

// Visible controls first: two forms may hold controls of the same name.
Target FindTarget( const QString &path )
{
  const QStringList parts = path.split( '/' );
  const QString name = parts.last();
  const QStringList ancestors = parts.mid( 0, parts.size() - 1 );
  Target hidden;
  for ( QWidget *widget : QApplication::allWidgets() )
  {
    if ( widget->objectName() == name &&
         std::all_of( ancestors.begin(), ancestors.end(), [widget]( const QString &a ) { return HasAncestorNamed( widget, a ); } ) )
    {
      // a menu is reached through its menu bar title, whether open or not
      if ( widget->isVisible() || qobject_cast<QMenu *>( widget ) || widget->isWindow() )
        return { widget, nullptr };
      if ( !hidden.widget )
        hidden.widget = widget;
    }
  }
  for ( QWidget *widget : QApplication::allWidgets() )
  {
    for ( QAction *action : widget->actions() )
    {
      if ( action->objectName() == name &&
           std::all_of( ancestors.begin(), ancestors.end(), [action]( const QString &a ) { return ActionHasAncestorNamed( action, a ); } ) )
        return { nullptr, action };
    }
  }
  return hidden;
}

// A menu pops up where a user's click would open it: under its title in the menu bar,
// beside its item in the open menu that holds it, or as a context menu over the middle
// of its window.
void PopUpMenu( QMenu *menu )
{
  for ( QWidget *widget : QApplication::topLevelWidgets() )
  {
    auto *holder = qobject_cast<QMenu *>( widget );
    if ( holder && holder != menu && holder->isVisible() && holder->actions().contains( menu->menuAction() ) )
    {
      holder->setActiveAction( menu->menuAction() );
      menu->popup( holder->mapToGlobal( holder->actionGeometry( menu->menuAction() ).topRight() ) );
      return;
    }
  }
  for ( QMenuBar *bar : Forms().main->findChildren<QMenuBar *>() )
  {
    if ( bar->actions().contains( menu->menuAction() ) )
    {
      const QRect title = bar->actionGeometry( menu->menuAction() );
      menu->popup( bar->mapToGlobal( title.bottomLeft() ) );
      return;
    }
  }
  QWidget *over = menu->parentWidget() ? menu->parentWidget()->window() : Forms().main;
  if ( MapWindow *window = qobject_cast<MapWindow *>( menu->parentWidget() ) )
    over = window->Viewer();
  else if ( menu->parentWidget() )
    over = menu->parentWidget();
  menu->popup( over->mapToGlobal( over->rect().center() ) );
}

bool SetValue( QWidget *widget, const QString &value )
{
  if ( auto *edit = qobject_cast<QLineEdit *>( widget ) )
  {
    edit->setText( value );
    emit edit->textEdited( value );
  }
  else if ( auto *combo = qobject_cast<QComboBox *>( widget ) )
  {
    const int index = combo->findText( value );
    if ( index >= 0 )
    {
      combo->setCurrentIndex( index );
      emit combo->activated( index );
    }
    else if ( combo->isEditable() )
      combo->setEditText( value );
    else
      return false;
  }
  else if ( auto *spin = qobject_cast<QSpinBox *>( widget ) )
    spin->setValue( value.toInt() );
  else if ( auto *group = qobject_cast<RadioGroup *>( widget ) )
  {
    // as a click on the item: the form shows the controls the choice needs
    group->SetItemIndex( value.toInt() );
    emit group->clicked( value.toInt() );
  }
  else if ( auto *button = qobject_cast<QAbstractButton *>( widget ); button && button->isCheckable() )
  {
    if ( button->isChecked() != ( value == QLatin1String( "1" ) || value == QLatin1String( "true" ) ) )
      button->click();
  }
  else if ( auto *text = qobject_cast<QPlainTextEdit *>( widget ) )
    text->setPlainText( value );
  else
    return false;
  return true;
}

// A click where a user's would land: the deepest control at the point (a map's drawing
// surface) gets a move there, the press and the release.
void ClickAt( QWidget *widget, const QPointF &fraction )
{
  const QPoint at( qRound( fraction.x() * ( widget->width() - 1 ) ), qRound( fraction.y() * ( widget->height() - 1 ) ) );
  QWidget *child = widget->childAt( at );
  QPointer<QWidget> target = child ? child : widget;
  const QPoint local = target->mapFrom( widget, at );
  const QPoint global = widget->mapToGlobal( at );
  QMouseEvent move( QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier );
  QApplication::sendEvent( target, &move );
  QMouseEvent press( QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier );
  if ( target )
    QApplication::sendEvent( target, &press );
  QMouseEvent release( QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier );
  if ( target )
    QApplication::sendEvent( target, &release );
}

// "NAME@X,Y": the name and the point as fractions of the control's size.
std::optional<QPointF> SplitPoint( QString *name )
{
  const int at = name->lastIndexOf( '@' );
  if ( at < 0 )
    return std::nullopt;
  const QStringList parts = name->mid( at + 1 ).split( ',' );
  bool xOk = false;
  bool yOk = false;
  const QPointF point( parts.value( 0 ).toDouble( &xOk ), parts.value( 1 ).toDouble( &yOk ) );
  if ( parts.size() != 2 || !xOk || !yOk )
    return std::nullopt;
  name->truncate( at );
  return point;
}

// Actions and clicks go through the event loop: one that opens a modal dialog must not
// hold the run up.
void RunStep( const ScreenshotRun::Step &step )
{
  QString name = step.target;
  const std::optional<QPointF> point = step.kind == ScreenshotRun::Step::Click ? SplitPoint( &name ) : std::nullopt;
  const Target target = FindTarget( name );
  if ( !target.widget && !target.action )
  {
    Report( QStringLiteral( "no control named %1" ).arg( name ) );
    return;
  }
  if ( point )
  {
    if ( !target.widget )
      Report( QStringLiteral( "%1 is no control to click at a point" ).arg( name ) );
    else
      QTimer::singleShot( 0, target.widget.data(), [widget = target.widget, at = *point] { ClickAt( widget, at ); } );
    return;
  }
  if ( step.kind == ScreenshotRun::Step::Set )
  {
    if ( !target.widget || !SetValue( target.widget, step.value ) )
      Report( QStringLiteral( "%1 takes no value \"%2\"" ).arg( step.target, step.value ) );
    return;
  }
  if ( target.action )
  {
    if ( target.action->menu() && step.kind == ScreenshotRun::Step::Open )
      PopUpMenu( target.action->menu() );
    else
      QTimer::singleShot( 0, target.action.data(), &QAction::trigger );
    return;
  }
  QWidget *widget = target.widget;
  if ( auto *menu = qobject_cast<QMenu *>( widget ) )
    PopUpMenu( menu );
  else if ( auto *button = qobject_cast<QAbstractButton *>( widget ) )
    QTimer::singleShot( 0, button, &QAbstractButton::click );
  else if ( auto *dock = qobject_cast<QDockWidget *>( widget ) )
  {
    dock->show();
    dock->raise();
  }
  else
  {
    widget->window()->show();
    widget->window()->raise();
    widget->window()->activateWindow();
  }
}

bool WindowsDrawn()
{
  for ( int n : { 1, 2 } )
  {
    const MapWindow *window = Forms().Map( n );
    if ( window && !window->Viewer()->IsEmpty() && window->Viewer()->IsDrawing() )
      return false;
  }
  return true;
}

// The menus open now, each after the menu it opened from.
QList<QMenu *> OpenMenus()
{
  QList<QMenu *> menus;
  for ( QWidget *widget : QApplication::topLevelWidgets() )
  {
    if ( auto *menu = qobject_cast<QMenu *>( widget ); menu && menu->isVisible() )
      menus << menu;
  }
  // the last one opened is the active one, and lies over the others
  const QWidget *active = QApplication::activePopupWidget();
  std::stable_partition( menus.begin(), menus.end(), [active]( const QMenu *menu ) { return menu != active; } );
  return menus;
}

// Open menus are drawn over the window they belong to (or the grabbed control), and the
// picture is cut to them, with that window's corner and some room around; a window the
// steps opened is shown alone; otherwise the grabbed control, or the main window (the
// login form while a login is pending).
QImage Picture( const QList<QPointer<QWidget>> &opened, QWidget *grabbed )
{
  QWidget *main = Forms().main->LoginPending() && Forms().main->LoginForm() ? static_cast<QWidget *>( Forms().main->LoginForm() ) : Forms().main;
  const QList<QMenu *> menus = OpenMenus();
  if ( !menus.isEmpty() )
  {
    QWidget *under = grabbed ? grabbed : main;
    for ( auto it = opened.rbegin(); !grabbed && it != opened.rend(); ++it )
    {
      if ( *it && ( *it )->isVisible() && !qobject_cast<QMenu *>( it->data() ) )
      {
        under = *it;
        break;
      }
    }
    QRect shown;
    for ( QMenu *menu : menus )
      shown |= QRect( under->mapFromGlobal( menu->mapToGlobal( QPoint( 0, 0 ) ) ), menu->size() );
    // a submenu may reach past the window's edge, as it does on the screen
    const int room = 24;
    const QRect cut( QPoint( 0, 0 ), shown.bottomRight() + QPoint( room, room ) );
    QImage image( cut.size().expandedTo( under->size() ), QImage::Format_ARGB32_Premultiplied );
    image.fill( under->palette().color( QPalette::Window ) );
    {
      QPainter painter( &image );
      painter.drawPixmap( 0, 0, under->grab() );
      for ( QMenu *menu : menus )
        painter.drawPixmap( under->mapFromGlobal( menu->mapToGlobal( QPoint( 0, 0 ) ) ), menu->grab() );
    }
    return image.copy( cut.intersected( image.rect() ) );
  }
  for ( auto it = opened.rbegin(); !grabbed && it != opened.rend(); ++it )
  {
    if ( *it && ( *it )->isVisible() )
      return ( *it )->grab().toImage();
  }
  return ( grabbed ? grabbed : main )->grab().toImage();
}

void CloseOpenedWindows()
{
  while ( QWidget *popup = QApplication::activePopupWidget() )
    popup->close();
  for ( QWidget *window : QApplication::topLevelWidgets() )
  {
    if ( window == Forms().main || !window->isVisible() )
      continue;
    if ( auto *dialog = qobject_cast<QDialog *>( window ) )
      dialog->reject();
    else
      window->close();
  }
}

QList<QWidget *> VisibleWindows()
{
  QList<QWidget *> shown;
  for ( QWidget *window : QApplication::topLevelWidgets() )
  {
    if ( window->isVisible() )
      shown << window;
  }
  return shown;
}
} // namespace

QStringList TakeScreenshotOptions( const QStringList &arguments, ScreenshotRun *run )
{
  QStringList rest;
  ScreenshotRun taken;
  for ( int i = 0; i < arguments.size(); ++i )
  {
    const QString &option = arguments.at( i );
    const bool hasValue = i + 1 < arguments.size();
    if ( option == QLatin1String( "--screenshot" ) && hasValue )
      taken.picture = arguments.at( ++i );
    else if ( option == QLatin1String( "--grab" ) && hasValue )
      taken.grab = arguments.at( ++i );
    else if ( option == QLatin1String( "--open" ) && hasValue )
      taken.steps << ScreenshotRun::Step { ScreenshotRun::Step::Open, arguments.at( ++i ), {} };
    else if ( option == QLatin1String( "--click" ) && hasValue )
      taken.steps << ScreenshotRun::Step { ScreenshotRun::Step::Click, arguments.at( ++i ), {} };
    else if ( option == QLatin1String( "--wait" ) && hasValue )
      taken.steps << ScreenshotRun::Step { ScreenshotRun::Step::Wait, {}, arguments.at( ++i ) };
    else if ( option == QLatin1String( "--set" ) && hasValue )
    {
      const QString assignment = arguments.at( ++i );
      const int equals = assignment.indexOf( '=' );
      taken.steps << ScreenshotRun::Step { ScreenshotRun::Step::Set, assignment.left( equals ), equals < 0 ? QString() : assignment.mid( equals + 1 ) };
    }
    else
      rest << option;
  }
  if ( taken.picture.isEmpty() )
  {
    taken.grab.clear();
    taken.steps.clear();
  }
  if ( run )
    *run = taken;
  return rest;
}

void ScheduleScreenshot( const ScreenshotRun &run )
{
  struct State
  {
      ScreenshotRun run;
      int next = 0;
      QElapsedTimer clock;
      qint64 readyAt = 1500; // a short settle time lets the first redraw start
      QList<QWidget *> before;
      QList<QPointer<QWidget>> opened;
  };
  auto state = std::make_shared<State>();
  state->run = run;
  state->clock.start();
  state->before = VisibleWindows();
  auto *timer = new QTimer( Forms().main );
  QObject::connect( timer, &QTimer::timeout, timer, [timer, state] {
    const qint64 now = state->clock.elapsed();
    // give up waiting for a drawing after a minute
    if ( now < state->readyAt || ( !WindowsDrawn() && now < state->readyAt + 60000 ) )
      return;
    for ( QWidget *window : VisibleWindows() )
    {
      if ( !state->before.contains( window ) && !state->opened.contains( window ) )
        state->opened << window;
    }
    if ( state->next < state->run.steps.size() )
    {
      const ScreenshotRun::Step &step = state->run.steps.at( state->next++ );
      if ( step.kind == ScreenshotRun::Step::Wait )
        state->readyAt = now + step.value.toInt();
      else
      {
        RunStep( step );
        state->readyAt = now + 400;
      }
      return;
    }
    timer->stop();
    QWidget *grabbed = nullptr;
    if ( !state->run.grab.isEmpty() )
    {
      grabbed = FindTarget( state->run.grab ).widget;
      if ( !grabbed )
        Report( QStringLiteral( "no control named %1 to picture" ).arg( state->run.grab ) );
    }
    Picture( state->opened, grabbed ).save( state->run.picture, "PNG" );
    CloseOpenedWindows();
    Forms().main->close();
  } );
  timer->start( 100 );
}
