// Stored passwords: crypt(3) hashes verified by hashing, anything else as plain text.

#include "app/password_check.h"

#include <gtest/gtest.h>

namespace
{
// reference vectors of sha512-crypt and bcrypt; the yescrypt one made by libxcrypt
constexpr const char *kSha512 = "$6$saltstring$svn8UoSVapNtMuq1ukKS4tPQd8iKwSMHWjl/O817G3uBnIFNjnQJuesI68u4OTLiBFdcbYEdFCoEOfaS35inz1";
constexpr const char *kBcrypt2a = "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";
constexpr const char *kBcrypt2b = "$2b$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";
constexpr const char *kYescrypt = "$y$j9T$F5Jx5fExrKuPp53xLKQ..1$mPOKuIJ2MbssXRZyWqyinvAUdRxblIA5ys/eA4P4qSD";
constexpr const char *kYescryptPassword = "パス word'; DROP TABLE T_user; --";
} // namespace

TEST( PasswordCheck, StoredValuesAgainstTypedPasswords )
{
  struct Case
  {
      const char *stored;
      const char *typed;
      bool matches;
  };
  const Case cases[] = {
    { "secret", "secret", true },
    { "secret", "Secret", false },
    { "secret", "secret ", false },
    { "secret", "secre", false },
    { "", "", true },
    { "", "x", false },
    { "パスワード", "パスワード", true },
    { kSha512, "Hello world!", true },
    { kSha512, "Hello world", false },
    { kBcrypt2a, "U*U", true },
    { kBcrypt2b, "U*U", true },
    { kBcrypt2b, "U*V", false },
    { kYescrypt, kYescryptPassword, true },
    { kYescrypt, "パス word", false },
    // a hash typed in as the password is not the password
    { kYescrypt, kYescrypt, false },
    // a damaged hash matches nothing, not even its own text
    { "$6$", "$6$", false },
    { "$y$broken", "$y$broken", false },
    // other "$" texts are plain passwords
    { "$1$abc", "$1$abc", true },
  };
  for ( const Case &c : cases )
    EXPECT_EQ( PasswordMatches( QByteArray( c.stored ), QByteArray( c.typed ) ), c.matches ) << c.stored << " / " << c.typed;
}

TEST( PasswordCheck, NewHashesAreYescryptWithAFreshSalt )
{
  const QByteArray first = HashPassword( "correct horse" );
  const QByteArray second = HashPassword( "correct horse" );
  EXPECT_TRUE( first.startsWith( "$y$" ) ) << first.constData();
  EXPECT_NE( first, second );
  EXPECT_TRUE( PasswordMatches( first, "correct horse" ) );
  EXPECT_TRUE( PasswordMatches( second, "correct horse" ) );
  EXPECT_FALSE( PasswordMatches( first, "correct horse battery" ) );
}
