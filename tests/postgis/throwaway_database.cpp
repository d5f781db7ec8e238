/*
 * Runs a private PostgreSQL server with PostGIS out of a temporary folder. The first Start creates
 * the cluster, starts the server on a free loopback port, creates the database and writes the
 * service and password files through which clients find it; a Start after Stop only brings the
 * same cluster back. Helper programs go through Run, which waits for them and returns an Outcome,
 * while the server itself stays a child process held in mServer. DatabaseTest::SetUp calls Start
 * and then UseInThisProcess, which points libpq in the test process at those files. The destructor
 * stops the server and restores the environment.
 */
#include "throwaway_database.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QThread>
#include <QUuid>

#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Debian keeps the server programs of version 15 here, outside the usual PATH, so Bin gives full
// paths. Load finds ogr2ogr through PATH instead.
const QString kBinDir = QStringLiteral( "/usr/lib/postgresql/15/bin/" );
const QString kUser = QStringLiteral( "orvanta" );
const QString kDatabase = QStringLiteral( "survey" );

// Generous: only a hang should ever reach these.
constexpr int kCommandTimeoutMs = 180000;
constexpr int kStartTimeoutMs = 60000;
// Applies to each of the three stages in Stop, so a server that ignores the signals can hold it
// for up to 90 s.
constexpr int kStopTimeoutMs = 30000;

QString Bin( const char *name )
{
  return kBinDir + QLatin1String( name );
}

// Port 0 lets the system choose. The probe closes on return, so the port is only likely to be
// still free; StartServer copes with losing it. A result of 0 means that listening failed.
int FreeLoopbackPort()
{
  QTcpServer probe;
  if ( !probe.listen( QHostAddress::LocalHost, 0 ) )
    return 0;
  return probe.serverPort();
}
} // namespace

//! A process that runs as the server's user when the test runs as root, and that the
//! kernel ends when the test process ends, however it ends.
class ServerUserProcess : public QProcess
{
  public:
    // These fields must be set before start(), since the child reads its copy of them right after
    // the fork.
    bool switchUser = false;
    uid_t uid = 0;
    gid_t gid = 0;
    // Taken in the test process, so that the child can compare it with its actual parent.
    pid_t parent = ::getpid();

  protected:
    // in the child between fork and exec: system calls only
    void setupChildProcess() override
    {
      // The groups go first and the user last: once setuid has given up root, the process may no
      // longer change its groups.
      if ( switchUser && ( ::setgroups( 0, nullptr ) != 0 || ::setgid( gid ) != 0 || ::setuid( uid ) != 0 ) )
        ::_exit( 126 );
      // after the user change, which would clear it again
      ::prctl( PR_SET_PDEATHSIG, SIGQUIT );
      // If the test process died before prctl took effect, no signal would ever come. The child
      // then has another parent and ends itself.
      if ( ::getppid() != parent )
        ::_exit( 125 );
    }
};

namespace
{
// With ok set, text is the program's output; otherwise it is a message that names the program and
// what went wrong.
struct Outcome
{
    bool ok = false;
    QString text;
};

// Blocks until the program ends. The uid and gid count only with switchUser set.
Outcome Run( const QString &program, const QStringList &arguments, const QProcessEnvironment &environment, bool switchUser, uid_t uid, gid_t gid )
{
  ServerUserProcess process;
  process.switchUser = switchUser;
  process.uid = uid;
  process.gid = gid;
  process.setProcessEnvironment( environment );
  // The test's current folder may be closed to the server's user, while the root folder can be
  // entered.
  process.setWorkingDirectory( QDir::rootPath() );
  process.setProcessChannelMode( QProcess::MergedChannels );
  process.start( program, arguments );
  if ( !process.waitForStarted( kCommandTimeoutMs ) )
    return { false, program + QStringLiteral( ": " ) + process.errorString() };
  // After the kill it waits again, so that the process is gone before the QProcess object is
  // destroyed.
  if ( !process.waitForFinished( kCommandTimeoutMs ) )
  {
    process.kill();
    process.waitForFinished();
    return { false, program + QStringLiteral( ": no end in time" ) };
  }
  const QString text = QString::fromUtf8( process.readAll() );
  // Both checks are needed, as the exit code means something only after a normal end.
  const bool ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  return { ok, ok ? text : QStringLiteral( "%1 (exit %2): %3" ).arg( QFileInfo( program ).fileName() ).arg( process.exitCode() ).arg( text ) };
}

bool WriteFile( const QString &path, const QString &text, QFileDevice::Permissions permissions )
{
  QFile file( path );
  if ( !file.open( QIODevice::WriteOnly | QIODevice::Truncate ) || file.write( text.toUtf8() ) < 0 )
    return false;
  file.close();
  return file.setPermissions( permissions );
}
} // namespace

