/*
 * Shares named lists of check entries between clients through a PostgreSQL database with PostGIS
 * points. SharedCheckList works on one connection: Open connects, sees to the schema and finds the
 * list's id, and later reads and changes go through Exec, which reconnects once when the
 * connection has died. Triggers in the database number new entries and send a notification for
 * every row changed. CheckListListener keeps a second connection in its own thread, where a worker
 * picks out its list's notifications and passes them on as queued signals. These carry only id,
 * number and operation, so the content has to be read separately.
 */
#include "shared_check_list.h"

#include <QCoreApplication>
#include <QEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

namespace
{
// one lowercase channel for every list: NOTIFY folds nothing, LISTEN folds unquoted names
const char kChannel[] = "orvanta_check_places";
// the schema's version, kept as the table's comment by kSchema's last statement: a
// later change raises both
const char kSchemaMark[] = "orvanta check places 1";

// Waits of the listener between attempts to connect, in milliseconds: the first one, and the limit
// that doubling may not pass.
constexpr int kFirstRetryMs = 1000;
constexpr int kLastRetryMs = 30000;

// The whole schema in one transaction. The advisory lock lets clients that start together
// take turns: concurrent CREATE OR REPLACE of one function fails otherwise.
const char kSchema[] = R"SQL(
BEGIN;
SET LOCAL client_min_messages = warning;
SELECT pg_advisory_xact_lock( hashtext( 'orvanta_check_place' ) );
CREATE TABLE IF NOT EXISTS orvanta_check_list (
  list_id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  name text NOT NULL UNIQUE,
  next_no integer NOT NULL DEFAULT 1
);
CREATE TABLE IF NOT EXISTS orvanta_check_place (
  id uuid PRIMARY KEY,
  list_id bigint NOT NULL REFERENCES orvanta_check_list,
  no integer NOT NULL,
  author text NOT NULL,
  stamped_at timestamptz NOT NULL,
  point1 geometry(Point) NOT NULL,
  point2 geometry(Point),
  project1 text NOT NULL DEFAULT '',
  project2 text NOT NULL DEFAULT '',
  note text NOT NULL DEFAULT '',
  deleted boolean NOT NULL DEFAULT false,
  modified_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE ( list_id, no )
);
CREATE OR REPLACE FUNCTION orvanta_check_place_number() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP = 'INSERT' THEN
    -- an entry sent again keeps its first number and uses no other
    IF EXISTS ( SELECT 1 FROM orvanta_check_place WHERE id = NEW.id ) THEN
      RETURN NULL;
    END IF;
    -- the list's row lock makes concurrent inserts take numbers in turn; a rollback
    -- undoes the count as well, so no number is lost
    UPDATE orvanta_check_list SET next_no = next_no + 1 WHERE list_id = NEW.list_id RETURNING next_no - 1 INTO NEW.no;
    IF NOT FOUND THEN
      RAISE EXCEPTION 'no check list %', NEW.list_id USING ERRCODE = 'foreign_key_violation';
    END IF;
  ELSE
    -- what names and dates an entry never changes; other clients know it by its id
    NEW.id := OLD.id;
    NEW.list_id := OLD.list_id;
    NEW.no := OLD.no;
    NEW.author := OLD.author;
    NEW.stamped_at := OLD.stamped_at;
  END IF;
  NEW.modified_at := now();
  RETURN NEW;
END
$$;
CREATE OR REPLACE FUNCTION orvanta_check_place_notify() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  r orvanta_check_place;
BEGIN
  IF TG_OP = 'DELETE' THEN
    r := OLD;
  ELSE
    r := NEW;
  END IF;
  PERFORM pg_notify( 'orvanta_check_places',
                     json_build_object( 'list', ( SELECT name FROM orvanta_check_list WHERE list_id = r.list_id ),
                                        'id', r.id, 'no', r.no, 'op', TG_OP )::text );
  RETURN NULL;
END
$$;
DROP TRIGGER IF EXISTS orvanta_check_place_number ON orvanta_check_place;
CREATE TRIGGER orvanta_check_place_number BEFORE INSERT OR UPDATE ON orvanta_check_place
  FOR EACH ROW EXECUTE FUNCTION orvanta_check_place_number();
DROP TRIGGER IF EXISTS orvanta_check_place_notify ON orvanta_check_place;
CREATE TRIGGER orvanta_check_place_notify AFTER INSERT OR UPDATE OR DELETE ON orvanta_check_place
  FOR EACH ROW EXECUTE FUNCTION orvanta_check_place_notify();
COMMENT ON TABLE orvanta_check_place IS 'orvanta check places 1';
COMMIT;
)SQL";

