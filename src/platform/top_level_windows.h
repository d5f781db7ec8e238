#pragma once

#include <QString>

//! Finds a top-level X11 window whose title is exactly caption and brings it (or the
//! window it is transient for) to the front, restoring it when minimised. Returns
//! false, doing nothing, when there is no X server or no such window.
bool ActivateWindowByCaption( const QString &caption );
