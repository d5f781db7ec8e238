/*
 * A non-modal progress dialog reached through the shared Forms().progress pointer. The constructor
 * registers the window there and shows it, ShowProgress and CloseProgress act on whatever window
 * is registered and do nothing to it when there is none, and the destructor clears the entry. Both
 * functions run pending events before they return, so other handlers can run inside the caller's
 * loop.
 */
#include "progress_window.h"

#include "forms.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

TfrmProgress::TfrmProgress( QWidget *owner )
  : QDialog( owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                      Qt::WindowCloseButtonHint )
{
  Forms().progress = this;
  setObjectName( "frmProgress" );
  setWindowTitle( "進捗" );
  setModal( false );
  auto *layout = new QVBoxLayout( this );
  QFont font = this->font();
  font.setPixelSize( 13 );
  labelTitle = new QLabel( "しばらくお待ちください", this );
  labelTitle->setObjectName( "labelTitle" );
  labelTitle->setAlignment( Qt::AlignCenter );
  labelTitle->setFont( font );
  labelTitle->setStyleSheet( "color: red;" );
  labelMessage = new QLabel( "--", this );
  labelMessage->setObjectName( "labelMessage" );
  labelMessage->setAlignment( Qt::AlignCenter );
  labelMessage->setFont( font );
  ProgressBar1 = new QProgressBar( this );
  ProgressBar1->setObjectName( "ProgressBar1" );
  ProgressBar1->setRange( 0, 100 );
  ProgressBar1->setValue( 0 );
  layout->addWidget( labelTitle );
  layout->addWidget( labelMessage );
  layout->addWidget( ProgressBar1 );
  setFixedSize( 474, 92 );
  if ( owner )
    move( owner->frameGeometry().center() - rect().center() );
  show();
}

TfrmProgress::~TfrmProgress()
{
  // If a later window has taken the entry, destroying this one must leave it in place.
  if ( Forms().progress == this )
    Forms().progress = nullptr;
}

void ShowProgress( const QString &title, const QString &message, int position, int maximum )
{
  TfrmProgress *progress = Forms().progress;
  if ( !progress )
    return;
  if ( !title.isEmpty() )
    progress->labelTitle->setText( title );
  if ( !message.isEmpty() )
    progress->labelMessage->setText( message );
  // The maximum goes first because QProgressBar ignores a value outside its range: on the way from
  // 100 to 500, a position of 300 would be dropped.
  progress->ProgressBar1->setMaximum( maximum );
  progress->ProgressBar1->setValue( position );
  // close() only hides a window by default, so one the user closed appears again here.
  progress->show();
  QApplication::processEvents();
}

void CloseProgress()
{
  if ( TfrmProgress *progress = Forms().progress )
    progress->close();
  QApplication::processEvents();
}