// EntryOfRow reads these columns by position, 0 for id to 14 for deleted, so both must change
// together. The time travels as whole milliseconds since the epoch, independent of the session's
// time zone and date style.
const char kColumns[] = "id::text, no, author, floor( extract( epoch FROM stamped_at ) * 1000 )::bigint, ST_X( point1 ), ST_Y( point1 ), ST_SRID( point1 ), "
                        "point2 IS NOT NULL, ST_X( point2 ), ST_Y( point2 ), ST_SRID( point2 ), project1, project2, note, deleted";

// Replaces libpq's own processor, which prints notices to stderr.
void IgnoreNotice( void *, const char * ) {}

// libpq ends its messages with a line feed; trimming it lets them stand inside a longer text.
QString Words( const char *message )
{
  return QString::fromUtf8( message ).trimmed();
}

// A connection by service name only, with keepalives: a server that vanishes without a
// word is noticed within half a minute. Notices go to processor, not to stderr.
PGconn *ConnectToService( const QString &service, PQnoticeProcessor processor, void *argument )
{
  // Must stay alive through the connect call, because values holds only a pointer into it.
  const QByteArray name = service.toUtf8();
  const char *const keys[] = { "service",          "connect_timeout",  "keepalives", "keepalives_idle", "keepalives_interval",
                               "keepalives_count", "application_name", nullptr };
  // Matches keys entry by entry, with the null at the same place in both. A silent server is given
  // up after 10 idle seconds and 3 probes 5 seconds apart, 25 seconds in all.
  const char *const values[] = { name.constData(), "5", "1", "10", "5", "3", "orvanta-sync", nullptr };
  // Null means out of memory only. A failed attempt also returns an object, which the caller has
  // to test with PQstatus and release with PQfinish.
  PGconn *connection = PQconnectdbParams( keys, values, 0 );
  if ( connection )
    PQsetNoticeProcessor( connection, processor, argument );
  return connection;
}

QByteArray Number( double value )
{
  // 17 significant digits bring a double back unchanged, and QByteArray::number writes a decimal
  // point in every locale.
  return QByteArray::number( value, 'g', 17 );
}

QByteArray Text( const QString &text )
{
  // a null QByteArray would be sent as SQL NULL
  return text.isEmpty() ? QByteArray( "" ) : text.toUtf8();
}

QString Value( const PGresult *result, int row, int column )
{
  // PQgetvalue gives an empty string for SQL NULL, so a null column reads as empty text.
  return QString::fromUtf8( PQgetvalue( result, row, column ) );
}

SharedCheckEntry EntryOfRow( const PGresult *result, int row )
{
  const auto number = [&]( int column ) { return QByteArray( PQgetvalue( result, row, column ) ).toDouble(); };
  const auto integer = [&]( int column ) { return QByteArray( PQgetvalue( result, row, column ) ).toInt(); };
  // In text format PostgreSQL writes a boolean as "t" or "f".
  const auto flag = [&]( int column ) { return PQgetvalue( result, row, column )[0] == 't'; };
  SharedCheckEntry entry;
  entry.id = Value( result, row, 0 );
  entry.number = integer( 1 );
  entry.author = Value( result, row, 2 );
  entry.time = QDateTime::fromMSecsSinceEpoch( QByteArray( PQgetvalue( result, row, 3 ) ).toLongLong() );
  entry.x1 = number( 4 );
  entry.y1 = number( 5 );
  entry.srid1 = integer( 6 );
  entry.hasPoint2 = flag( 7 );
  // Without a second point columns 8 to 10 are null, and the entry keeps its initial values for
  // them.
  if ( entry.hasPoint2 )
  {
    entry.x2 = number( 8 );
    entry.y2 = number( 9 );
    entry.srid2 = integer( 10 );
  }
  entry.project1 = Value( result, row, 11 );
  entry.project2 = Value( result, row, 12 );
  entry.note = Value( result, row, 13 );
  entry.deleted = flag( 14 );
  return entry;
}
} // namespace

