#pragma once

// The check-place list a team shares in a PostgreSQL database with PostGIS. The
// database hands out the numbers; each entry is known by an id its client made, so an
// entry sent again after a lost reply is stored and numbered once. Connections go by
// PostgreSQL service name only: the server, user and password stay in the user's
// service and password files.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

struct pg_conn;
struct pg_result;
class QThread;

//! The name of the system user this program runs as.
QString SystemUserName();

//! One entry of a shared list.
struct SharedCheckEntry
{
    //! Made by the client (QUuid text without braces); names the entry everywhere.
    QString id;
    //! Handed out by the database; 0 while not yet numbered.
    int number = 0;
    QString author;
    QDateTime time;
    //! In window 1's system.
    double x1 = 0;
    double y1 = 0;
    int srid1 = 0;
    //! False when the place lies outside window 2's system.
    bool hasPoint2 = false;
    double x2 = 0;
    double y2 = 0;
    int srid2 = 0;
    //! The project file names of the two windows at the stamp.
    QString project1;
    QString project2;
    QString note;
    bool deleted = false;
};

//! One list of one database through a connection of its own. Synchronous, for a worker
//! thread; one object serves one thread at a time. Failures return false or nothing
//! with the server's words in *error.
class SharedCheckList
{
  public:
    SharedCheckList();
    ~SharedCheckList();
    SharedCheckList( const SharedCheckList & ) = delete;
    SharedCheckList &operator=( const SharedCheckList & ) = delete;

    //! Connects through the PostgreSQL service, creates the tables when missing and the
    //! list when it does not exist yet. A connection that fails counts as lost.
    bool Open( const QString &service, const QString &listName, QString *error );
    void Close();
    bool IsOpen() const { return mConnection != nullptr; }
    const QString &ListName() const { return mListName; }

    //! Creates or brings up to date the tables, functions and triggers; each server
    //! does this once, as later calls find the schema mark.
    bool EnsureSchema( QString *error );

    //! Stores the entry (its number, if any, is ignored) and returns the number the
    //! database gave it. An id already stored returns its first number and uses none,
    //! so an entry may be sent again whenever the reply of a send went missing. An
    //! empty author becomes the system user.
    std::optional<int> Insert( const SharedCheckEntry &entry, QString *error );
    //! Fails for an entry the list does not hold or has removed.
    bool SetNote( const QString &id, const QString &note, QString *error );
    //! Marks the entry removed; the row stays so that clients that were away learn of
    //! it. An entry already removed or never stored is already gone.
    bool Remove( const QString &id, QString *error );
    //! The entries not removed, ordered by number.
    std::optional<QList<SharedCheckEntry>> ReadAll( QString *error );
    //! One entry of the list, removed ones too; fails when the list holds no such id.
    std::optional<SharedCheckEntry> Read( const QString &id, QString *error );

    //! True when the last call failed because the connection to the server is gone;
    //! the next call connects again.
    bool IsConnectionLost() const { return mLost; }

  private:
    struct ResultDeleter
    {
        void operator()( pg_result *result ) const;
    };
    using Result = std::unique_ptr<pg_result, ResultDeleter>;
    using Parameters = std::vector<std::optional<QByteArray>>;

    //! One statement with parameters; null on failure, with *error set.
    Result Exec( const char *sql, const Parameters &parameters, QString *error );
    bool Reachable( QString *error );
    void Failed( const QString &what, QString *error );
    std::optional<QList<SharedCheckEntry>> Select( const char *sql, const Parameters &parameters, QString *error );

    pg_conn *mConnection = nullptr;
    QString mListName;
    QByteArray mListId;
    bool mLost = false;
};

class CheckListListenerWorker;

//! Tells of each change to one list, whoever made it. The listening connection lives in
//! a thread of its own, so connecting never stops the caller; the signals arrive in the
//! thread that created the listener. A lost server is retried after 1 s, then ever
//! twice as long up to 30 s.
class CheckListListener : public QObject
{
    Q_OBJECT

  public:
    CheckListListener( const QString &service, const QString &listName, QObject *parent = nullptr );
    ~CheckListListener() override;

    //! Starts the thread, which connects at once.
    void Start();
    //! Ends the thread and waits for it; at worst as long as a connection attempt runs.
    void Stop();

  signals:
    //! Connected and listening. Changes made while away were not told: read the list
    //! again.
    void Online();
    //! The connection failed or went away; told once until Online again.
    void Offline( const QString &reason );
    //! op is INSERT, UPDATE (a note edit or a removal) or DELETE.
    void Changed( const QString &id, int number, const QString &op );

  private:
    QString mService;
    QString mListName;
    QThread *mThread = nullptr;
    CheckListListenerWorker *mWorker = nullptr;
};
