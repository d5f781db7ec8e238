/*
 * Listens to the QGIS network manager and warns the user when a tile server fails. Two signals
 * feed it, one for finished replies and one for time-outs; both are narrowed to tile requests and
 * end in Warn, which puts the message off to the event loop of the application's thread.
 */
#include "mapwin/tile_servers.h"

#include "widgets/dialogs.h"
#include "widgets/forms.h"

#include <qgsnetworkaccessmanager.h>
#include <qgsnetworkreply.h>

#include <QCoreApplication>
#include <QSet>
#include <QTimer>
#include <QUrl>

namespace
{
//! Requests of the engine's WMS provider, which also draws XYZ and WMTS tiles.
bool IsTileRequest( const QNetworkRequest &request )
{
  // QGIS stores the name of the class that made a request in this attribute; without it the text
  // is empty and the request is passed over.
  return request.attribute( static_cast<QNetworkRequest::Attribute>( QgsNetworkRequestParameters::AttributeInitiatorClass ) )
      .toString()
      .startsWith( QLatin1String( "QgsWms" ) );
}

void WarnOfTileServer( const QString &server, const QString &reason )
{
  static QSet<QString> told;
  if ( told.contains( server ) )
    return;
  // Noted before the box opens, since other queued warnings for the same server can run while the
  // box waits.
  told.insert( server );
  ShowWarning( Forms().mainFrame,
               QStringLiteral( "背景地図のサーバーに接続できません: %1\n%2" ).arg( server, reason.isEmpty() ? QStringLiteral( "応答がありません" ) : reason ) );
}

// Later, on the event loop: a message box must not open inside the engine's signal.
void Warn( const QUrl &url, const QString &reason )
{
  const QString server = TileServerName( url );
  QTimer::singleShot( 0, QCoreApplication::instance(), [server, reason] { WarnOfTileServer( server, reason ); } );
}
} // namespace

// A time-out (4) or an internal server error (401) gives true; content not found (203) gives
// false.
bool MeansTileServerAway( QNetworkReply::NetworkError error )
{
  if ( error == QNetworkReply::NoError || error == QNetworkReply::OperationCanceledError )
    return false;
  const int code = static_cast<int>( error );
  // 1-99 the connection, 101-199 a proxy, 401-499 the server's own failure
  return code < 200 || ( code >= 400 && code < 500 );
}

QString TileServerName( const QUrl &url )
{
  // QUrl gives -1 when the address names no port, and then the host stands alone.
  return url.port() > 0 ? QStringLiteral( "%1:%2" ).arg( url.host() ).arg( url.port() ) : url.host();
}

void WatchTileServers()
{
  static bool watching = false;
  if ( watching )
    return;
  watching = true;
  // the main thread's manager is told of the requests of every thread
  QgsNetworkAccessManager *manager = QgsNetworkAccessManager::instance();
  QObject::connect( manager, qOverload<QgsNetworkReplyContent>( &QgsNetworkAccessManager::finished ), manager,
                    []( const QgsNetworkReplyContent &reply )
                    {
                      if ( MeansTileServerAway( reply.error() ) && IsTileRequest( reply.request() ) )
                        Warn( reply.request().url(), reply.errorString() );
                    } );
  // Needed beside the handler above: a request aborted for time finishes as cancelled, which
  // MeansTileServerAway turns down.
  QObject::connect( manager, qOverload<QgsNetworkRequestParameters>( &QgsNetworkAccessManager::requestTimedOut ), manager,
                    []( const QgsNetworkRequestParameters &request )
                    {
                      if ( request.initiatorClassName().startsWith( QLatin1String( "QgsWms" ) ) )
                        Warn( request.request().url(), QString() );
                    } );
}
