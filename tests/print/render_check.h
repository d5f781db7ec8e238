#pragma once

// Compares a rendered page with a checked-in control image.

#include <QImage>
#include <QString>

//! How far a render may stray from its control image: the share of pixels (0 to 1)
//! whose red, green, blue or alpha differs by more than channelTolerance.
struct RenderTolerance
{
    int channelTolerance = 0;
    double pixelShare = 0;
};

//! Empty when actual matches the control PNG at controlPath within tolerance; else
//! why not. On a mismatch the actual image and a diff (differing pixels red) are
//! written to render_output/ under the working folder. With ORVANTA_UPDATE_CONTROL=1
//! in the environment the control image is rewritten instead.
QString CompareWithControl( const QImage &actual, const QString &controlPath, const RenderTolerance &tolerance );
