#pragma once

// The link of this program to one shared check-place list. Every database call runs in
// a thread of its own, so that a slow or lost server never stops the windows; the
// answers arrive as signals in the thread that made the link.

#include "platform/shared_check_list.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QThread;

//! One change made here that the server has to be told of.
struct SharedCheckChange
{
    enum class Kind
    {
      Insert,
      Note,
      Remove,
    };
    Kind kind = Kind::Insert;
    //! Insert: the whole entry; Note: its id and note; Remove: its id.
    SharedCheckEntry entry;
};

class SharedCheckSync : public QObject
{
    Q_OBJECT
  public:
    SharedCheckSync( const QString &service, const QString &listName, QObject *parent = nullptr );
    //! Waits a second at most for a call under way; a longer one ends unheard.
    ~SharedCheckSync() override;

    const QString &Service() const { return mService; }
    const QString &ListName() const { return mListName; }

    //! Starts listening for changes by others.
    void Start();

    //! Sends the changes in order, then reads the whole list. Requests run one after
    //! another in the order they were made.
    void Send( const QList<SharedCheckChange> &changes );

  signals:
    //! The list as the server holds it, after the changes whose ids are in sent.
    void read( const QList<SharedCheckEntry> &entries, const QStringList &sent );
    //! The server could not be reached, or refused a change; the changes whose ids are
    //! in sent reached it all the same.
    void failed( const QString &reason, const QStringList &sent );
    //! Someone changed the list, or the listening connection is back after a loss.
    void changed();
    //! The listening connection is lost; changed() follows when it is back.
    void offline( const QString &reason );

  private:
    QString mService;
    QString mListName;
    QThread *mThread = nullptr;
    //! Lives in mThread and holds the connection.
    QObject *mWorker = nullptr;
    CheckListListener *mListener = nullptr;
};
