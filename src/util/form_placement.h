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
