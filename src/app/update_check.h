#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <thread>

//! 1 when the package's Last-Modified time (seconds since the epoch; nothing when the
//! server gave none) is strictly later than the executable's last-write time, else 0.
int CompareLastModified( std::optional<qint64> lastModified, const QDateTime &executableWritten );

//! The updater, "_Updater" or the Windows name "_Updater.exe", in the first of folders
//! that holds one (beside the executable first); empty text when none does.
QString FindUpdater( const QStringList &folders );

//! Limits of one update check, in milliseconds.
struct UpdateTimeouts
{
    int connectMs = 5000;
    int totalMs = 10000;
};

//! Whether the package at address (HEAD requests following redirects; a 302 the client
//! does not follow is taken up once more) is newer than the file at executablePath:
//! 1 newer, 0 not newer or no date, -100 no answer, an error status or a time-out.
//! Blocks: UpdateCheck runs it off the interface thread.
int IsUpdateAvailable( const QString &address, const QString &executablePath, const UpdateTimeouts &timeouts = {} );

struct UpdateRequestControl;

//! Runs IsUpdateAvailable on a worker thread and reports its result on the thread of
//! the object, so the interface never waits for the network. A new Start, and the
//! object's end, abandon a running request at once.
class UpdateCheck : public QObject
{
    Q_OBJECT
  public:
    explicit UpdateCheck( QObject *parent = nullptr );
    ~UpdateCheck() override;

    void Start( const QString &address, const QString &executablePath, const UpdateTimeouts &timeouts = {} );
    bool IsRunning() const { return mWorker.joinable(); }

  signals:
    //! 1, 0 or -100, once per Start that was not abandoned.
    void Finished( int result );

  private:
    void Stop();

    std::shared_ptr<UpdateRequestControl> mControl;
    std::thread mWorker;
    int mGeneration = 0;
};
