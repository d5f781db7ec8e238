#pragma once

#include <QDateTime>
#include <QPoint>
#include <QRect>
#include <QString>

//! The status-bar text after a successful login: the display name, "様 認証されました:"
//! and the time as year/month/day hours:minutes:seconds (month and day without a
//! leading zero, hours 0 to 23).
QString LoginGreeting( const QString &displayName, const QDateTime &when );

//! True when the centres of the two outer rectangles, each taken as (left + width div 2,
//! top + height div 2), lie 10 pixels or more apart across or down.
bool LoginNeedsCentering( const QRect &login, const QRect &main );

//! The top-left corner that puts the centre of a form of outer size formSize (taken as
//! above) on the centre of owner's outer rectangle.
QPoint CentredOver( const QRect &owner, const QSize &formSize );
