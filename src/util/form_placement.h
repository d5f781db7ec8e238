#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

class QWidget;

//! Where a form of outer size formSize goes inside the outer rectangle mainOuter for
//! the corner "右下", "左下" or "右上", 5 pixels from two edges; nothing for other names.
std::optional<QPoint> CornerPosition( const QRect &mainOuter, const QSize &formSize, const QString &corner );

//! Moves the top-level form to the named corner of mainForm's outer frame (screen
//! pixels); an unknown corner name leaves the form where it is.
void PlaceFormAtCorner( QWidget *form, const QWidget *mainForm, const QString &corner );

//! outer clamped to [minimum, available] in each direction; available wins where the
//! two disagree (a screen smaller than the minimum).
QSize ClampSize( const QSize &outer, const QSize &minimum, const QSize &available );

//! Gives the top-level window this outer size, frame included. A window manager adds
//! its frame only after the window is mapped; until then the frame is not known, so the
//! size is applied once more when the frame first shows (within a few seconds).
void SetOuterSize( QWidget *window, const QSize &outer );