QString SystemUserName()
{
  // getpwuid returns static storage that a later call may overwrite, so the name is copied at
  // once. The environment is asked only when the user has no passwd entry.
  if ( const passwd *user = ::getpwuid( ::geteuid() ) )
    return QString::fromLocal8Bit( user->pw_name );
  return qEnvironmentVariable( "USER" );
}

// Results are allocated by libpq and have to be released by PQclear, not by delete.
void SharedCheckList::ResultDeleter::operator()( pg_result *result ) const
{
  PQclear( result );
}

SharedCheckList::SharedCheckList() = default;

SharedCheckList::~SharedCheckList()
{
  Close();
}

bool SharedCheckList::Open( const QString &service, const QString &listName, QString *error )
{
  // Opening again replaces the connection and list of an earlier Open.
  Close();
  mLost = false;
  // libpq takes an empty service as none and would try its defaults
  if ( service.isEmpty() || listName.isEmpty() )
  {
    *error = service.isEmpty() ? QStringLiteral( "接続サービス名がありません" ) : QStringLiteral( "一覧の名前がありません" );
    return false;
  }
  mConnection = ConnectToService( service, IgnoreNotice, nullptr );
  if ( !mConnection || PQstatus( mConnection ) != CONNECTION_OK )
  {
    *error = mConnection ? Words( PQerrorMessage( mConnection ) ) : QStringLiteral( "libpq: out of memory" );
    // Set by hand, since this failure does not pass through Failed. Close leaves the flag alone,
    // so it still marks a connection failure afterwards.
    mLost = true;
    Close();
    return false;
  }
  mListName = listName;
  // two statements: a single one would not see the row a concurrent client just made
  const Parameters name{ Text( listName ) };
  Result id;
  // The steps run in this order and stop at the first failure: the table must exist before the
  // insert, and the insert returns no id when the name was already there, hence the select.
  if ( !EnsureSchema( error ) || !Exec( "INSERT INTO orvanta_check_list ( name ) VALUES ( $1 ) ON CONFLICT ( name ) DO NOTHING", name, error ) ||
       !( id = Exec( "SELECT list_id FROM orvanta_check_list WHERE name = $1", name, error ) ) )
  {
    Close();
    return false;
  }
  // No row is found when, for instance, the list was deleted between the two statements.
  if ( PQntuples( id.get() ) != 1 )
  {
    *error = QStringLiteral( "一覧「%1」を作れませんでした" ).arg( listName );
    Close();
    return false;
  }
  // Kept as the text the server sent and given back as a parameter, where the statements cast it
  // to bigint.
  mListId = PQgetvalue( id.get(), 0, 0 );
  return true;
}

// May be called repeatedly. With mConnection null, Reachable refuses further statements until the
// next Open.
void SharedCheckList::Close()
{
  if ( mConnection )
    PQfinish( mConnection );
  mConnection = nullptr;
  mListId.clear();
}

bool SharedCheckList::EnsureSchema( QString *error )
{
  // a team member without the right to create tables still uses a schema made for them
  const Result current = Exec( "SELECT coalesce( obj_description( to_regclass( 'orvanta_check_place' ), 'pg_class' ) = $1, false )", { kSchemaMark }, error );
  if ( !current )
    return false;
  // A missing table or comment makes the description null, which coalesce turns into false, so the
  // schema is then created.
  if ( PQgetvalue( current.get(), 0, 0 )[0] == 't' )
    return true;
  // PQexec, because PQexecParams behind Exec accepts only one statement per call. It stops at the
  // first statement that fails and returns the result of the last one run.
  const Result made( PQexec( mConnection, kSchema ) );
  if ( made && PQresultStatus( made.get() ) == PGRES_COMMAND_OK )
    return true;
  Failed( made ? Words( PQresultErrorMessage( made.get() ) ) : Words( PQerrorMessage( mConnection ) ), error );
  // A failure after BEGIN leaves the transaction open and aborted, and the server would refuse
  // every later statement. On a lost connection the server ends the transaction itself.
  if ( !mLost )
    PQclear( PQexec( mConnection, "ROLLBACK" ) );
  return false;
}

