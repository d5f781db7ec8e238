#pragma once

// A web server for one test: Debian's nginx in a temporary folder, serving the folder's
// www/ on a free loopback port (range requests included, as for any static file).

#include <QString>
#include <QTemporaryDir>
#include <memory>

class QProcess;

//! The server dies with the process that started it, however that ends. Stopped and
//! started again, it keeps its port, so addresses a program holds stay good.
class ThrowawayWebServer
{
  public:
    ThrowawayWebServer();
    ~ThrowawayWebServer();
    ThrowawayWebServer( const ThrowawayWebServer & ) = delete;
    ThrowawayWebServer &operator=( const ThrowawayWebServer & ) = delete;

    //! Empty when nginx is installed; else what is missing.
    static QString MissingPrograms();

    //! The folder served at the address's root.
    QString Root() const;
    //! Starts the server and waits until it takes connections; false with the reason
    //! in *error.
    bool Start( QString *error );
    //! Stops the server at once and waits until it has gone.
    void Stop();
    int Port() const { return mPort; }
    //! "http://127.0.0.1:<port>/" followed by path.
    QString Address( const QString &path = QString() ) const;
    //! The requests the server has logged so far, one a line.
    QString AccessLog() const;

  private:
    QTemporaryDir mFolder;
    std::unique_ptr<QProcess> mServer;
    int mPort = 0;
};
