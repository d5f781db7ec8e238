/*
 * Asks for a user name and password before the guarded main window may be used. The OK button has
 * CheckLogin test both against the database; a success stores the login name in the shared state
 * and ends in loggedIn, a close without a login ends in leftWithoutLogin. Both buttons and Escape
 * leave through close(), closeEvent and FormClose, where mLoggedIn decides whether
 * leftWithoutLogin is sent. Until then a timer keeps the guarded window hidden and the form
 * centred over it.
 */
#include "login_dialog.h"

#include "login_rules.h"
#include "mapwin/shared_state.h"
#include "user_database.h"
#include "widgets/dialogs.h"
#include "widgets/error_report.h"

#include <QCloseEvent>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace
{
// A padlock, drawn so that the program carries no image file for it.
QPixmap PadlockPicture()
{
  QPixmap pixmap( 48, 48 );
  pixmap.fill( Qt::transparent );
  QPainter painter( &pixmap );
  painter.setRenderHint( QPainter::Antialiasing );
  painter.setPen( QPen( QColor( 90, 90, 100 ), 5 ) );
  painter.setBrush( Qt::NoBrush );
  // Qt counts arc angles in sixteenths of a degree, so 180 * 16 is the upper half of the ellipse.
  // Its box starts at y 4 and is 26 high, so the half ends at y 17, where the two straight sides
  // take over.
  painter.drawArc( QRect( 13, 4, 22, 26 ), 0, 180 * 16 );
  painter.drawLine( 13, 17, 13, 22 );
  painter.drawLine( 35, 17, 35, 22 );
  painter.setPen( QPen( QColor( 150, 110, 20 ), 1 ) );
  painter.setBrush( QColor( 230, 180, 50 ) );
  painter.drawRoundedRect( QRectF( 7, 21, 34, 24 ), 3, 3 );
  painter.setBrush( QColor( 80, 60, 20 ) );
  painter.drawEllipse( QPointF( 24, 31 ), 3, 3 );
  painter.drawRect( QRectF( 23, 32, 2, 7 ) );
  return pixmap;
}
} // namespace

// The form has no parent: a close deletes it, otherwise its creator must. mGuarded is a QPointer
// and turns null when that window goes, hence the checks before its use.
TfrmAuthUser::TfrmAuthUser( const QString &databasePath, QWidget *guarded )
  : QDialog( nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint )
  , mDatabasePath( databasePath )
  , mGuarded( guarded )
{
  setObjectName( "frmAuthUser" );
  setWindowTitle( "ユーザー認証をしてください" );
  setModal( false );
  setAttribute( Qt::WA_DeleteOnClose );
  // only the main window's close ends the program, in its normal order
  setAttribute( Qt::WA_QuitOnClose, false );

  Label1 = new QLabel( "ユーザー名", this );
  Label1->setObjectName( "Label1" );
  editUsername = new QLineEdit( this );
  editUsername->setObjectName( "editUsername" );
  Label1->setBuddy( editUsername );
  Label2 = new QLabel( "パスワード", this );
  Label2->setObjectName( "Label2" );
  maskeditPassword = new QLineEdit( this );
  maskeditPassword->setObjectName( "maskeditPassword" );
  maskeditPassword->setEchoMode( QLineEdit::Password );
  maskeditPassword->setStyleSheet( "lineedit-password-character: 42;" ); // "*"
  Label2->setBuddy( maskeditPassword );
  bbtnOK = new QPushButton( "OK", this );
  bbtnOK->setObjectName( "bbtnOK" );
  bbtnOK->setDefault( true );
  bbtnCloseMain = new QPushButton( "終了する", this );
  bbtnCloseMain->setObjectName( "bbtnCloseMain" );
  // A push button in a dialog reacts to Enter while it has the focus; with this off, Enter goes to
  // OK instead of ending the program.
  bbtnCloseMain->setAutoDefault( false );
  Image1 = new QLabel( this );
  Image1->setObjectName( "Image1" );
  Image1->setPixmap( PadlockPicture() );
  Image1->setAlignment( Qt::AlignCenter );
  StatusBar1 = new QStatusBar( this );
  StatusBar1->setObjectName( "StatusBar1" );
  StatusBar1->setSizeGripEnabled( false );
  StatusBar1->setStyleSheet( "QStatusBar { border-top: 1px solid palette(mid); }" );

  auto *fields = new QGridLayout;
  fields->setHorizontalSpacing( 10 );
  fields->setVerticalSpacing( 8 );
  fields->addWidget( Image1, 0, 0, 2, 1 );
  fields->addWidget( Label1, 0, 1 );
  fields->addWidget( editUsername, 0, 2 );
  fields->addWidget( Label2, 1, 1 );
  fields->addWidget( maskeditPassword, 1, 2 );
  fields->setColumnMinimumWidth( 0, 64 );
  fields->setColumnStretch( 2, 1 );
  auto *buttons = new QHBoxLayout;
  buttons->addStretch( 1 );
  buttons->addWidget( bbtnOK );
  buttons->addWidget( bbtnCloseMain );
  auto *content = new QVBoxLayout;
  content->setContentsMargins( 16, 8, 16, 8 );
  content->setSpacing( 10 );
  content->addStretch( 1 );
  content->addLayout( fields );
  content->addLayout( buttons );
  content->addStretch( 1 );
  auto *outer = new QVBoxLayout( this );
  outer->setContentsMargins( 0, 0, 0, 0 );
  outer->setSpacing( 0 );
  outer->addLayout( content, 1 );
  outer->addWidget( StatusBar1 );
  // The size is fixed before CentredOver reads it below. Over a window of 1264 by 965 at 0, 0 the
  // centre is 632, 482, and half of 474 by 171 is 237, 85, so the form goes to 395, 397.
  setFixedSize( 474, 171 );

  Timer1 = new QTimer( this );
  Timer1->setObjectName( "Timer1" );
  Timer1->setInterval( 3000 );
  connect( Timer1, &QTimer::timeout, this, Guard( [this] { Timer1Timer(); } ) );
  connect( bbtnOK, &QPushButton::clicked, this, Guard( [this] { bbtnOKClick(); } ) );
  connect( bbtnCloseMain, &QPushButton::clicked, this, Guard( [this] { bbtnCloseMainClick(); } ) );
  Timer1->start();

  if ( mGuarded )
    move( CentredOver( mGuarded->frameGeometry(), frameGeometry().size() ) );
}

