/*
 * Checks where a program keeps its files: beside the executable if that folder can be written,
 * otherwise in a settings folder of the user's and a system folder under /etc. ChooseProgramPlaces
 * decides from its arguments alone, while ProgramPlacesAtStart looks at the folder and the
 * environment itself. FindSystemFile then searches the resulting folders in order.
 */
#include "platform/program_places.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

TEST( ProgramPlaces, WritableFolderKeepsEverythingBesideTheExecutable )
{
  struct Case
  {
      const char *xdgConfigHome;
      bool writable;
      const char *settingsFolder;
      const char *systemFolder;
  };
  // A trailing slash in the configured path must not change the result, and in a writable folder
  // that path has no effect.
  const Case cases[] = {
      { "/home/taro/.cfg", true, "/opt/orvanta", "/opt/orvanta" },
      { "/home/taro/.cfg", false, "/home/taro/.cfg/orvanta-sync", "/etc/orvanta-sync" },
      { "/home/taro/.cfg/", false, "/home/taro/.cfg/orvanta-sync", "/etc/orvanta-sync" },
      // unset, and relative (which the XDG rules say to ignore): the default under HOME
      { "", false, "/home/taro/.config/orvanta-sync", "/etc/orvanta-sync" },
      { "cfg", false, "/home/taro/.config/orvanta-sync", "/etc/orvanta-sync" },
  };
  for ( const Case &c : cases )
  {
    const ProgramPlaces places = ChooseProgramPlaces( "/opt/orvanta", c.writable, c.xdgConfigHome, "/home/taro" );
    EXPECT_EQ( places.settingsFolder, c.settingsFolder ) << c.xdgConfigHome << " " << c.writable;
    EXPECT_EQ( places.systemFolder, c.systemFolder ) << c.xdgConfigHome << " " << c.writable;
    EXPECT_EQ( places.besideExecutable, c.writable );
    EXPECT_EQ( places.executableFolder, "/opt/orvanta" );
  }
}

TEST( ProgramPlaces, AtStartAWritableFolderIsChosenAndNoSettingsFolderIsMade )
{
  QTemporaryDir program;
  QTemporaryDir config;
  qputenv( "XDG_CONFIG_HOME", config.path().toUtf8() );
  const ProgramPlaces places = ProgramPlacesAtStart( program.path() );
  // The variable belongs to the whole process, so it is removed right after the call and before a
  // check can fail.
  qunsetenv( "XDG_CONFIG_HOME" );
  EXPECT_TRUE( places.besideExecutable );
  EXPECT_EQ( places.settingsFolder, program.path() );
  EXPECT_FALSE( QDir( config.filePath( "orvanta-sync" ) ).exists() );
}

TEST( ProgramPlaces, SystemFilesAreLookedForBesideTheExecutableFirst )
{
  QTemporaryDir beside;
  QTemporaryDir system;
  const ProgramPlaces places = ChooseProgramPlaces( beside.path(), false, "", "/home/taro" );
  EXPECT_EQ( places.SystemFileFolders(), QStringList( { beside.path(), "/etc/orvanta-sync" } ) ) << "also for a folder the user cannot write";
  // Beside knows a single folder, so /etc is not searched.
  EXPECT_EQ( ProgramPlaces::Beside( beside.path() ).SystemFileFolders(), QStringList { beside.path() } );

  const QStringList folders { beside.path(), system.path() };
  const auto touch = []( const QString &path ) {
    QFile file( path );
    ASSERT_TRUE( file.open( QIODevice::WriteOnly ) );
  };
  // No match gives an empty path and not an error.
  EXPECT_EQ( FindSystemFile( folders, { "auth_user.sqlite" } ), QString() );
  touch( QDir( system.path() ).filePath( "auth_user.sqlite" ) );
  // The same search runs again after each new file: the system folder serves until the file also
  // exists beside the executable.
  EXPECT_EQ( FindSystemFile( folders, { "auth_user.sqlite" } ), QDir( system.path() ).filePath( "auth_user.sqlite" ) );
  touch( QDir( beside.path() ).filePath( "auth_user.sqlite" ) );
  EXPECT_EQ( FindSystemFile( folders, { "auth_user.sqlite" } ), QDir( beside.path() ).filePath( "auth_user.sqlite" ) );
  // every name of the first folder before the next folder
  touch( QDir( system.path() ).filePath( "_Updater" ) );
  touch( QDir( beside.path() ).filePath( "_Updater.exe" ) );
  // The folder order outranks the name order, so the second name beside the executable beats the
  // first name in the system folder.
  EXPECT_EQ( FindSystemFile( folders, { "_Updater", "_Updater.exe" } ), QDir( beside.path() ).filePath( "_Updater.exe" ) );
}
