#include "search/search_query.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

TEST( SearchQuery, EveryConditionForTextAndNumberFields )
{
  struct Case
  {
      bool isText;
      QString field;
      int condition;
      QString keyword;
      QString query;
  };
  const Case cases[] = {
    { true, "NAME", 0, "abc", "NAME='abc'" },
    { true, "NAME", 1, "abc", "" },
    { true, "NAME", 2, "abc", "" },
    { true, "NAME", 3, "abc", "" },
    { true, "NAME", 4, "abc", "" },
    { true, "NAME", 5, "abc", "NAME Like '%abc%'" },
    { true, "NAME", 6, "abc", "NAME not Like '%abc%'" },
    { true, "NAME", 7, "abc", "NAME Like 'abc%'" },
    { false, "AREA", 0, "100", "AREA=100" },
    { false, "AREA", 1, "100", "AREA>100" },
    { false, "AREA", 2, "100", "AREA>=100" },
    { false, "AREA", 3, "100", "AREA<100" },
    { false, "AREA", 4, "-1.5e3", "AREA<=-1.5e3" },
    { false, "AREA", 5, "100", "" },
    { false, "AREA", 6, "100", "" },
    { false, "AREA", 7, "100", "" },
    { true, "NAME", -1, "abc", "" },
    { false, "AREA", 8, "100", "" },
    // a keyword stays a keyword: quotes doubled, patterns kept
    { true, "NAME", 0, "O'Brien", "NAME='O''Brien'" },
    { true, "NAME", 5, "x' Or 'a'='a", "NAME Like '%x'' Or ''a''=''a%'" },
    { true, "NAME", 7, "10%_", "NAME Like '10%_%'" },
    // against a number field a word is a literal, never query text
    { false, "AREA", 0, "1 Or 1=1", "AREA='1 Or 1=1'" },
    { false, "DAY", 2, "2024-03-02", "DAY>='2024-03-02'" },
    { false, "AREA", 0, "", "AREA=''" },
    { true, "名称", 0, "駅前", "名称='駅前'" },
    // a field name that is not one word is a quoted name
    { true, "land use", 0, "x", "\"land use\"='x'" },
  };
  for ( const Case &c : cases )
    EXPECT_EQ( BuildSearchQuery( c.isText, c.field, c.condition, c.keyword ), c.query ) << c.field.toStdString() << " " << c.condition;
}
