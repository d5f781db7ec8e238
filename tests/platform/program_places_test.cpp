#include "platform/program_places.h"

#include <gtest/gtest.h>

#include <QDir>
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
  qunsetenv( "XDG_CONFIG_HOME" );
  EXPECT_TRUE( places.besideExecutable );
  EXPECT_EQ( places.settingsFolder, program.path() );
  EXPECT_FALSE( QDir( config.filePath( "orvanta-sync" ) ).exists() );
}
