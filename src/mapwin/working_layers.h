#pragma once

#include <functional>

#include <QString>

class MapViewer;

//! Adds the program's in-memory working layers after the viewer's project layers:
//! the empty overlay layer and the scope layer with its one point, the scope marker,
//! at the view centre, styled from the options dialog's scope options (read now).
//! A size, transparency or colour text that does not convert raises AppError; the
//! overlay layer is then already added and the scope layer is not. A name a project
//! layer already holds gets a suffix ("_Generate_Scope_2"): the working layers are
//! found by a mark of their own, never by name.
void CreateWorkingLayers( MapViewer *viewer, const QString &overlayName, const QString &secondName, const QString &scopeName );

//! The same with the program's three working-layer names; then tells the callback of
//! OnWorkingLayersCreated.
void CreateWorkingLayers( MapViewer *viewer );

//! Whom CreateWorkingLayers tells of the viewer it filled (one callback; an empty one
//! tells nobody).
void OnWorkingLayersCreated( std::function<void( MapViewer * )> callback );

//! Moves the viewer's scope marker to the map point and shows it; does nothing when
//! the viewer has no scope layer or point.
void MoveScopeMarker( MapViewer *viewer, double x, double y );

//! Hides the viewer's scope marker; does nothing without one.
void HideScopeMarker( MapViewer *viewer );
