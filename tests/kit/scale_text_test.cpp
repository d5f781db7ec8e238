/*
 * Checks the conversion of scales between numbers and texts such as 1:2500, in both directions,
 * along with the inputs each side refuses.
 */
#include "kit/scale_text.h"
#include "support/qt_printers.h"
#include "util/error.h"

#include <gtest/gtest.h>

TEST( ScaleText, Formats )
{
  struct Case
  {
      double scale;
      QString text;
  };
  // The larger side is rounded to a whole number: 1 / 0.0004 gives 2500, and 2.25 gives 2:1.
  // Scales that cannot be expressed give an empty text instead of an error.
  const Case cases[] = {
    { 1.0 / 5000, "1:5000" }, { 0.0004, "1:2500" }, { 1, "1:1" }, { 2.25, "2:1" }, { 0, "" }, { -1, "" }, { 1e31, "" },
    // below the smallest normal double 1/scale overflows: "1:inf" would not read back
    { 1e-310, "" }, { 4.9e-324, "" },
  };
  for ( const Case &c : cases )
    EXPECT_EQ( FormatScaleText( c.scale ), c.text ) << c.scale;
}

TEST( ScaleText, ParsesAndRoundTrips )
{
  struct Case
  {
      QString text;
      double scale;
  };
  // A lone number is the scale itself, so "500" means 500:1, not 1:500.
  const Case cases[] = {
    { "1:5000", 0.0002 }, { "1/500", 0.002 }, { " 1 : 2500 ", 0.0004 }, { "0.0002", 0.0002 }, { "2:1", 2 }, { "500", 500 },
  };
  for ( const Case &c : cases )
    EXPECT_DOUBLE_EQ( ParseScaleText( c.text ), c.scale ) << c.text.toStdString();
  for ( const QString text : { "1:100", "1:2500", "1:100000", "3:1" } )
    EXPECT_EQ( FormatScaleText( ParseScaleText( text ) ), text );
}

TEST( ScaleText, RejectsUnreadableTexts )
{
  for ( const QString text : { "", "abc", "1:", ":5", "1:0", "1:2:3", "-1:500", "1/x" } )
    EXPECT_THROW( ParseScaleText( text ), AppError ) << text.toStdString();
}