// Returns the number the database gave the entry; entry.number is not sent.
std::optional<int> SharedCheckList::Insert( const SharedCheckEntry &entry, QString *error )
{
  // The order is that of $1 to $14 in the statement below. An empty optional goes out as SQL NULL:
  // for the time this makes coalesce take the server's clock, for the second point it stores none.
  const Parameters parameters{
      Text( entry.id ),
      mListId,
      Text( entry.author.isEmpty() ? SystemUserName() : entry.author ),
      entry.time.isValid() ? std::optional<QByteArray>( entry.time.toUTC().toString( Qt::ISODateWithMs ).toUtf8() ) : std::nullopt,
      Number( entry.x1 ),
      Number( entry.y1 ),
      QByteArray::number( entry.srid1 ),
      entry.hasPoint2 ? std::optional<QByteArray>( Number( entry.x2 ) ) : std::nullopt,
      entry.hasPoint2 ? std::optional<QByteArray>( Number( entry.y2 ) ) : std::nullopt,
      QByteArray::number( entry.srid2 ),
      Text( entry.project1 ),
      Text( entry.project2 ),
      Text( entry.note ),
      entry.deleted ? "true" : "false",
  };
  // a point of null coordinates is null, so no second point needs no other statement
  const Result inserted = Exec( "INSERT INTO orvanta_check_place ( id, list_id, author, stamped_at, point1, point2, project1, project2, note, deleted ) "
                                "VALUES ( $1::uuid, $2::bigint, $3, coalesce( $4::timestamptz, now() ), "
                                "ST_SetSRID( ST_MakePoint( $5::float8, $6::float8 ), $7::integer ), "
                                "ST_SetSRID( ST_MakePoint( $8::float8, $9::float8 ), $10::integer ), $11, $12, $13, $14::boolean ) "
                                "ON CONFLICT ( id ) DO NOTHING RETURNING no",
                                parameters, error );
  if ( !inserted )
    return std::nullopt;
  // A returned row means the entry is new. No row means that its id is already stored.
  if ( PQntuples( inserted.get() ) == 1 )
    return QByteArray( PQgetvalue( inserted.get(), 0, 0 ) ).toInt();

  // stored by an earlier send whose reply went missing
  const Result stored = Exec( "SELECT no, list_id = $2::bigint FROM orvanta_check_place WHERE id = $1::uuid", { Text( entry.id ), mListId }, error );
  if ( !stored )
    return std::nullopt;
  // The id may belong to another list, or the row may have been deleted since the insert; neither
  // has a number to return.
  if ( PQntuples( stored.get() ) != 1 || PQgetvalue( stored.get(), 0, 1 )[0] != 't' )
  {
    *error = QStringLiteral( "記入 %1 は別の一覧のものです" ).arg( entry.id );
    return std::nullopt;
  }
  // The number from the first send; the stored row is not changed by sending it again.
  return QByteArray( PQgetvalue( stored.get(), 0, 0 ) ).toInt();
}

bool SharedCheckList::SetNote( const QString &id, const QString &note, QString *error )
{
  const Result updated = Exec( "UPDATE orvanta_check_place SET note = $3 WHERE id = $1::uuid AND list_id = $2::bigint AND NOT deleted",
                               { Text( id ), mListId, Text( note ) }, error );
  if ( !updated )
    return false;
  // PQcmdTuples gives the count of updated rows as text. It is "0" for an id that is unknown, in
  // another list or marked deleted, which is no SQL error and so needs its own message.
  if ( QByteArray( PQcmdTuples( updated.get() ) ) != "1" )
  {
    *error = QStringLiteral( "一覧「%1」に記入 %2 はありません" ).arg( mListName, id );
    return false;
  }
  return true;
}

