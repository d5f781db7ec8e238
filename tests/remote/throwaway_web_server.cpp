/*
 * Runs nginx as a child process of the test, with its config, logs and served files in one
 * temporary folder. Start picks a port on first use, writes the config, launches nginx and polls
 * until a connection succeeds. Only then does mServer take the process, so a non-null mServer
 * stands for a running server in both Start and Stop. Stop ends the process and clears mServer but
 * leaves the port and folder, which is what lets Start run again at the same address.
 */
#include "throwaway_web_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace
{
const QString kNginx = QStringLiteral( "/usr/sbin/nginx" );

// Generous: only a hang should ever reach these.
constexpr int kStartTimeoutMs = 30000;
constexpr int kStopTimeoutMs = 30000;

// Listening on port 0 makes the system choose an unused port. The probe closes on return, which
// frees the port for nginx; 0 means that listening failed.
int FreeLoopbackPort()
{
  QTcpServer probe;
  if ( !probe.listen( QHostAddress::LocalHost, 0 ) )
    return 0;
  return probe.serverPort();
}

bool TakesConnections( int port )
{
  QTcpSocket socket;
  socket.connectToHost( QHostAddress::LocalHost, port );
  return socket.waitForConnected( 200 );
}

//! Ended by the kernel when the test process ends, however it ends.
class ChildOfTest : public QProcess
{
  public:
    // Read when the object is built, in the test process, so the child has a value from before the
    // fork to compare with.
    pid_t parent = ::getpid();

  protected:
    // in the child between fork and exec: system calls only
    void setupChildProcess() override
    {
      ::prctl( PR_SET_PDEATHSIG, SIGTERM );
      // If the parent died before prctl took effect, no signal would ever come. The child then
      // already has another parent, so it ends itself here.
      if ( ::getppid() != parent )
        ::_exit( 125 );
    }
};
} // namespace

ThrowawayWebServer::ThrowawayWebServer()
{
  // nginx started as root serves as root (one process, no workers of another user);
  // the folder is readable all the same, as a served folder usually is
  QFile::setPermissions( mFolder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                             QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther );
  QDir( mFolder.path() ).mkpath( QStringLiteral( "www" ) );
  // nginx creates the last folder of each temp path itself but not its parents, so temp must exist
  // first.
  QDir( mFolder.path() ).mkpath( QStringLiteral( "temp" ) );
}

ThrowawayWebServer::~ThrowawayWebServer()
{
  // Members are destroyed after this body, so nginx has gone before mFolder removes its files.
  Stop();
}

QString ThrowawayWebServer::MissingPrograms()
{
  return QFileInfo( kNginx ).isExecutable() ? QString() : kNginx + QStringLiteral( " (Debian package nginx)" );
}

QString ThrowawayWebServer::Root() const
{
  return mFolder.filePath( QStringLiteral( "www" ) );
}

QString ThrowawayWebServer::Address( const QString &path ) const
{
  // The path is appended after arg(), so percent escapes in it are not taken for place markers.
  // Before the first Start the port is still 0.
  return QStringLiteral( "http://127.0.0.1:%1/" ).arg( mPort ) + path;
}

QString ThrowawayWebServer::AccessLog() const
{
  QFile log( mFolder.filePath( QStringLiteral( "access.log" ) ) );
  return log.open( QIODevice::ReadOnly ) ? QString::fromUtf8( log.readAll() ) : QString();
}

bool ThrowawayWebServer::Start( QString *error )
{
  if ( mServer )
    return true;
  if ( !mFolder.isValid() )
  {
    *error = QStringLiteral( "no temporary folder" );
    return false;
  }
  if ( mPort == 0 )
    mPort = FreeLoopbackPort();
  const QString folder = mFolder.path();
  const QString temp = folder + QStringLiteral( "/temp" );
  // Without daemon and master process, nginx stays the very process QProcess started, so
  // terminate() and the parent-death signal reach it directly. The temp paths replace built-in
  // ones that an ordinary user may not be able to write.
  const QString config = QStringLiteral( "daemon off;\n"
                                         "master_process off;\n"
                                         "pid %1/nginx.pid;\n"
                                         "error_log %1/error.log warn;\n"
                                         "events { worker_connections 256; }\n"
                                         "http {\n"
                                         "  access_log %1/access.log;\n"
                                         "  client_body_temp_path %2/body; proxy_temp_path %2/proxy; fastcgi_temp_path %2/fastcgi;\n"
                                         "  uwsgi_temp_path %2/uwsgi; scgi_temp_path %2/scgi;\n"
                                         "  types { image/tiff tif; image/jpeg jpg; image/png png; text/plain jgw; }\n"
                                         "  default_type application/octet-stream;\n"
                                         "  server { listen 127.0.0.1:%3; root %1/www; }\n"
                                         "}\n" )
                             .arg( folder, temp )
                             .arg( mPort );
  QFile file( folder + QStringLiteral( "/nginx.conf" ) );
  if ( !file.open( QIODevice::WriteOnly | QIODevice::Truncate ) || file.write( config.toUtf8() ) < 0 )
  {
    *error = QStringLiteral( "cannot write %1" ).arg( file.fileName() );
    return false;
  }
  // Closing flushes the buffered text, so nginx reads a complete config.
  file.close();

  auto server = std::make_unique<ChildOfTest>();
  server->setProcessChannelMode( QProcess::MergedChannels );
  // The -e option covers messages from before the config is read, which would otherwise go to the
  // built-in log path.
  server->start( kNginx, { QStringLiteral( "-p" ), folder + QLatin1Char( '/' ), QStringLiteral( "-c" ), file.fileName(), QStringLiteral( "-e" ),
                           folder + QStringLiteral( "/error.log" ) } );
  if ( !server->waitForStarted( kStartTimeoutMs ) )
  {
    *error = kNginx + QStringLiteral( ": " ) + server->errorString();
    return false;
  }
  QElapsedTimer waited;
  waited.start();
  // The wait at the end of the loop paces the polling and also lets QProcess notice an early exit,
  // such as a refused config, without an event loop.
  while ( !TakesConnections( mPort ) )
  {
    if ( server->state() == QProcess::NotRunning || waited.elapsed() > kStartTimeoutMs )
    {
      server->kill();
      server->waitForFinished();
      QFile log( folder + QStringLiteral( "/error.log" ) );
      log.open( QIODevice::ReadOnly );
      *error = QStringLiteral( "nginx did not start: %1 %2" ).arg( QString::fromUtf8( server->readAll() ), QString::fromUtf8( log.readAll() ) );
      return false;
    }
    server->waitForFinished( 50 );
  }
  mServer = std::move( server );
  return true;
}

void ThrowawayWebServer::Stop()
{
  if ( !mServer )
    return;
  mServer->terminate();
  if ( !mServer->waitForFinished( kStopTimeoutMs ) )
  {
    mServer->kill();
    mServer->waitForFinished();
  }
  mServer.reset();
}
