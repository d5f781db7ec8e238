#pragma once

// A PostgreSQL server with PostGIS for one test: its own cluster in a temporary folder,
// a free loopback port, its socket in that folder and every statement in its log.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <utility>

class ServerUserProcess;

//! Run as root, the server runs as "nobody" (initdb refuses root). The server dies with
//! the process that started it, also when that process crashes or is killed, so no test
//! leaves one behind.
class ThrowawayDatabase
{
  public:
    ThrowawayDatabase();
    ~ThrowawayDatabase();
    ThrowawayDatabase( const ThrowawayDatabase & ) = delete;
    ThrowawayDatabase &operator=( const ThrowawayDatabase & ) = delete;

    //! Empty when the PostgreSQL 15 server programs are installed; else what is missing.
    static QString MissingPrograms();

    //! Creates the cluster, starts the server, creates the database with PostGIS and
    //! writes a service file and a password file for clients. After Stop, starts the
    //! same cluster again on the same port. False with the reason in *error.
    bool Start( QString *error );
    //! Fast shutdown: open connections are cut; waits until the server has gone.
    void Stop();

    //! The service clients connect with; one per server, as QGIS pools connections by
    //! their connection text.
    QString Service() const;
    QString ServiceFile() const;
    QString PasswordFile() const;
    //! The database user's password, which only the password file holds.
    QString Password() const { return mPassword; }
    int Port() const { return mPort; }
    QString Folder() const { return mFolder.path(); }
    //! What the server has logged so far.
    QString Log() const;

    //! Runs SQL in the database over the socket; false with psql's words in *error.
    bool Sql( const QString &sql, QString *error );
    //! Copies a data source into the database with ogr2ogr, as a client through the
    //! service; false with ogr2ogr's words in *error.
    bool Load( const QStringList &ogr2ogrArguments, QString *error );

    //! Points libpq in this process at the service and password files until the end.
    void UseInThisProcess();

  private:
    bool CreateCluster( QString *error );
    bool StartServer( QString *error );
    QProcessEnvironment ClientEnvironment() const;

    QTemporaryDir mFolder;
    std::unique_ptr<ServerUserProcess> mServer;
    QString mPassword;
    int mPort = 0;
    bool mAsOtherUser = false;
    unsigned mUid = 0;
    unsigned mGid = 0;
    QList<std::pair<QByteArray, QByteArray>> mSavedEnvironment;
    bool mEnvironmentSet = false;
};

//! A test with a throwaway server of its own, started before each test and used by this
//! process's libpq; skipped where the server programs are not installed.
class DatabaseTest : public testing::Test
{
  protected:
    void SetUp() override;

    ThrowawayDatabase mServer;
};