ThrowawayDatabase::ThrowawayDatabase()
  : mPassword( QUuid::createUuid().toString( QUuid::WithoutBraces ) )
{
  // PostgreSQL refuses to run as root, so a test run as root, as in a container, gives initdb and
  // the server to "nobody".
  if ( ::geteuid() == 0 )
  {
    if ( const passwd *user = ::getpwnam( "nobody" ) )
    {
      mAsOtherUser = true;
      mUid = user->pw_uid;
      mGid = user->pw_gid;
    }
  }
}

ThrowawayDatabase::~ThrowawayDatabase()
{
  Stop();
  if ( mEnvironmentSet )
  {
    for ( const auto &saved : qAsConst( mSavedEnvironment ) )
    {
      // Null stands for a variable that was not set before; it is removed again, not left behind
      // as an empty one.
      if ( saved.second.isNull() )
        qunsetenv( saved.first.constData() );
      else
        qputenv( saved.first.constData(), saved.second );
    }
  }
}

// An empty result means that all four are there.
QString ThrowawayDatabase::MissingPrograms()
{
  QStringList missing;
  for ( const char *name : { "initdb", "postgres", "pg_isready", "psql" } )
  {
    if ( !QFileInfo( Bin( name ) ).isExecutable() )
      missing << Bin( name );
  }
  return missing.join( QStringLiteral( ", " ) );
}

// Contains the port, so the name is settled only once Start has chosen one: port 40123 gives
// orvanta_test_40123.
QString ThrowawayDatabase::Service() const
{
  return QStringLiteral( "orvanta_test_%1" ).arg( mPort );
}

QString ThrowawayDatabase::ServiceFile() const
{
  return mFolder.filePath( QStringLiteral( "pg_service.conf" ) );
}

QString ThrowawayDatabase::PasswordFile() const
{
  return mFolder.filePath( QStringLiteral( "pgpass" ) );
}

QString ThrowawayDatabase::Log() const
{
  QFile file( mFolder.filePath( QStringLiteral( "server.log" ) ) );
  return file.open( QIODevice::ReadOnly ) ? QString::fromUtf8( file.readAll() ) : QString();
}

bool ThrowawayDatabase::Start( QString *error )
{
  if ( !mFolder.isValid() )
  {
    *error = QStringLiteral( "no temporary folder: " ) + mFolder.errorString();
    return false;
  }
  // after Stop the same cluster comes back on the same port, as a server restarted
  if ( mPort != 0 && QFileInfo::exists( mFolder.filePath( QStringLiteral( "data/PG_VERSION" ) ) ) )
    return StartServer( error );
  if ( !CreateCluster( error ) || !StartServer( error ) )
    return false;
  // Connects to "postgres", because the database to be created is not there yet; Sql cannot serve
  // here, as it connects to that very database.
  const Outcome created = Run( Bin( "psql" ),
                               { "-X", "-q", "-h", mFolder.filePath( QStringLiteral( "socket" ) ), "-p", QString::number( mPort ), "-U", kUser, "-d",
                                 "postgres", "-c", "CREATE DATABASE " + kDatabase },
                               QProcessEnvironment::systemEnvironment(), false, 0, 0 );
  if ( !created.ok )
  {
    *error = created.text;
    return false;
  }
  if ( !Sql( QStringLiteral( "CREATE EXTENSION postgis" ), error ) )
    return false;

  // what a user writes: the service names the server, the password file holds the password
  const QString service = QStringLiteral( "[%1]\nhost=127.0.0.1\nport=%2\ndbname=%3\nuser=%4\n" ).arg( Service() ).arg( mPort ).arg( kDatabase, kUser );
  const QString password = QStringLiteral( "127.0.0.1:%1:%2:%3:%4\n" ).arg( mPort ).arg( kDatabase, kUser, mPassword );
  // libpq ignores a password file that others may read
  if ( !WriteFile( ServiceFile(), service, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther ) ||
       !WriteFile( PasswordFile(), password, QFile::ReadOwner | QFile::WriteOwner ) )
  {
    *error = QStringLiteral( "cannot write the client files in " ) + mFolder.path();
    return false;
  }
  return true;
}

