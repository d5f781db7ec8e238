#pragma once

#include <QString>

//! The print scale as a ratio of paper length to ground length: "1/500" and "1:500"
//! give 0.002, a bare number is the ratio itself ("0.004"). A ratio whose parts are not
//! whole numbers falls back to 1/1000, any other text to 0.001. Raises AppError for a
//! divisor of 0, which no page can be printed at.
double ParsePrintScale( const QString &text );
