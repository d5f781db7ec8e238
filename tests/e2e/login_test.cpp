// The login gate of a whole program: a user database beside the executable hides the
// main window until a login succeeds; leaving the login form ends the program.

#include "app/login_dialog.h"
#include "app/login_rules.h"
#include "app/main_window.h"
#include "app/user_database.h"
#include "platform/private_profile.h"
#include "support/program_fixture.h"
#include "widgets/forms.h"
#include "widgets/status_panels.h"

#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <sqlite3.h>

// X11 last: its macros (None, Bool, Status) clash with Qt headers
#include <X11/Xlib.h>

namespace
{
// One text is expected whether the name or the password is wrong, so the user is not told which of
// the two it was.
const QString kFailure = QStringLiteral( "ユーザー名またはパスワードが異なっているようです" );

QString UserDatabasePath( const QString &folder )
{
  return QDir( folder ).filePath( "auth_user.sqlite" );
}

// A program folder with a user database of one user, taro / secret, shown as Taro.
struct LoginProgram : ProgramFixture
{
    // The base fixture is built first, so its folder exists here. The user and the settings must
    // be written before Start(), because the program decides at its start whether a login is
    // needed.
    explicit LoginProgram( const QByteArray &settings = QByteArray() )
    {
      AddUser( UserDatabasePath( Folder() ), "taro", "Taro", "secret" );
      if ( !settings.isEmpty() )
        WriteSettings( settings );
      Start();
    }
    TfrmMain *Main() const { return Forms().main; }
    // Asks the main window afresh on every call, so tests can see whether the form is still there;
    // a pointer kept from earlier would dangle once the form is released.
    TfrmAuthUser *Login() const { return Forms().main ? Forms().main->LoginForm() : nullptr; }
};

void Type( TfrmAuthUser *login, const QString &name, const QString &password )
{
  // Key clicks add to what a field already holds, so both fields are emptied first. Otherwise the
  // second case of a table would type behind the first.
  login->editUsername->clear();
  login->maskeditPassword->clear();
  QTest::keyClicks( login->editUsername, name );
  QTest::keyClicks( login->maskeditPassword, password );
}

// Lets a closed form go, as the event loop would.
void Settle()
{
  // processEvents() alone does not carry out deferred deletions. Without the second call a form
  // closed with deleteLater() would still exist when the test looks for it.
  QApplication::processEvents();
  QApplication::sendPostedEvents( nullptr, QEvent::DeferredDelete );
}
} // namespace

TEST( Login, WithoutAUserDatabaseTheMainWindowIsUsedAtOnce )
{
  ProgramFixture program;
  program.Start();
  EXPECT_EQ( Forms().main->LoginForm(), nullptr );
  EXPECT_FALSE( Forms().main->LoginPending() );
  EXPECT_TRUE( Forms().main->isVisible() );
  EXPECT_EQ( Forms().main->StatusBar1()->PanelText( 2 ), QString() );
  // Goes through the top-level widgets as well, so a form that was created without the main window
  // knowing of it would also be found.
  for ( QWidget *widget : QApplication::topLevelWidgets() )
    EXPECT_EQ( qobject_cast<TfrmAuthUser *>( widget ), nullptr );
}

