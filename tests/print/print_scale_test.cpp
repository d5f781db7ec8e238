#include "print/print_scale.h"

#include "support/qt_printers.h"
#include "util/error.h"

#include <gtest/gtest.h>

TEST( PrintScale, TextsGiveTheirRatio )
{
  struct Case
  {
      QString text;
      double ratio;
  };
  const Case cases[] = {
    { "1/500", 0.002 },
    { "1/1000", 0.001 },
    { "1:2500", 0.0004 },
    { "0.004", 0.004 },
    { "500", 500 }, // a bare number is the ratio itself
    { "", 0.001 },
    { "1/abc", 0.001 },
    { "x:y", 0.001 },
    { "1/", 0.001 },
    { "1/500.5", 0.001 }, // the parts of a ratio are whole numbers
    { "2/1000/7", 0.002 }, // tokens 1 and 2
    { "1:500/2", 0.001 },  // "/" is looked at first: "1:500" is no whole number
    { "$A/$1F4", 0.02 },   // whole numbers may be hexadecimal
    { "-1/500", -0.002 },
    { "0", 0 },
    { "abc", 0.001 },
  };
  for ( const Case &c : cases )
    EXPECT_DOUBLE_EQ( ParsePrintScale( c.text ), c.ratio ) << c.text.toStdString();
}

TEST( PrintScale, ADivisorOfZeroIsAnError )
{
  for ( const QString text : { "1/0", "0/0", "1:0" } )
  {
    try
    {
      ParsePrintScale( text );
      ADD_FAILURE() << text.toStdString() << " gave a ratio";
    }
    catch ( const AppError &error )
    {
      EXPECT_TRUE( error.message().contains( text ) ) << error.message().toStdString();
    }
  }
}
