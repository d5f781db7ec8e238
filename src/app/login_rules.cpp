#include "login_rules.h"

#include <QLocale>
#include <cstdlib>

QString LoginGreeting( const QString &displayName, const QDateTime &when )
{
  // both at once: a display name holding "%2" stays as it is
  return QStringLiteral( "%1様 認証されました:%2" ).arg( displayName, QLocale::c().toString( when, QStringLiteral( "yyyy/M/d hh:mm:ss" ) ) );
}

namespace
{
QPoint Centre( const QRect &rect )
{
  return { rect.left() + rect.width() / 2, rect.top() + rect.height() / 2 };
}
} // namespace

bool LoginNeedsCentering( const QRect &login, const QRect &main )
{
  const QPoint offset = Centre( login ) - Centre( main );
  return std::abs( offset.x() ) >= 10 || std::abs( offset.y() ) >= 10;
}

QPoint CentredOver( const QRect &owner, const QSize &formSize )
{
  // the centre as LoginNeedsCentering takes it, so a centred form is at distance 0
  return Centre( owner ) - QPoint( formSize.width() / 2, formSize.height() / 2 );
}