TEST( Login, TheFormShowsAndTheMainWindowStaysHidden )
{
  LoginProgram program;
  TfrmAuthUser *login = program.Login();
  ASSERT_NE( login, nullptr );
  EXPECT_TRUE( login->isVisible() );
  EXPECT_FALSE( program.Main()->isVisible() );
  EXPECT_EQ( login->windowTitle(), "ユーザー認証をしてください" );
  EXPECT_EQ( login->size(), QSize( 474, 171 ) );
  EXPECT_TRUE( login->windowFlags() & Qt::WindowStaysOnTopHint );
  // The mask joins several bits, and one of them being set is enough to fail: the window frame
  // must offer neither closing, minimizing nor maximizing.
  EXPECT_FALSE( login->windowFlags() & ( Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint ) );
  EXPECT_FALSE( login->isModal() );

  struct Control
  {
      const char *name;
      QString text;
  };
  for ( const Control &control : { Control { "Label1", "ユーザー名" }, Control { "Label2", "パスワード" } } )
  {
    const auto *label = login->findChild<QLabel *>( control.name );
    ASSERT_NE( label, nullptr ) << control.name;
    EXPECT_EQ( label->text(), control.text );
  }
  for ( const Control &control : { Control { "bbtnOK", "OK" }, Control { "bbtnCloseMain", "終了する" } } )
  {
    const auto *button = login->findChild<QPushButton *>( control.name );
    ASSERT_NE( button, nullptr ) << control.name;
    EXPECT_EQ( button->text(), control.text );
  }
  EXPECT_TRUE( login->bbtnOK->isDefault() );
  EXPECT_NE( login->findChild<QLineEdit *>( "editUsername" ), nullptr );
  // Qt::ReturnByValue picks the overload that returns a pixmap instead of a pointer to one.
  EXPECT_FALSE( login->findChild<QLabel *>( "Image1" )->pixmap( Qt::ReturnByValue ).isNull() );
  EXPECT_NE( login->findChild<QStatusBar *>( "StatusBar1" ), nullptr );
  const auto *timer = login->findChild<QTimer *>( "Timer1" );
  ASSERT_NE( timer, nullptr );
  EXPECT_EQ( timer->interval(), 3000 );
  EXPECT_TRUE( timer->isActive() );

  QTest::keyClicks( login->maskeditPassword, "abc" );
  // displayText() is what the field paints, whereas text() would still give "abc".
  EXPECT_EQ( login->findChild<QLineEdit *>( "maskeditPassword" )->displayText(), "***" );

  // nothing brings the main window up before a login
  program.Main()->show();
  program.Main()->showNormal();
  login->Timer1Timer();
  EXPECT_FALSE( program.Main()->isVisible() );
}

TEST( Login, WrongEntriesKeepTheFormOpen )
{
  LoginProgram program;
  TfrmAuthUser *login = program.Login();
  ASSERT_NE( login, nullptr );
  struct Case
  {
      QString name;
      QString password;
      bool enter; // Enter in the password field instead of a click on OK
  };
  // The cases are a wrong password, an unknown user, empty fields, the display name used in place
  // of the user name, and a name with SQL marks that must be compared as plain text.
  const Case cases[] = {
    { "taro", "wrong", false },
    { "jiro", "secret", true },
    { "", "", false },
    { "Taro", "secret", false },
    { "taro' --", "", true },
  };
  for ( const Case &c : cases )
  {
    // Emptied for each case, so that the count of 1 below belongs to this attempt and not to an
    // earlier one.
    program.Dialogs().messages.clear();
    Type( login, c.name, c.password );
    if ( c.enter )
      QTest::keyClick( login->maskeditPassword, Qt::Key_Return );
    else
      QTest::mouseClick( login->bbtnOK, Qt::LeftButton );
    Settle();
    ASSERT_EQ( program.Dialogs().messages.size(), 1 ) << c.name.toStdString();
    EXPECT_EQ( program.Dialogs().messages.first().kind, MessageKind::Warning );
    EXPECT_EQ( program.Dialogs().messages.first().text, kFailure );
    // Compares pointers: it must be the same form, not a new one opened in its place. That also
    // makes it valid to go on using login below.
    ASSERT_EQ( program.Login(), login ) << "the form stays open";
    EXPECT_TRUE( login->isVisible() );
    EXPECT_EQ( login->editUsername->text(), c.name );
    EXPECT_EQ( login->maskeditPassword->text(), c.password );
    EXPECT_FALSE( program.Main()->isVisible() );
    EXPECT_FALSE( program.Main()->WasClosed() );
    EXPECT_EQ( program.Main()->StatusBar1()->PanelText( 2 ), QString() );
  }
}

TEST( Login, TheRightEntriesGreetAndShowTheMainWindow )
{
  LoginProgram program;
  TfrmAuthUser *login = program.Login();
  ASSERT_NE( login, nullptr );
  // A fixed clock makes the greeting predictable. Its values have one digit each to pin down the
  // format: month and day stay unpadded, while the time is padded, giving 2024/3/2 09:05:03.
  login->SetClock( [] { return QDateTime( QDate( 2024, 3, 2 ), QTime( 9, 5, 3 ) ); } );
  Type( login, "taro", "secret" );
  QTest::keyClick( login->maskeditPassword, Qt::Key_Return );
  Settle();
  EXPECT_TRUE( program.Dialogs().messages.isEmpty() ) << program.Dialogs().Texts().join( "\n" ).toStdString();
  EXPECT_EQ( program.Main()->StatusBar1()->PanelText( 2 ), "Taro様 認証されました:2024/3/2 09:05:03" );
  EXPECT_EQ( program.Login(), nullptr ) << "the form is released";
  EXPECT_TRUE( program.Main()->isVisible() );
  EXPECT_FALSE( program.Main()->LoginPending() );
  EXPECT_FALSE( program.Main()->WasClosed() );
  // the map windows were arranged while the main window was hidden: now they fill it
  const QSize area = program.Main()->MdiArea()->viewport()->size();
  const QList<QMdiSubWindow *> windows = program.Main()->MdiArea()->subWindowList( QMdiArea::CreationOrder );
  ASSERT_EQ( windows.size(), 2 );
  // The first window takes half the width, rounded down, and the second takes the rest, so no
  // column is left bare: a width of 1001 gives 500 and 501.
  EXPECT_EQ( windows.at( 0 )->geometry(), QRect( 0, 0, area.width() / 2, area.height() ) );
  EXPECT_EQ( windows.at( 1 )->geometry(), QRect( area.width() / 2, 0, area.width() - area.width() / 2, area.height() ) );
}

