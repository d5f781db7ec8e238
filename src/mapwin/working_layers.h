#pragma once

#include <functional>
#include <optional>

#include <qgspointxy.h>

#include <QString>

class MapViewer;
class QgsVectorLayer;
struct ScopeOptions;

//! Adds the program's in-memory working layers after the viewer's project layers:
//! the empty overlay layer and the scope layer with its one point, the scope marker,
//! at the view centre, styled from the options dialog's scope options (read now).
//! A size, transparency or colour text that does not convert raises AppError; the
//! overlay layer is then already added and the scope layer is not. A name a project
//! layer already holds gets a suffix ("_Generate_Scope_2"): the working layers are
//! found by a mark of their own, never by name.
void CreateWorkingLayers( MapViewer *viewer, const QString &overlayName, const QString &secondName, const QString &scopeName );

//! The same with the program's three working-layer names, the marker then on the
//! ground of the other window's marker; then tells the callback of
//! OnWorkingLayersCreated.
void CreateWorkingLayers( MapViewer *viewer );

//! Whom CreateWorkingLayers tells of the viewer it filled (one callback; an empty one
//! tells nobody).
void OnWorkingLayersCreated( std::function<void( MapViewer * )> callback );

//! Moves the viewer's scope marker to the map point and shows it; does nothing when
//! the viewer has no scope layer or point.
void MoveScopeMarker( MapViewer *viewer, double x, double y );

//! Where the viewer's scope marker is; nothing without a scope layer or point.
std::optional<QgsPointXY> ScopeMarkerPoint( MapViewer *viewer );

//! Styles a scope layer from the options: colour, size, shape, transparency. Raises
//! AppError when a text does not convert.
void StyleScopeLayer( QgsVectorLayer *layer, const ScopeOptions &options );

//! Restyles both windows' scope markers from the options dialog's options now.
void RestyleScopeMarkers();

//! Hides the viewer's scope marker; does nothing without one.
void HideScopeMarker( MapViewer *viewer );
