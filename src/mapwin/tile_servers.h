#pragma once

#include <QNetworkReply>
#include <QString>

//! Tile backgrounds (XYZ, WMTS and WMS layers of a project) read their tiles over the
//! network in the drawing threads. A server that does not answer leaves the layer blank
//! at every move of the map; the user is told once per server and run, and the map goes
//! on drawing the other layers. Starting again is harmless.
void WatchTileServers();

//! Whether a failed request means the server is away or failing: no connection, a
//! time-out, a server error. A missing tile (404) is normal at the edge of a tile set, and
//! a draw the map cancels cancels its requests.
bool MeansTileServerAway( QNetworkReply::NetworkError error );

//! "host:port" of a tile address, the name the message gives.
QString TileServerName( const QUrl &url );