TEST( Login, DamagedDatabasesAreReportedAndTheFormStays )
{
  LoginProgram program;
  TfrmAuthUser *login = program.Login();
  ASSERT_NE( login, nullptr );
  const QString path = UserDatabasePath( program.Folder() );
  struct Case
  {
      const char *sql; // nothing: a text file
      MessageKind kind;
      QString text;
  };
  // The entries typed are the right ones throughout, so what fails is the database itself: first a
  // file that is not SQLite, then one without the expected table, then one whose table lacks a
  // column although name and password match.
  const Case cases[] = {
    // no password is right for it: the form says what is wrong, as for the others
    { nullptr, MessageKind::Error, QStringLiteral( "ユーザーデータベース「%1」を読み込めません。管理者に連絡してください" ).arg( QDir::toNativeSeparators( path ) ) },
    { "CREATE TABLE users (username, password, displayname);", MessageKind::Error, "ユーザーデータベースに表 T_user がありません" },
    { "CREATE TABLE T_user (username, password); INSERT INTO T_user VALUES ('taro', 'secret');", MessageKind::Error,
      "ユーザーデータベースの表 T_user に列 displayname がありません" },
  };
  for ( const Case &c : cases )
  {
    // The database is replaced while the form is open, so each attempt has to read the file anew.
    // The old file must go first, or sqlite3_open() would open it and the statements would add to
    // its tables.
    QFile::remove( path );
    if ( c.sql )
    {
      sqlite3 *database = nullptr;
      ASSERT_EQ( sqlite3_open( path.toUtf8().constData(), &database ), SQLITE_OK );
      EXPECT_EQ( sqlite3_exec( database, c.sql, nullptr, nullptr, nullptr ), SQLITE_OK ) << c.sql;
      // Closed before the attempt, so that the program does not meet a file still held open here.
      sqlite3_close( database );
    }
    else
    {
      QFile text( path );
      ASSERT_TRUE( text.open( QIODevice::WriteOnly ) );
      text.write( "taro,secret,Taro\n" );
    }
    program.Dialogs().messages.clear();
    Type( login, "taro", "secret" );
    QTest::mouseClick( login->bbtnOK, Qt::LeftButton );
    Settle();
    ASSERT_EQ( program.Dialogs().messages.size(), 1 ) << program.Dialogs().Texts().join( "\n" ).toStdString();
    EXPECT_EQ( program.Dialogs().messages.first().kind, c.kind );
    EXPECT_EQ( program.Dialogs().messages.first().text, c.text );
    EXPECT_EQ( program.Login(), login );
    EXPECT_TRUE( login->isVisible() );
    EXPECT_FALSE( program.Main()->isVisible() );
  }
}

TEST( Login, TheFormKeepsToTheCentreOfTheMainWindow )
{
  LoginProgram program;
  TfrmAuthUser *login = program.Login();
  ASSERT_NE( login, nullptr );
  // the main window may change its size after the form appeared: the centre is its present one
  const QPoint centred = CentredOver( program.Main()->frameGeometry(), login->frameGeometry().size() );
  struct Case
  {
      QPoint shift;
      bool back;
  };
  // A shift of up to 9 pixels on both axes is left alone, and 10 on either axis brings the form
  // back: (9, 9) stays, (10, 0) returns to the centre.
  const Case cases[] = { { { 0, 0 }, false }, { { 9, 9 }, false }, { { -9, 9 }, false }, { { 10, 0 }, true }, { { 0, -10 }, true }, { { 400, 300 }, true } };
  for ( const Case &c : cases )
  {
    login->move( centred + c.shift );
    login->Timer1Timer();
    EXPECT_EQ( login->frameGeometry().topLeft(), c.back ? centred : centred + c.shift ) << c.shift.x() << "," << c.shift.y();
  }
  // the timer moves it by itself
  login->move( centred + QPoint( 50, 0 ) );
  // The timer ticks every 3000 ms, so 8000 ms leaves room for two ticks. qWait() runs the event
  // loop, without which the timer could not fire, and the loop ends as soon as the form is back.
  QElapsedTimer clock;
  clock.start();
  while ( LoginNeedsCentering( login->frameGeometry(), program.Main()->frameGeometry() ) && clock.elapsed() < 8000 )
    QTest::qWait( 50 );
  EXPECT_FALSE( LoginNeedsCentering( login->frameGeometry(), program.Main()->frameGeometry() ) );
}

