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
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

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
// or as a context menu over the middle of its window.
void PopUpMenu( QMenu *menu )
{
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
      combo->setCurrentIndex( index );
    else if ( combo->isEditable() )
      combo->setEditText( value );
    else
      return false;
  }
  else if ( auto *spin = qobject_cast<QSpinBox *>( widget ) )
    spin->setValue( value.toInt() );
  else if ( auto *group = qobject_cast<RadioGroup *>( widget ) )
    group->SetItemIndex( value.toInt() );
  else if ( auto *button = qobject_cast<QAbstractButton *>( widget ); button && button->isCheckable() )
    button->setChecked( value == QLatin1String( "1" ) || value == QLatin1String( "true" ) );
  else if ( auto *text = qobject_cast<QPlainTextEdit *>( widget ) )
    text->setPlainText( value );
  else
    return false;
  return true;
}

// Actions and clicks go through the event loop: one that opens a modal dialog must not
// hold the run up.
void RunStep( const ScreenshotRun::Step &step )
{
  const Target target = FindTarget( step.target );
  if ( !target.widget && !target.action )
  {
    Report( QStringLiteral( "no control named %1" ).arg( step.target ) );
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

// An open menu is drawn over the window it belongs to; a window the steps opened is
// shown alone; otherwise the main window (or the login form while a login is pending).
QImage Picture( const QList<QPointer<QWidget>> &opened )
{
  QWidget *main = Forms().main->LoginPending() && Forms().main->LoginForm() ? static_cast<QWidget *>( Forms().main->LoginForm() ) : Forms().main;
  if ( QWidget *popup = QApplication::activePopupWidget() )
  {
    QWidget *under = main;
    for ( auto it = opened.rbegin(); it != opened.rend(); ++it )
    {
      if ( *it && ( *it )->isVisible() && *it != popup )
      {
        under = *it;
        break;
      }
    }
    QImage image = under->grab().toImage();
    QPainter painter( &image );
    painter.drawPixmap( under->mapFromGlobal( popup->mapToGlobal( QPoint( 0, 0 ) ) ), popup->grab() );
    return image;
  }
  for ( auto it = opened.rbegin(); it != opened.rend(); ++it )
  {
    if ( *it && ( *it )->isVisible() )
      return ( *it )->grab().toImage();
  }
  return main->grab().toImage();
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
    taken.steps.clear();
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
    Picture( state->opened ).save( state->run.picture, "PNG" );
    CloseOpenedWindows();
    Forms().main->close();
  } );
  timer->start( 100 );
}