// Marks the row instead of deleting it, so its number stays taken. An unknown or already removed
// id updates no row and still counts as success.
bool SharedCheckList::Remove( const QString &id, QString *error )
{
  // only a change is told to the other clients
  return Exec( "UPDATE orvanta_check_place SET deleted = true WHERE id = $1::uuid AND list_id = $2::bigint AND NOT deleted", { Text( id ), mListId }, error ) !=
         nullptr;
}

std::optional<QList<SharedCheckEntry>> SharedCheckList::ReadAll( QString *error )
{
  const QByteArray sql = QByteArray( "SELECT " ) + kColumns + " FROM orvanta_check_place WHERE list_id = $1::bigint AND NOT deleted ORDER BY no";
  return Select( sql.constData(), { mListId }, error );
}

// Finds removed entries too, unlike ReadAll, with deleted set, so a client told of a change can
// see that it was a removal.
std::optional<SharedCheckEntry> SharedCheckList::Read( const QString &id, QString *error )
{
  const QByteArray sql = QByteArray( "SELECT " ) + kColumns + " FROM orvanta_check_place WHERE list_id = $1::bigint AND id = $2::uuid";
  const auto entries = Select( sql.constData(), { mListId, Text( id ) }, error );
  if ( !entries )
    return std::nullopt;
  if ( entries->isEmpty() )
  {
    *error = QStringLiteral( "一覧「%1」に記入 %2 はありません" ).arg( mListName, id );
    return std::nullopt;
  }
  return entries->first();
}

// sql must select kColumns in their order. An empty list means no rows; nothing at all means the
// statement failed.
std::optional<QList<SharedCheckEntry>> SharedCheckList::Select( const char *sql, const Parameters &parameters, QString *error )
{
  const Result rows = Exec( sql, parameters, error );
  if ( !rows )
    return std::nullopt;
  QList<SharedCheckEntry> entries;
  for ( int row = 0; row < PQntuples( rows.get() ); ++row )
    entries << EntryOfRow( rows.get(), row );
  return entries;
}

SharedCheckList::Result SharedCheckList::Exec( const char *sql, const Parameters &parameters, QString *error )
{
  // Holds pointers into parameters, which must therefore outlive the call; a null pointer is sent
  // as SQL NULL.
  std::vector<const char *> values;
  values.reserve( parameters.size() );
  for ( const auto &parameter : parameters )
    values.push_back( parameter ? parameter->constData() : nullptr );
  // A connection that died while idle (a server restarted) is found dead only by the
  // next statement; that one goes once more on a new connection. Every statement here
  // may run twice: entries are known by their ids, and the rest only sets or reads.
  for ( int attempt = 0;; ++attempt )
  {
    if ( !Reachable( error ) )
      return nullptr;
    // Without given types the server infers them from the casts in the statement; the final 0 asks
    // for results as text, which EntryOfRow relies on.
    Result result( PQexecParams( mConnection, sql, static_cast<int>( values.size() ), nullptr, values.data(), nullptr, nullptr, 0 ) );
    const ExecStatusType status = result ? PQresultStatus( result.get() ) : PGRES_FATAL_ERROR;
    if ( status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK )
      return result;
    // Has to come before the test below, as it is what sets mLost.
    Failed( result ? Words( PQresultErrorMessage( result.get() ) ) : Words( PQerrorMessage( mConnection ) ), error );
    // An error in the statement itself returns at once; only a lost connection goes round again,
    // and only once. After a successful second attempt error still holds the words of the first,
    // so callers must go by the result.
    if ( !mLost || attempt > 0 )
      return nullptr;
  }
}

bool SharedCheckList::Reachable( QString *error )
{
  mLost = false;
  if ( !mConnection )
  {
    *error = QStringLiteral( "共有の一覧を開いていません" );
    return false;
  }
  // PQstatus reports the last known state without asking the server, so a connection that died
  // while idle still passes here.
  if ( PQstatus( mConnection ) == CONNECTION_OK )
    return true;
  // the same server, user and options as at Open
  PQreset( mConnection );
  if ( PQstatus( mConnection ) == CONNECTION_OK )
    return true;
  Failed( Words( PQerrorMessage( mConnection ) ), error );
  return false;
}

