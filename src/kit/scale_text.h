#pragma once

#include <QString>

//! The scale text of a scale ratio (1:5000 is 0.0002): "1:%.0f" of 1/scale below 1,
//! "%.0f:1" from 1 up, empty for 0, negative, above 1e30 or so small that 1/scale overflows.
QString FormatScaleText( double scale );

//! The scale ratio of a text "a:b", "a/b" or a single number (a/b, or the number).
//! Raises AppError for a text that is none of these or gives no positive ratio.
double ParseScaleText( const QString &text );