bool ThrowawayDatabase::CreateCluster( QString *error )
{
  const QString data = mFolder.filePath( QStringLiteral( "data" ) );
  const QString socket = mFolder.filePath( QStringLiteral( "socket" ) );
  const QString passwordFile = mFolder.filePath( QStringLiteral( "initial-password" ) );
  if ( !QDir().mkpath( data ) || !QDir().mkpath( socket ) || !WriteFile( passwordFile, mPassword + '\n', QFile::ReadOwner | QFile::WriteOwner ) )
  {
    *error = QStringLiteral( "cannot prepare " ) + mFolder.path();
    return false;
  }
  if ( mAsOtherUser )
  {
    // the server's user passes through the folder to its own data and socket folders
    // only; the client files stay the test's
    const QByteArray top = QFile::encodeName( mFolder.path() );
    bool ok = ::chmod( top.constData(), 0711 ) == 0;
    for ( const QString &path : { data, socket, passwordFile } )
      ok = ok && ::chown( QFile::encodeName( path ).constData(), mUid, mGid ) == 0;
    if ( !ok )
    {
      *error = QStringLiteral( "cannot hand %1 to the server's user" ).arg( mFolder.path() );
      return false;
    }
  }
  ::chmod( QFile::encodeName( data ).constData(), 0700 );
  ::chmod( QFile::encodeName( socket ).constData(), 0700 );

  // Local trust lets the test's own psql calls in through the socket without a password, while
  // clients over TCP must have the one from the password file. initdb runs as the server's user
  // because postgres accepts only a data folder that its own user owns.
  const Outcome initdb =
      Run( Bin( "initdb" ),
           { "-D", data, "-U", kUser, "-E", "UTF8", "--no-locale", "--no-sync", "--auth-local=trust", "--auth-host=scram-sha-256", "--pwfile=" + passwordFile },
           QProcessEnvironment::systemEnvironment(), mAsOtherUser, mUid, mGid );
  QFile::remove( passwordFile );
  if ( !initdb.ok )
    *error = initdb.text;
  return initdb.ok;
}

bool ThrowawayDatabase::StartServer( QString *error )
{
  const QString socket = mFolder.filePath( QStringLiteral( "socket" ) );
  // another program may take the free port between the probe and the start: try again
  const bool again = mPort != 0;
  for ( int attempt = 0; attempt < 3; ++attempt )
  {
    // A restart keeps its port, since the service and password files already name it; only a first
    // start picks a new one for each attempt.
    if ( !again )
      mPort = FreeLoopbackPort();
    if ( mPort == 0 )
    {
      *error = QStringLiteral( "no free loopback port" );
      return false;
    }
    // in the foreground, not through pg_ctl: a daemon would outlive a crashed test
    mServer = std::make_unique<ServerUserProcess>();
    mServer->switchUser = mAsOtherUser;
    mServer->uid = mUid;
    mServer->gid = mGid;
    mServer->setWorkingDirectory( QDir::rootPath() );
    // into a file: a pipe nobody reads while a query waits would stop the server
    mServer->setStandardOutputFile( mFolder.filePath( QStringLiteral( "server.log" ) ), QIODevice::Append );
    mServer->setStandardErrorFile( mFolder.filePath( QStringLiteral( "server.log" ) ), QIODevice::Append );
    // The death signal follows the thread that calls start, so that thread must live as long as
    // the server. With fsync off the data may not survive a crash of the machine, but it does
    // survive Stop and Start.
    mServer->start( Bin( "postgres" ), { "-D", mFolder.filePath( QStringLiteral( "data" ) ), "-p", QString::number( mPort ), "-c", "listen_addresses=127.0.0.1",
                                         "-c", "unix_socket_directories=" + socket, "-c", "log_statement=all", "-c", "fsync=off" } );
    if ( !mServer->waitForStarted( kCommandTimeoutMs ) )
    {
      *error = QStringLiteral( "postgres: " ) + mServer->errorString();
      return false;
    }
    QElapsedTimer clock;
    clock.start();
    // Ends early if the server exits, so a taken port costs no full timeout.
    while ( mServer->state() != QProcess::NotRunning && clock.elapsed() < kStartTimeoutMs )
    {
      const Outcome ready = Run( Bin( "pg_isready" ), { "-q", "-h", socket, "-p", QString::number( mPort ), "-U", kUser, "-d", "postgres" },
                                 QProcessEnvironment::systemEnvironment(), false, 0, 0 );
      if ( ready.ok )
        return true;
      QThread::msleep( 100 );
    }
    // Still running but not ready is a hang, which another port would not cure. Stop comes before
    // Log so that the last lines are in the file. A server that exited by itself goes on to the
    // next attempt.
    if ( mServer->state() != QProcess::NotRunning )
    {
      Stop();
      *error = QStringLiteral( "the server did not get ready:\n" ) + Log();
      return false;
    }
    mServer.reset();
  }
  *error = QStringLiteral( "the server did not start:\n" ) + Log();
  return false;
}