void SharedCheckList::Failed( const QString &what, QString *error )
{
  // Tells a broken connection from a refused statement by the connection's state, since the
  // message text alone would not.
  mLost = PQstatus( mConnection ) != CONNECTION_OK;
  *error = mLost ? QStringLiteral( "データベースとの接続が切れています: " ) + what : what;
}

//! The listening side in its own thread: one connection, a notifier on its socket and a
//! timer for the next attempt after a failure.
class CheckListListenerWorker : public QObject
{
  public:
    // Runs in the thread that calls Start. The timer is a child, so moveToThread takes it along.
    CheckListListenerWorker( const QString &service, const QString &listName, CheckListListener *listener )
        : mService( service ), mListName( listName ), mListener( listener ), mRetry( new QTimer( this ) )
    {
      mRetry->setSingleShot( true );
      connect( mRetry, &QTimer::timeout, this, [this] { Connect(); } );
    }

    // Runs in the worker's own thread through deleteLater, as stopping the timer and deleting the
    // notifier require.
    ~CheckListListenerWorker() override
    {
      mRetry->stop();
      Disconnect();
    }

    // Called once by Start and then by the timer after each Drop, which has closed the previous
    // connection by that time.
    void Connect()
    {
      // Keeps a notice of the previous connection out of the next failure's reason.
      mNotice.clear();
      if ( mService.isEmpty() )
      {
        Drop( QStringLiteral( "接続サービス名がありません" ) );
        return;
      }
      mConnection = ConnectToService( mService, &CheckListListenerWorker::Notice, this );
      if ( !mConnection || PQstatus( mConnection ) != CONNECTION_OK )
      {
        Drop( mConnection ? Words( PQerrorMessage( mConnection ) ) : QStringLiteral( "libpq: out of memory" ) );
        return;
      }
      // LISTEN belongs to the session, so each new connection has to issue it again.
      PGresult *listen = PQexec( mConnection, QByteArray( "LISTEN " ).append( kChannel ).constData() );
      const bool listening = listen && PQresultStatus( listen ) == PGRES_COMMAND_OK;
      // Copied before PQclear, which frees the message along with the result.
      const QString words = listen ? Words( PQresultErrorMessage( listen ) ) : Words( PQerrorMessage( mConnection ) );
      PQclear( listen );
      if ( !listening )
      {
        Drop( words );
        return;
      }
      mNotifier = new QSocketNotifier( PQsocket( mConnection ), QSocketNotifier::Read, this );
      connect( mNotifier, &QSocketNotifier::activated, this, [this] { Readable(); } );
      // After a success the next failure waits the shortest time again and is told again.
      mDelayMs = kFirstRetryMs;
      mOfflineTold = false;
      // Told before Pass, so Online arrives ahead of the first change. PostgreSQL keeps no
      // notifications for a client that was away, so changes made meanwhile are not announced
      // afterwards.
      Tell( [listener = mListener] { emit listener->Online(); } );
      // what came with the reply to LISTEN waits in libpq, not in the socket
      Pass();
    }

  private:
    // libpq calls this from within its own functions, here in the worker's thread, so mNotice
    // needs no lock. A later notice replaces the earlier one.
    static void Notice( void *argument, const char *message ) { static_cast<CheckListListenerWorker *>( argument )->mNotice = Words( message ); }

    void Readable()
    {
      // Reading the waiting input also quiets the socket; otherwise the notifier would fire again
      // at once.
      if ( !PQconsumeInput( mConnection ) || PQstatus( mConnection ) != CONNECTION_OK )
      {
        // a server shut down says why before it closes the connection
        const QString closed = Words( PQerrorMessage( mConnection ) );
        Drop( mNotice.isEmpty() ? closed : mNotice + '\n' + closed );
        return;
      }
      Pass();
    }

