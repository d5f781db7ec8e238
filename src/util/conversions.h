#pragma once

#include <QString>
#include <optional>

//! A whole number in decimal (optional sign), or hexadecimal after "$" or "0x".
//! Nothing for any other text, blanks included.
std::optional<int> ParseWholeNumber( const QString &text );

//! As ParseWholeNumber; raises AppError "'text' は整数として読み取れません" otherwise.
int StrToInt( const QString &text );

//! A feature id: a whole number in decimal (optional sign) of up to 64 bits; nothing
//! for any other text.
std::optional<qint64> ParseFeatureId( const QString &text );

//! As ParseFeatureId; raises AppError "'text' は整数として読み取れません" otherwise.
qint64 StrToFeatureId( const QString &text );

//! A decimal number ("1.20", "-3", "1e3"); raises AppError for any other text.
double StrToFloat( const QString &text );