TEST( Login, LeavingTheFormEndsTheProgramWithTheSettingsSaved )
{
  struct Case
  {
      const char *how;
      std::function<void( TfrmAuthUser * )> leave;
  };
  // Each way out ends the program, so the loop below starts a fresh one for every case.
  const Case cases[] = {
    { "終了する", []( TfrmAuthUser *login ) { QTest::mouseClick( login->bbtnCloseMain, Qt::LeftButton ); } },
    { "Escape", []( TfrmAuthUser *login ) { QTest::keyClick( login->editUsername, Qt::Key_Escape ); } },
    { "close", []( TfrmAuthUser *login ) { login->close(); } },
  };
  // values that depend on the layout of the never shown windows
  const QByteArray settings = "[作業環境]\r\nレイヤーレジェンドパネル１の幅=230\r\nレイヤーレジェンドパネル２の幅=180\r\n";
  for ( const Case &c : cases )
  {
    LoginProgram program( settings );
    TfrmAuthUser *login = program.Login();
    ASSERT_NE( login, nullptr );
    Type( login, "taro", "secret" ); // typed, but never confirmed
    c.leave( login );
    Settle();
    EXPECT_TRUE( program.Main()->WasClosed() ) << c.how;
    EXPECT_EQ( program.Login(), nullptr ) << c.how;
    EXPECT_FALSE( program.Main()->isVisible() ) << c.how;
    EXPECT_EQ( program.Main()->StatusBar1()->PanelText( 2 ), QString() ) << c.how;
    // The file is read only after the program has ended, when its settings have been written.
    program.End();
    // nobody saw the windows: the file gets back what it held
    const PrivateProfile file( program.SettingsPath() );
    // The default of -1 differs from both stored widths, so a lost key fails as surely as a
    // changed value.
    EXPECT_EQ( file.ReadInteger( "作業環境", "レイヤーレジェンドパネル１の幅", -1 ), 230 ) << c.how;
    EXPECT_EQ( file.ReadInteger( "作業環境", "レイヤーレジェンドパネル２の幅", -1 ), 180 ) << c.how;
  }
}

TEST( Login, AScreenshotRunShowsOnlyTheLoginForm )
{
  QTemporaryDir folder;
  // The program looks for the user database beside its executable, so a copy in a folder of its
  // own gets a login without touching the build folder.
  const QString program = folder.filePath( "orvanta-sync" );
  ASSERT_TRUE( QFile::copy( QStringLiteral( ORVANTA_PROGRAM ), program ) );
  QFile::setPermissions( program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner );
  AddUser( UserDatabasePath( folder.path() ), "taro", "Taro", "secret" );
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert( "QT_QPA_PLATFORM", "offscreen" );
  child.setProcessEnvironment( environment );
  const QString shot = folder.filePath( "shot.png" );
  child.start( program, { "--screenshot", shot, DemoPath( "old.ttkproject" ) } );
  const bool ended = child.waitForFinished( 90000 );
  // A child that hangs is killed before the assertion, which would otherwise leave the test with
  // the process still running.
  if ( !ended )
    child.kill();
  ASSERT_TRUE( ended ) << "a pending login does not hold a run without a person";
  EXPECT_EQ( child.exitCode(), 0 ) << child.readAllStandardError().constData();
  // This is the size of the login form itself. A picture that was not written loads as a null
  // image of size 0 by 0 and fails here too.
  EXPECT_EQ( QImage( shot ).size(), QSize( 474, 171 ) ) << "no map is shown before a login";
}

