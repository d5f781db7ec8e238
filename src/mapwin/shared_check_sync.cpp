/*
 * Carries changes to a shared check-place list and brings the list back without blocking the
 * calling thread. Send queues one job per call on a worker object living in a second thread; the
 * job applies the changes, reads the list and posts a read or failed signal back. A separate
 * listener reports changes by others, which come out as changed and call for no read by
 * themselves.
 */
#include "shared_check_sync.h"

#include <QPointer>
#include <QThread>

namespace
{
// Its list is used only by the jobs of Send, which run one at a time in the worker's thread, so it
// needs no lock.
class SyncWorker : public QObject
{
  public:
    SharedCheckList list;
};

} // namespace

SharedCheckSync::SharedCheckSync( const QString &service, const QString &listName, QObject *parent )
    : QObject( parent ), mService( service ), mListName( listName ), mThread( new QThread( this ) ), mWorker( new SyncWorker ),
      mListener( new CheckListListener( service, listName, this ) )
{
  mThread->setObjectName( QStringLiteral( "shared check list" ) );
  mWorker->moveToThread( mThread );
  // The worker belongs to the other thread, so it is deleted by way of that thread's end and not
  // by this object.
  connect( mThread, &QThread::finished, mWorker, &QObject::deleteLater );
  connect( mListener, &CheckListListener::Online, this, &SharedCheckSync::changed );
  connect( mListener, &CheckListListener::Changed, this, [this] { emit changed(); } );
  connect( mListener, &CheckListListener::Offline, this, &SharedCheckSync::offline );
  mThread->start();
}

SharedCheckSync::~SharedCheckSync()
{
  mListener->Stop();
  mThread->quit();
  // a call held up by a server gone silent must not hold the windows: the thread ends
  // on its own and then goes
  if ( !mThread->wait( 1000 ) )
  {
    // Still a child, the running thread would be destroyed with this object, which Qt treats as a
    // fatal error.
    mThread->setParent( nullptr );
    connect( mThread, &QThread::finished, mThread, &QObject::deleteLater );
  }
}

void SharedCheckSync::Start()
{
  mListener->Start();
}

void SharedCheckSync::Send( const QList<SharedCheckChange> &changes )
{
  auto *worker = static_cast<SyncWorker *>( mWorker );
  QPointer<SharedCheckSync> self( this );
  const QString service = mService;
  const QString listName = mListName;
  QMetaObject::invokeMethod(
      worker,
      [worker, self, service, listName, changes]
      {
        SharedCheckList &list = worker->list;
        // Grows only after a change is done. If the third of changes a, b, c fails, failed carries
        // a and b, and c is not tried again here.
        QStringList sent;
        QString error;
        const auto answer = [self]( auto signal )
        {
          QMetaObject::invokeMethod(
              self.data(),
              [self, signal]
              {
                if ( self )
                  signal( self.data() );
              },
              Qt::QueuedConnection );
        };
        const auto fail = [&] { answer( [error, sent]( SharedCheckSync *sync ) { emit sync->failed( error, sent ); } ); };
        // a call after a lost connection connects again by itself; only a link that
        // never came up opens anew
        if ( !list.IsOpen() && !list.Open( service, listName, &error ) )
          return fail();
        for ( const SharedCheckChange &change : changes )
        {
          bool done = false;
          switch ( change.kind )
          {
          case SharedCheckChange::Kind::Insert:
            done = list.Insert( change.entry, &error ).has_value();
            break;
          case SharedCheckChange::Kind::Note:
            // an entry someone removed meanwhile takes no note: the change is over
            done = list.SetNote( change.entry.id, change.entry.note, &error ) || !list.IsConnectionLost();
            break;
          case SharedCheckChange::Kind::Remove:
            done = list.Remove( change.entry.id, &error );
            break;
          }
          if ( !done )
            return fail();
          sent << change.entry.id;
        }
        // Reached with an empty change list too, so Send with no changes is a plain read. If the
        // read fails, sent already holds the id of every change.
        const std::optional<QList<SharedCheckEntry>> entries = list.ReadAll( &error );
        if ( !entries )
          return fail();
        answer( [entries = *entries, sent]( SharedCheckSync *sync ) { emit sync->read( entries, sent ); } );
      },
      Qt::QueuedConnection );
}
