/*
 * Pins down how text turns into captions, colours and numbers, mostly as tables of input and
 * expected result, and checks that a deleted options dialog is no longer reachable through
 * Forms(). The parsers report bad input in two ways, and callers depend on which: ParseWholeNumber
 * and ParseFeatureId return an empty optional, while ParseRgbText, StrToFeatureId and StrToFloat
 * throw AppError.
 */
#include "settings/settings_dialog.h"
#include "mapwin/window_titles.h"
#include "support/qt_printers.h"
#include "widgets/forms.h"
#include "util/conversions.h"
#include "util/error.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

TEST( SettingsRules, WindowTitle )
{
  struct Case
  {
      int n;
      bool fileMode;
      QString path;
      QString custom;
      QString caption;
  };
  // In file mode the caption is the file name without its last extension, and the custom text is
  // ignored even when the path is empty. Otherwise the custom text wins, with the numbered name as
  // fallback.
  const Case cases[] = {
    { 1, true, "/home/gis/市街地.ttkproject", "ignored", "市街地" },
    { 2, true, "C:\\GIS\\a.b.ttkgp", "", "C:\\GIS\\a.b" }, // a Windows path is one file name here
    { 1, true, "/data/a.b.ttkgp", "", "a.b" },
    { 1, true, "/data/noextension", "", "noextension" },
    { 2, true, "", "custom", "GISウィンドウ2" },
    { 1, false, "/data/x.ttkgp", "旧測量", "旧測量" },
    { 1, false, "/data/x.ttkgp", "", "GISウィンドウ1" },
  };
  for ( const Case &c : cases )
    EXPECT_EQ( WindowTitle( c.n, c.fileMode, c.path, c.custom ), c.caption ) << c.path.toStdString();
}

TEST( SettingsRules, ParseRgbText )
{
  const RgbColor red = ParseRgbText( "255:0:0" );
  EXPECT_EQ( ( std::vector<int> { red.red, red.green, red.blue } ), ( std::vector<int> { 255, 0, 0 } ) );
  const RgbColor extra = ParseRgbText( "1:2:3:4" );
  EXPECT_EQ( ( std::vector<int> { extra.red, extra.green, extra.blue } ), ( std::vector<int> { 1, 2, 3 } ) );
  const RgbColor large = ParseRgbText( "300:0:0" ); // no range check here
  EXPECT_EQ( large.red, 300 );
  // Too few parts, letters, no text and a blank inside a part all throw, whereas a fourth part is
  // dropped.
  for ( const QString text : { "255:0", "a:b:c", "", "1: 2:3" } )
    EXPECT_THROW( ParseRgbText( text ), AppError ) << text.toStdString();
}

TEST( SettingsRules, WholeNumbers )
{
  struct Case
  {
      QString text;
      std::optional<int> value;
  };
  // Both 0x and $ mark hexadecimal, and eight digits fill all 32 bits, so $FFFFFFFF reads as -1.
  // Blanks, full-width digits and decimal values out of range give no value.
  const Case cases[] = {
    { "0", 0 },   { "-20", -20 }, { "+5", 5 },  { "0x1F", 31 },          { "$1F", 31 },          { "$FFFFFFFF", -1 },
    { "0x", {} }, { "", {} },     { " 1", {} }, { "1.5", {} },          { "１２", {} },         { "99999999999", {} },
  };
  for ( const Case &c : cases )
    EXPECT_EQ( ParseWholeNumber( c.text ), c.value ) << c.text.toStdString();
  // feature ids run to 64 bits, in decimal only
  const std::pair<QString, std::optional<qint64>> ids[] = {
    { "5000000386", 5000000386LL }, { "-3", -3 }, { "9223372036854775807", 9223372036854775807LL },
    { "9223372036854775808", {} },  { "0x1F", {} }, { " 1", {} }, { "", {} },
  };
  for ( const auto &id : ids )
    EXPECT_EQ( ParseFeatureId( id.first ), id.second ) << id.first.toStdString();
  EXPECT_THROW( StrToFeatureId( "abc" ), AppError );
  EXPECT_DOUBLE_EQ( StrToFloat( "1.20" ), 1.2 );
  EXPECT_THROW( StrToFloat( "1,2" ), AppError );
}

TEST( SettingsRules, ADestroyedOptionsDialogLeavesTheRegistry )
{
  QTemporaryDir dir;
  // Deleted by hand, because the test is about what the destructor leaves behind.
  auto *settings = new TfrmSettings( dir.filePath( "orvanta_sync.ini" ) );
  EXPECT_EQ( Forms().settings, settings );
  delete settings;
  EXPECT_EQ( Forms().settings, nullptr ) << "the forms destroyed later must not reach it";
}
