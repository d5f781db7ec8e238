#pragma once

// Photos on a web server: a photo folder may be an http:// or https:// address, the
// photo of a sheet then being <address>/<sheet number>.<suffix>. GDAL reads such a photo
// with range requests (its header, the overview a scale needs, the tiles a view meets)
// and keeps what it read for the session. Whether a photo is there is asked in the
// background, so that a slow or absent server never holds up the map: a display shows
// what is known and is run again when answers come.

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>

//! Whether the photo folder text is a web address (http:// or https://, any case).
bool IsPhotoAddress( const QString &folder );

//! The GDAL path of a file under a photo address: "/vsicurl/" + address + "/" + the
//! name, percent-encoded so that a sheet number cannot leave the address's folder or
//! add a query.
QString RemotePhotoPath( const QString &address, const QString &fileName );

//! What is known of a photo on a server.
enum class RemotePhotoState
{
  Unknown,
  Fetching,
  Present,
  //! The server answered that there is no such file.
  Missing,
  //! The server did not answer (refused, timed out, a server error); asked again after
  //! a while.
  Unreachable,
};

//! The answers about photos on servers, for the whole program (GUI thread only).
class RemotePhotos : public QObject
{
    Q_OBJECT

  public:
    static RemotePhotos &Instance();
    ~RemotePhotos() override;

    //! What is known of the file (a RemotePhotoPath of the address); one not yet asked
    //! for, or unreachable long enough ago, is asked for in the background and reads
    //! Fetching.
    RemotePhotoState Request( const QString &address, const QString &path );
    RemotePhotoState State( const QString &path ) const;
    //! How many files of the address are being asked for.
    int Fetching( const QString &address ) const;
    //! Waits until no question is open and its answer has been taken (tests).
    void WaitForAnswers();
    //! Forgets every answer, also GDAL's cache of the files read (tests).
    void Forget();

    //! How long an unreachable server is left alone before it is asked again.
    static constexpr int kRetryAfterMs = 30000;
    void SetRetryAfter( int ms ) { mRetryAfterMs = ms; }

  signals:
    //! A question about a file under the address was answered.
    void Answered( const QString &address );
    //! The server of the address did not answer; reason is GDAL's words.
    void Unreachable( const QString &address, const QString &reason );

  private:
    RemotePhotos();
    void Take( const QString &address, const QString &path, RemotePhotoState state, const QString &reason );

    struct Entry
    {
        RemotePhotoState state = RemotePhotoState::Unknown;
        QString address;
        QDateTime since;
    };
    QHash<QString, Entry> mEntries;
    //! Addresses whose server last failed to answer, and when.
    QHash<QString, QDateTime> mDownSince;
    int mOpen = 0;
    int mRetryAfterMs = kRetryAfterMs;
    QThreadPool mPool;
};
