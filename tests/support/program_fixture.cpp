/*
 * Runs the program's forms in-process on a temporary folder, with a scripted provider answering
 * the dialogs. The constructor installs that provider, Start builds the forms and waits for
 * drawing to settle, End destroys them, and the destructor puts the previous provider back.
 * WaitUntilDrawn reaches the windows through Forms() and not through a fixture.
 */
#include "program_fixture.h"

#include "widgets/forms.h"
#include "kit/map_viewer.h"
#include "mapwin/check_place_dock.h"
#include "mapwin/map_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

QStringList ScriptedDialogs::Texts() const
{
  QStringList texts;
  for ( const Shown &shown : messages )
    texts << shown.text;
  return texts;
}

ProgramFixture::ProgramFixture()
{
  auto dialogs = std::make_unique<ScriptedDialogs>();
  // Take the raw pointer before the move: ownership passes on with the next line.
  mDialogs = dialogs.get();
  mPrevious = SetDialogProvider( std::move( dialogs ) );
}

ProgramFixture::~ProgramFixture()
{
  // The forms close first, while the scripted provider is still installed to answer them.
  End();
  SetDialogProvider( std::move( mPrevious ) );
}

QString ProgramFixture::SettingsPath() const
{
  return mFolder.filePath( "orvanta_sync.ini" );
}

void ProgramFixture::WriteSettings( const QByteArray &content )
{
  QFile file( SettingsPath() );
  if ( file.open( QIODevice::WriteOnly | QIODevice::Truncate ) )
    file.write( content );
}

void ProgramFixture::Start( const QStringList &arguments )
{
  // A second Start ends the running program before building the next, in the same folder.
  End();
  TfrmCheckPlaces::SetFileFolder( mChecksBesideProjects ? QString() : mFolder.path() );
  mForms = std::make_unique<ProgramForms>( arguments, mFolder.path() );
  WaitUntilDrawn();
}

void ProgramFixture::End()
{
  mForms.reset();
  TfrmCheckPlaces::SetFileFolder( QString() );
  QApplication::processEvents();
}

MapWindow *ProgramFixture::Window( int n ) const
{
  return Forms().Map( n );
}

bool WaitUntilDrawn( int timeoutMs )
{
  QElapsedTimer clock;
  clock.start();
  int quietRounds = 0;
  // a redraw is scheduled on a timer: drawing must stay off for a few rounds
  while ( clock.elapsed() < timeoutMs )
  {
    QApplication::processEvents( QEventLoop::AllEvents, 20 );
    bool drawing = false;
    for ( int n = 1; n <= 2; ++n )
    {
      if ( MapWindow *window = Forms().Map( n ) )
        drawing = drawing || window->Viewer()->IsDrawing();
    }
    // One drawing round resets the count, so success needs five quiet rounds in a row, with four
    // 10 ms sleeps between them.
    quietRounds = drawing ? 0 : quietRounds + 1;
    if ( quietRounds >= 5 )
      return true;
    QThread::msleep( 10 );
  }
  return false;
}

QString DemoPath( const QString &relative )
{
  return QDir( QStringLiteral( ORVANTA_DEMO_DIR ) ).filePath( relative );
}
