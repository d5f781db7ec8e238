/*
 * Checks the choice of a printer name: index -1 takes the default, or the first name if there is
 * none, and other indexes pick by position.
 */
#include "platform/printers.h"
#include "support/qt_printers.h"
#include "util/error.h"

#include <gtest/gtest.h>

TEST( Printers, ChoosePrinterName )
{
  const QStringList two = { "office", "plotter" };
  struct Case
  {
      QStringList names;
      QString defaultName;
      int index;
      QString expected;
  };
  const Case cases[] = {
    { two, "plotter", -1, "plotter" },
    // printers but none the default: the first, never an empty name (PDF output)
    { two, "", -1, "office" },
    { two, "", 1, "plotter" },
    { {}, "", -1, "" },
    { {}, "", 3, "" },
  };
  for ( const Case &c : cases )
    EXPECT_EQ( ChoosePrinterName( c.names, c.defaultName, c.index ), c.expected ) << c.index;
  // Two names allow -1, 0 and 1; with no names, index 3 gives an empty text instead.
  EXPECT_THROW( ChoosePrinterName( two, "", 2 ), AppError );
  EXPECT_THROW( ChoosePrinterName( two, "", -2 ), AppError );
}
