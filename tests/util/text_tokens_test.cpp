/*
 * Pins down how text is cut at a separator, how characters are counted and how runs of spaces
 * shrink. Tokens count from 1, and a number outside the text's tokens gives an empty string.
 */
#include "util/text_tokens.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

TEST( TextTokens, GetToken )
{
  struct Case
  {
      QChar separator;
      QString text;
      int n;
      QString expected;
  };
  // With a colon, a::b has an empty second token; with a space, runs and leading spaces make no
  // tokens.
  const Case cases[] = {
    { ':', "255:0:0", 1, "255" },
    { ':', "255:0:0", 2, "0" },
    { ':', "255:0:0", 3, "0" },
    { ':', "255:0:0", 4, "" },
    { ':', "a::b", 2, "" },
    { ':', "a::b", 3, "b" },
    { ' ', "  a   b ", 1, "a" },
    { ' ', "  a   b ", 2, "b" },
    { ' ', "  a   b ", 3, "" },
    { '/', "1/500", 1, "1" },
    { '/', "1/500", 2, "500" },
    { '/', "1/500", 0, "" },
    { '/', "1/500", -1, "" },
    { ':', " 1 : 2 ", 1, " 1 " }, // tokens are not trimmed
    { ':', "", 1, "" },
    { ':', "yyyy/mm/dd", 1, "yyyy/mm/dd" },
  };
  for ( const Case &c : cases )
    EXPECT_EQ( GetToken( c.separator, c.text, c.n ), c.expected ) << c.text.toStdString() << " n=" << c.n;
}

TEST( TextTokens, CountChar )
{
  EXPECT_EQ( CountChar( "1/500", "/" ), 1 );
  EXPECT_EQ( CountChar( "/5/", "/" ), 2 );
  EXPECT_EQ( CountChar( "", "/" ), 0 );
  EXPECT_EQ( CountChar( "1:500", "/" ), 0 );
  // An empty search string counts as no match.
  EXPECT_EQ( CountChar( "1/500", "" ), 0 );
}

TEST( TextTokens, CollapseSpaces )
{
  EXPECT_EQ( CollapseSpaces( "  a   b  " ), "a b" );
  EXPECT_EQ( CollapseSpaces( "a\tb" ), "a\tb" );
  // Tabs and line ends are trimmed at both ends, but an inner tab stays and only the spaces around
  // it collapse.
  EXPECT_EQ( CollapseSpaces( "\t\n a  \t  b\r\n" ), "a \t b" );
  EXPECT_EQ( CollapseSpaces( "   " ), "" );
  EXPECT_EQ( CollapseSpaces( "日本　語" ), "日本　語" ); // an ideographic space is not code 32
}