TfrmAuthUser::~TfrmAuthUser() = default;

void TfrmAuthUser::bbtnOKClick()
{
  QString displayName;
  if ( CheckLogin( mDatabasePath, editUsername->text(), maskeditPassword->text(), displayName ) != 1 )
  {
    // no password is right for a file that is no user database: say what is wrong
    UserDatabaseConnection connection;
    if ( ConnectUserDatabase( connection, mDatabasePath ) != 0 )
    {
      ShowError( this, QStringLiteral( "ユーザーデータベース「%1」を読み込めません。管理者に連絡してください" ).arg( QDir::toNativeSeparators( mDatabasePath ) ) );
      return;
    }
    ShowWarning( this, "ユーザー名またはパスワードが異なっているようです" );
    return;
  }
  // mLoggedIn is set before close(), or FormClose would emit leftWithoutLogin and the main window
  // would close. loggedIn follows the close, when Timer1 has stopped and can no longer hide the
  // window that the receiver shows. The form still exists to emit it, since Qt deletes it later
  // from the event loop.
  mLoggedIn = true;
  Shared().loginName = editUsername->text();
  const QString greeting = LoginGreeting( displayName, mClock() );
  close();
  emit loggedIn( greeting );
}

void TfrmAuthUser::bbtnCloseMainClick()
{
  close();
}

void TfrmAuthUser::Timer1Timer()
{
  if ( mGuarded )
    mGuarded->hide();
  KeepLoginCentered();
}

void TfrmAuthUser::KeepLoginCentered()
{
  if ( mGuarded && LoginNeedsCentering( frameGeometry(), mGuarded->frameGeometry() ) )
    move( CentredOver( mGuarded->frameGeometry(), frameGeometry().size() ) );
}

void TfrmAuthUser::closeEvent( QCloseEvent *event )
{
  event->accept();
  FormClose();
}

void TfrmAuthUser::FormClose()
{
  // the form is released after its close (WA_DeleteOnClose); its timer stops now
  Timer1->stop();
  if ( !mLoggedIn )
    emit leftWithoutLogin();
}

void TfrmAuthUser::reject()
{
  // This does not loop, because closeEvent keeps the event from QDialog::closeEvent, which would
  // call reject again.
  close();
}
