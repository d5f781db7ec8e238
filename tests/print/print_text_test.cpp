#include "print/print_text.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace
{
// a Wednesday morning
const QDateTime kMorning( QDate( 2022, 6, 29 ), QTime( 9, 5, 3, 7 ) );
// a Sunday afternoon
const QDateTime kAfternoon( QDate( 2022, 1, 2 ), QTime( 15, 4, 0, 123 ) );
const QDateTime kMidnight( QDate( 2022, 1, 2 ), QTime( 0, 30 ) );
} // namespace

TEST( PrintText, PlaceholdersAreExpanded )
{
  PrintTextValues values;
  values.printScale = "1/500";
  values.viewScale = "1:2500";
  values.projectName = "old";
  values.now = kMorning;
  struct Case
  {
      QString text;
      QString expected;
  };
  const Case cases[] = {
    { "@datetime@:yyyy年m月d日", "2022年6月29日" },
    { "Date @DATETIME@", "2022/06/29 9:05:03" }, // no ":": short date and long time, the word goes
    { "@DATETIME@:", "2022/06/29 9:05:03" },
    { "作成 @DateTime@:yyyy/mm/dd:hh", "2022/06/29:09" }, // the pattern is all after the first ":"
    { "@DATETIME@:yyyy/mm/dd hh:nn", "2022/06/29 09:05" },
    { "@PRINTSCALE@", "1/500" },
    { "@printscale@", "1/500" },
    { "縮尺 @PRINTSCALE@", "縮尺 @PRINTSCALE@" }, // only as the whole text
    { " @PRINTSCALE@", " @PRINTSCALE@" },
    { "@VIEWSCALE@", "1:2500" },
    { "@ViewScale@", "1:2500" },
    { "@PROJECTNAME@", "old" },
    { "@projectname@", "old" },
    { "旧測量", "旧測量" },
    { "", "" },
  };
  for ( const Case &c : cases )
    EXPECT_EQ( ExpandPrintText( c.text, values ), c.expected ) << c.text.toStdString();
}

TEST( PrintText, DatePatterns )
{
  struct Case
  {
      QString pattern;
      QDateTime moment;
      QString expected;
  };
  const Case cases[] = {
    { "yyyy/mm/dd", kMorning, "2022/06/29" },
    { "yy/m/d", kMorning, "22/6/29" },
    { "y", kMorning, "22" },
    { "yyy", kMorning, "2022" },
    { "hh:nn:ss", kMorning, "09:05:03" },
    { "h時m分s秒", kMorning, "9時5分3秒" }, // m after h is the minute
    { "hh時mm分", kMorning, "09時05分" },
    { "h d m", kMorning, "9 29 6" }, // after another letter it is the month again
    { "mmm", kMorning, "6月" },
    { "mmmm", kMorning, "6月" },
    { "ddd", kMorning, "水" },
    { "dddd", kAfternoon, "日曜日" },
    { "d", kAfternoon, "2" },
    { "dd", kAfternoon, "02" },
    { "z", kMorning, "7" },
    { "zzz", kMorning, "007" },
    { "zzz", kAfternoon, "123" },
    { "h am/pm", kAfternoon, "3 pm" },
    { "hh AM/PM", kMorning, "09 AM" },
    { "h am/pm", kMidnight, "12 am" },
    { "h", kAfternoon, "15" },
    { "'yyyy'yyyy", kMorning, "yyyy2022" },
    { "\"m\"m", kMorning, "m6" },
    { "'open", kMorning, "open" }, // an unclosed quotation runs to the end
    { "c t", kMorning, "c t" },    // letters that are no element are copied
    { "yyyy年mm月dd日(ddd)", kMorning, "2022年06月29日(水)" },
    { "", kAfternoon, "2022/01/02 15:04:00" },
  };
  for ( const Case &c : cases )
    EXPECT_EQ( FormatDateTime( c.pattern, c.moment ), c.expected ) << c.pattern.toStdString();
}