    void Pass()
    {
      // One read can bring several notifications, and the socket does not signal again for those
      // already taken in.
      while ( PGnotify *notification = PQnotifies( mConnection ) )
      {
        // The payload is copied and parsed here, so the notification can be freed before its
        // values are used.
        const QJsonObject change = QJsonDocument::fromJson( QByteArray( notification->extra ) ).object();
        PQfreemem( notification );
        // All lists share the channel; the name in the payload separates them.
        if ( change.value( QLatin1String( "list" ) ).toString() != mListName )
          continue;
        const QString id = change.value( QLatin1String( "id" ) ).toString();
        const int number = change.value( QLatin1String( "no" ) ).toInt();
        const QString op = change.value( QLatin1String( "op" ) ).toString();
        // The values are captured by copy, because the call runs later in another thread. op is
        // the trigger's TG_OP, so a removal through Remove arrives as "UPDATE".
        Tell( [listener = mListener, id, number, op] { emit listener->Changed( id, number, op ); } );
      }
    }

    // The one way into the offline state: closes what is open, tells the listener and sets the
    // timer for the next Connect.
    void Drop( const QString &reason )
    {
      Disconnect();
      // Told once per outage; further failed attempts stay silent until a Connect has succeeded.
      if ( !mOfflineTold )
      {
        mOfflineTold = true;
        Tell( [listener = mListener, reason] { emit listener->Offline( reason ); } );
      }
      mRetry->start( mDelayMs );
      // The waits run 1, 2, 4, 8 and 16 seconds and then stay at 30, as 32 is over the limit.
      mDelayMs = std::min( mDelayMs * 2, kLastRetryMs );
    }

    void Disconnect()
    {
      // before the socket closes
      delete mNotifier;
      mNotifier = nullptr;
      if ( mConnection )
        PQfinish( mConnection );
      mConnection = nullptr;
    }

    // Queues function to the listener's thread, so its signals are emitted there and not in the
    // worker's.
    template <typename Function> void Tell( Function function )
    {
      // the listener outlives this thread: Stop waits for it
      QMetaObject::invokeMethod( mListener, std::move( function ), Qt::QueuedConnection );
    }

    QString mService;
    QString mListName;
    CheckListListener *mListener;
    QTimer *mRetry;
    PGconn *mConnection = nullptr;
    QSocketNotifier *mNotifier = nullptr;
    int mDelayMs = kFirstRetryMs;
    // unknown at first, so the first failure is told
    bool mOfflineTold = false;
    QString mNotice;
};

CheckListListener::CheckListListener( const QString &service, const QString &listName, QObject *parent )
    : QObject( parent ), mService( service ), mListName( listName )
{
}

CheckListListener::~CheckListListener()
{
  // The worker holds a plain pointer to this object, so its thread must end first.
  Stop();
}

void CheckListListener::Start()
{
  // A second Start while running does nothing; after Stop a new thread and worker are made.
  if ( mThread )
    return;
  mThread = new QThread;
  mThread->setObjectName( QStringLiteral( "check list listener" ) );
  // Made without a parent, since moveToThread refuses an object that has one.
  mWorker = new CheckListListenerWorker( mService, mListName, this );
  mWorker->moveToThread( mThread );
  // the connection and its notifier end in the thread that made them
  connect( mThread, &QThread::finished, mWorker, &QObject::deleteLater );
  mThread->start();
  // Queued, so that Connect runs in the new thread once its event loop is up, and the notifier
  // made there belongs to that thread.
  QMetaObject::invokeMethod(
      mWorker, [worker = mWorker] { worker->Connect(); }, Qt::QueuedConnection );
}

void CheckListListener::Stop()
{
  if ( !mThread )
    return;
  // quit takes effect only after the handler now running, so an attempt to connect in progress is
  // waited for and this call can block for seconds.
  mThread->quit();
  mThread->wait();
  delete mThread;
  mThread = nullptr;
  // Only forgotten here: deleteLater has already deleted the worker as the thread finished.
  mWorker = nullptr;
  // nothing is told after Stop
  QCoreApplication::removePostedEvents( this, QEvent::MetaCall );
}
