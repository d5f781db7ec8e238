#pragma once

#include <QPoint>
#include <Qt>

class MapViewer;

// The aerial photos of a map window, by clicked sheet or for the sheets in view, with
// the window's photo options read from the options dialog at each call.

//! Shows the photo of the sheet under the pixel, when the view is larger than
//! 1:single-display limit; otherwise, or without a sheet there, a message says why.
//! The main status then reads "表示完了." when the photo shows, else "表示なし: " and
//! the reason.
void ShowPhotoAtPoint( int n, MapViewer *viewer, const QPoint &pixel );

//! request 1: the photos of every sheet meeting the view, the main status reading
//! "表示完了. (N 枚)" or "表示なし: " and the reason (automatic: the display at each
//! new view, which keeps quiet while no sheet layer is set); anything else takes the
//! window's photos of its kind away.
void ShowPhotosForView( int n, MapViewer *viewer, int request, bool automatic = false );

//! The photo part of a mouse down in window n: in the photo click mode, a left click in
//! Select mode clears the selections and shows the sheet's photo.
void PhotoClickMouseDown( int n, MapViewer *viewer, Qt::MouseButton button, const QPoint &pixel );
