// The login greeting against a fixed clock, and when the login form moves back to the centre.

#include "app/login_rules.h"

#include <gtest/gtest.h>

TEST( LoginRules, Greeting )
{
  struct Case
  {
      QString displayName;
      QDateTime when;
      QString expected;
  };
  const Case cases[] = {
    { "Taro", QDateTime( QDate( 2024, 3, 2 ), QTime( 9, 5, 3 ) ), "Taro様 認証されました:2024/3/2 09:05:03" },
    { "山田 太郎", QDateTime( QDate( 2024, 12, 31 ), QTime( 23, 59, 59 ) ), "山田 太郎様 認証されました:2024/12/31 23:59:59" },
    { "%2 100%", QDateTime( QDate( 2025, 1, 1 ), QTime( 0, 0, 0 ) ), "%2 100%様 認証されました:2025/1/1 00:00:00" },
  };
  for ( const Case &c : cases )
    EXPECT_EQ( LoginGreeting( c.displayName, c.when ), c.expected );
}

TEST( LoginRules, CentringAtTenPixels )
{
  const QRect main( 100, 100, 1280, 1024 );
  const QSize login( 474, 171 );
  const QPoint centred = CentredOver( main, login );
  EXPECT_EQ( centred, QPoint( 503, 527 ) ); // centres (740, 612)
  struct Case
  {
      QPoint shift;
      bool moves;
  };
  const Case cases[] = {
    { { 0, 0 }, false }, { { 9, 9 }, false }, { { -9, -9 }, false }, { { 9, -9 }, false },
    { { 10, 0 }, true }, { { 0, 10 }, true }, { { -10, 0 }, true }, { { 9, -10 }, true }, { { 300, 200 }, true },
  };
  for ( const Case &c : cases )
    EXPECT_EQ( LoginNeedsCentering( QRect( centred + c.shift, login ), main ), c.moves ) << c.shift.x() << "," << c.shift.y();
  // centres are taken with integer halves: 9.5 counts as 9
  EXPECT_FALSE( LoginNeedsCentering( QRect( 0, 0, 19, 19 ), QRect( 0, 0, 37, 37 ) ) ); // centres 9 and 18
  EXPECT_TRUE( LoginNeedsCentering( QRect( 0, 0, 19, 19 ), QRect( 0, 0, 38, 38 ) ) );  // centres 9 and 19
}
