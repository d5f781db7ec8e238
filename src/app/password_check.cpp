#include "password_check.h"

#include "util/error.h"

#include <QCryptographicHash>
#include <crypt.h>
#include <cstring>
#include <memory>

namespace
{
// Equal-length digests hide both the lengths and the place of the first difference.
bool EqualInConstantTime( const QByteArray &a, const QByteArray &b )
{
  const QByteArray digestA = QCryptographicHash::hash( a, QCryptographicHash::Sha256 );
  const QByteArray digestB = QCryptographicHash::hash( b, QCryptographicHash::Sha256 );
  unsigned char difference = 0;
  for ( int i = 0; i < digestA.size(); ++i )
    difference |= static_cast<unsigned char>( digestA.at( i ) ^ digestB.at( i ) );
  return difference == 0;
}

// crypt_r's result, or nothing when the setting is not a hash it can make; crypt
// signals failure with a text that starts with "*".
QByteArray Crypt( const QByteArray &phrase, const QByteArray &setting )
{
  // crypt_data is tens of kilobytes: not for the stack
  auto data = std::make_unique<crypt_data>();
  const char *result = crypt_r( phrase.constData(), setting.constData(), data.get() );
  const QByteArray hash = result && result[0] != '*' ? QByteArray( result ) : QByteArray();
  explicit_bzero( data.get(), sizeof( crypt_data ) );
  return hash;
}
} // namespace

bool IsPasswordHash( const QByteArray &stored )
{
  for ( const char *prefix : { "$y$", "$2b$", "$2a$", "$2y$", "$6$" } )
  {
    if ( stored.startsWith( prefix ) )
      return true;
  }
  return false;
}

bool PasswordMatches( const QByteArray &stored, const QByteArray &typed )
{
  if ( !IsPasswordHash( stored ) )
    return EqualInConstantTime( stored, typed );
  // crypt reads a C string: a NUL would cut the typed password short
  if ( typed.contains( '\0' ) )
    return false;
  const QByteArray hash = Crypt( typed, stored );
  return !hash.isEmpty() && EqualInConstantTime( hash, stored );
}

QByteArray HashPassword( const QByteArray &password )
{
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // no random bytes given: libxcrypt takes them from the operating system
  if ( password.contains( '\0' ) || !crypt_gensalt_rn( "$y$", 0, nullptr, 0, setting, sizeof( setting ) ) )
    throw AppError( QStringLiteral( "パスワードのハッシュを作成できません" ) );
  const QByteArray hash = Crypt( password, setting );
  if ( hash.isEmpty() )
    throw AppError( QStringLiteral( "パスワードのハッシュを作成できません" ) );
  return hash;
}
