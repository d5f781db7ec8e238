// An installed program's places: settings in the per-user folder, the user database and
// the updater in the system-wide folder, and the about dialog naming both.

#include "app/main_window.h"
#include "app/program.h"
#include "app/user_database.h"
#include "app/version_dialog.h"
#include "support/program_fixture.h"
#include "widgets/forms.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>

// Starts the forms with three separate folders, the system one already holding a user database and
// an updater, and checks what the program picked up from each. The folders themselves are
// inspected after the inner scope has ended, so a save made while the forms are torn down counts
// as well.
TEST( ProgramPlaces, AnInstalledProgramKeepsEachFileInItsOwnFolder )
{
  QTemporaryDir executable;
  QTemporaryDir settings;
  QTemporaryDir system;
  AddUser( QDir( system.path() ).filePath( "auth_user.sqlite" ), "taro", "Taro", "secret" );
  // Opening for writing and closing creates an empty file; for this test it is enough that the
  // updater exists before the forms start.
  QFile updater( QDir( system.path() ).filePath( "_Updater" ) );
  ASSERT_TRUE( updater.open( QIODevice::WriteOnly ) );
  updater.close();

  ProgramPlaces places;
  places.executableFolder = executable.path();
  places.besideExecutable = false;
  places.settingsFolder = settings.path();
  places.systemFolder = system.path();
  const QString settingsFile = QDir( settings.path() ).filePath( "orvanta_sync.ini" );

  // The previous provider is put back only after the forms are gone, so a dialog raised during
  // their teardown still reaches the scripted one.
  auto previous = SetDialogProvider( std::make_unique<ScriptedDialogs>() );
  {
    ProgramForms forms( {}, places );
    WaitUntilDrawn();
    EXPECT_NE( Forms().main->LoginForm(), nullptr ) << "the user database of the system folder asks for a login";
    EXPECT_NE( Forms().main->UpdateChecker(), nullptr ) << "the updater of the system folder starts the update check";
    EXPECT_EQ( forms.SettingsPath(), settingsFile );
    TfrmVersion *about = Forms().version;
    ASSERT_NE( about, nullptr );
    EXPECT_EQ( about->findChild<QLabel *>( "lblSettingsPlace" )->text(), "設定ファイル：" + settingsFile );
    EXPECT_EQ( about->findChild<QLabel *>( "lblSystemPlace" )->text(), "ユーザー・更新ファイルのフォルダ：" + system.path() );
  }
  QApplication::processEvents();
  SetDialogProvider( std::move( previous ) );

  EXPECT_TRUE( QFileInfo( settingsFile ).isFile() ) << "the settings are saved in the per-user folder";
  // QDir::Files lists plain files only, so a subfolder here would go unnoticed.
  EXPECT_EQ( QDir( executable.path() ).entryList( QDir::Files ), QStringList() );
  EXPECT_FALSE( QFileInfo( QDir( system.path() ).filePath( "orvanta_sync.ini" ) ).exists() );
}
