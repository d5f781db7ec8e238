/*
 * Overloads gtest finds by argument type when it prints a value, so a list of a and b shows as
 * [a|b].
 */
#pragma once

// Readable gtest failure messages for Qt value types.
#include <QPoint>
#include <QString>
#include <QStringList>
#include <optional>
#include <ostream>

inline void PrintTo( const QString &text, std::ostream *os ) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo( const QStringList &list, std::ostream *os ) { *os << '[' << list.join( QStringLiteral( "|" ) ).toStdString() << ']'; }
inline void PrintTo( const QPoint &p, std::ostream *os ) { *os << '(' << p.x() << ", " << p.y() << ')'; }