namespace
{
// The X windows whose title is exactly title, below parent.
QList<Window> WindowsTitled( Display *display, Window parent, const QByteArray &title )
{
  QList<Window> found;
  Window root = 0;
  Window up = 0;
  Window *children = nullptr;
  unsigned count = 0;
  if ( !XQueryTree( display, parent, &root, &up, &children, &count ) )
    return found;
  // _NET_WM_NAME holds the title as UTF-8, which the Japanese title needs in order to compare byte
  // for byte.
  const Atom netName = XInternAtom( display, "_NET_WM_NAME", False );
  const Atom utf8 = XInternAtom( display, "UTF8_STRING", False );
  for ( unsigned i = 0; i < count; ++i )
  {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long rest = 0;
    unsigned char *value = nullptr;
    // The length counts units of 32 bits, so up to 4096 bytes of title are read. The call can also
    // succeed on a window without this property, hence the test of value.
    if ( XGetWindowProperty( display, children[i], netName, 0, 1024, False, utf8, &type, &format, &items, &rest, &value ) == Success && value )
    {
      if ( QByteArray( reinterpret_cast<const char *>( value ), static_cast<int>( items ) ) == title )
        found << children[i];
      XFree( value );
    }
    // Searches the whole tree, because a window manager may put a program's window inside a frame
    // of its own, below the root's direct children.
    found << WindowsTitled( display, children[i], title );
  }
  if ( children )
    XFree( children );
  return found;
}

bool Viewable( Display *display, Window window )
{
  XWindowAttributes attributes;
  // IsViewable requires that the window and all its ancestors are mapped, so a mapped window
  // inside a hidden parent does not count.
  return XGetWindowAttributes( display, window, &attributes ) && attributes.map_state == IsViewable;
}
} // namespace

TEST( Login, ClosingTheLoginWindowEndsTheProgramUnderX11 )
{
  // The test's own connection to the X server, apart from Qt's; without a running server the test
  // fails here.
  Display *display = XOpenDisplay( nullptr );
  ASSERT_NE( display, nullptr );
  QTemporaryDir folder;
  const QString program = folder.filePath( "orvanta-sync" );
  ASSERT_TRUE( QFile::copy( QStringLiteral( ORVANTA_PROGRAM ), program ) );
  QFile::setPermissions( program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner );
  AddUser( UserDatabasePath( folder.path() ), "taro", "Taro", "secret" );

  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert( "QT_QPA_PLATFORM", "xcb" );
  child.setProcessEnvironment( environment );
  child.start( program, QStringList() );
  ASSERT_TRUE( child.waitForStarted() );
  QList<Window> logins;
  QElapsedTimer clock;
  clock.start();
  // Stops at the first visible login window, after 60 seconds, or as soon as the child has ended,
  // so that a crash at start does not cost the full wait.
  while ( logins.isEmpty() && clock.elapsed() < 60000 && child.state() == QProcess::Running )
  {
    QTest::qWait( 100 );
    for ( Window window : WindowsTitled( display, DefaultRootWindow( display ), "ユーザー認証をしてください" ) )
    {
      if ( Viewable( display, window ) )
        logins << window;
    }
  }
  ASSERT_EQ( logins.size(), 1 ) << child.readAllStandardError().constData();
  // let the rest of the start-up (both map windows) pass, then look again
  QTest::qWait( 3500 );
  for ( Window window : WindowsTitled( display, DefaultRootWindow( display ), "GIS Orvanta Synchronize" ) )
    EXPECT_FALSE( Viewable( display, window ) ) << "the main window shows before a login";

  // what a window manager sends when the user closes a window
  XEvent event {};
  event.xclient.type = ClientMessage;
  event.xclient.window = logins.first();
  event.xclient.message_type = XInternAtom( display, "WM_PROTOCOLS", False );
  event.xclient.format = 32;
  // Asks the program to close the window itself, which Qt turns into an ordinary close event. The
  // connection is not cut, so the program can still save its settings and exit normally.
  event.xclient.data.l[0] = static_cast<long>( XInternAtom( display, "WM_DELETE_WINDOW", False ) );
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent( display, logins.first(), False, NoEventMask, &event );
  // XSendEvent() merely queues the request on this side; flushing sends it to the server.
  XFlush( display );
  XCloseDisplay( display );

  const bool ended = child.waitForFinished( 30000 );
  if ( !ended )
    child.kill();
  EXPECT_TRUE( ended );
  // Checked along with the exit code, because that code means nothing after a crash or a kill.
  EXPECT_EQ( child.exitStatus(), QProcess::NormalExit );
  EXPECT_EQ( child.exitCode(), 0 ) << child.readAllStandardError().constData();
  EXPECT_TRUE( QFile::exists( folder.filePath( "orvanta_sync.ini" ) ) ) << "the settings are saved at the end";
}