// Leaves the port and the data folder as they are, which is what lets Start bring the same server
// back. Without a server it does nothing.
void ThrowawayDatabase::Stop()
{
  if ( !mServer )
    return;
  if ( mServer->state() != QProcess::NotRunning )
  {
    // QProcess::terminate would send SIGTERM, on which PostgreSQL waits for its clients to leave,
    // so the signal is sent by hand.
    const pid_t pid = static_cast<pid_t>( mServer->processId() );
    // fast shutdown cuts the connections; immediate, then a kill, only if it stalls
    ::kill( pid, SIGINT );
    if ( !mServer->waitForFinished( kStopTimeoutMs ) )
    {
      ::kill( pid, SIGQUIT );
      if ( !mServer->waitForFinished( kStopTimeoutMs ) )
      {
        mServer->kill();
        mServer->waitForFinished( kStopTimeoutMs );
      }
    }
  }
  mServer.reset();
}

// For child programs; the test process's own environment is not touched.
QProcessEnvironment ThrowawayDatabase::ClientEnvironment() const
{
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert( QStringLiteral( "PGSERVICEFILE" ), ServiceFile() );
  environment.insert( QStringLiteral( "PGPASSFILE" ), PasswordFile() );
  return environment;
}

// Runs as the cluster's superuser over the socket. The error pointer may be null and is written
// only on failure.
bool ThrowawayDatabase::Sql( const QString &sql, QString *error )
{
  const Outcome outcome = Run( Bin( "psql" ),
                               { "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", mFolder.filePath( QStringLiteral( "socket" ) ), "-p", QString::number( mPort ),
                                 "-U", kUser, "-d", kDatabase, "-c", sql },
                               QProcessEnvironment::systemEnvironment(), false, 0, 0 );
  if ( !outcome.ok && error )
    *error = outcome.text;
  return outcome.ok;
}

// Goes through the service over TCP, as a user's program would, so it also needs the password
// file.
bool ThrowawayDatabase::Load( const QStringList &ogr2ogrArguments, QString *error )
{
  const Outcome outcome =
      Run( QStringLiteral( "ogr2ogr" ), QStringList { "-f", "PostgreSQL", "PG:service=" + Service() } + ogr2ogrArguments, ClientEnvironment(), false, 0, 0 );
  if ( !outcome.ok && error )
    *error = outcome.text;
  return outcome.ok;
}

void ThrowawayDatabase::UseInThisProcess()
{
  // Saved on the first call only; a second one would otherwise store this object's own paths as
  // the values to restore.
  if ( !mEnvironmentSet )
  {
    for ( const char *name : { "PGSERVICEFILE", "PGPASSFILE" } )
      mSavedEnvironment.append( { name, qEnvironmentVariableIsSet( name ) ? qgetenv( name ) : QByteArray() } );
    mEnvironmentSet = true;
  }
  qputenv( "PGSERVICEFILE", QFile::encodeName( ServiceFile() ) );
  qputenv( "PGPASSFILE", QFile::encodeName( PasswordFile() ) );
}

void DatabaseTest::SetUp()
{
  // A skip or a failed ASSERT here keeps the test body from running, so the tests can rely on a
  // ready server.
  const QString missing = ThrowawayDatabase::MissingPrograms();
  if ( !missing.isEmpty() )
    GTEST_SKIP() << "PostgreSQL 15 server programs missing (" << missing.toStdString() << "); scripts/setup-debian.sh installs them";
  QString error;
  ASSERT_TRUE( mServer.Start( &error ) ) << error.toStdString();
  mServer.UseInThisProcess();
}
