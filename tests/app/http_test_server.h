#pragma once

// A small HTTP server on the loopback address for the update check's tests: a canned
// answer per path, answers that never come, and a count of the connections made.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QPair>
#include <QTcpServer>
#include <QTcpSocket>

class HttpTestServer : public QTcpServer
{
  public:
    struct Answer
    {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        //! Accept the connection and the request, and never answer.
        bool silent = false;
    };

    HttpTestServer()
    {
      listen( QHostAddress::LocalHost, 0 );
      connect( this, &QTcpServer::newConnection, this, [this] {
        while ( QTcpSocket *socket = nextPendingConnection() )
        {
          ++mConnections;
          connect( socket, &QTcpSocket::readyRead, this, [this, socket] { Serve( socket ); } );
        }
      } );
    }

    void Route( const QByteArray &path, const Answer &answer ) { mAnswers.insert( path, answer ); }
    //! A redirect from path to location.
    void Redirect( const QByteArray &path, const QByteArray &location, int status = 302 ) { Route( path, { status, { { "Location", location } }, false } ); }
    QString Url( const QByteArray &path ) const { return QStringLiteral( "http://127.0.0.1:%1%2" ).arg( serverPort() ).arg( QString::fromLatin1( path ) ); }
    int Connections() const { return mConnections; }
    //! The request lines received, for example "HEAD /newer HTTP/1.1".
    QList<QByteArray> Requests() const { return mRequests; }

    //! An HTTP date (RFC 7231) of a time.
    static QByteArray HttpDate( const QDateTime &time )
    {
      return QLocale::c().toString( time.toUTC(), QStringLiteral( "ddd, dd MMM yyyy hh:mm:ss 'GMT'" ) ).toLatin1();
    }

  private:
    void Serve( QTcpSocket *socket )
    {
      QByteArray &buffer = mBuffers[socket];
      buffer += socket->readAll();
      const int end = buffer.indexOf( "\r\n\r\n" );
      if ( end < 0 )
        return;
      const QByteArray requestLine = buffer.left( buffer.indexOf( "\r\n" ) );
      buffer.clear();
      mRequests << requestLine;
      const QByteArray path = requestLine.split( ' ' ).value( 1 );
      const Answer answer = mAnswers.value( path, Answer { 404, {}, false } );
      if ( answer.silent )
        return;
      QByteArray response = "HTTP/1.1 " + QByteArray::number( answer.status ) + " Test\r\n";
      for ( const auto &header : answer.headers )
        response += header.first + ": " + header.second + "\r\n";
      response += "Content-Length: 0\r\nConnection: close\r\n\r\n";
      socket->write( response );
      socket->disconnectFromHost();
    }

    QHash<QByteArray, Answer> mAnswers;
    QHash<QTcpSocket *, QByteArray> mBuffers;
    QList<QByteArray> mRequests;
    int mConnections = 0;
};
