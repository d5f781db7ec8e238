/*
 * Asks a server by HEAD request when a package was last modified and compares that with the
 * executable's file time. UpdateCheck::Start runs the request on a worker thread, which posts its
 * result back to the object's thread, where Finished is emitted. Both threads hold the same
 * UpdateRequestControl: Stop sets its flag, then wakes its multi handle to end the worker's wait.
 * mGeneration is read and changed on the object's thread and tells a current result from an
 * abandoned one.
 */
#include "update_check.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QUrl>
#include <curl/curl.h>
#include <mutex>

//! What the worker and the interface thread share: the multi handle a wake-up reaches,
//! and the flag that abandons the request.
struct UpdateRequestControl
{
    UpdateRequestControl()
      : multi( curl_multi_init() )
    {}
    ~UpdateRequestControl() { curl_multi_cleanup( multi ); }
    // A copy would clean up the same multi handle twice.
    UpdateRequestControl( const UpdateRequestControl & ) = delete;
    UpdateRequestControl &operator=( const UpdateRequestControl & ) = delete;

    CURLM *multi;
    std::atomic_bool cancelled { false };
};

namespace
{
constexpr long kMaxRedirects = 10;
constexpr int kResultFailed = -100;

// The answer of the last response in a chain of redirects.
struct HeadAnswer
{
    // Preset to a failure, so the early returns of Head do not pass for an answer.
    CURLcode code = CURLE_FAILED_INIT;
    long status = 0;
    QByteArray location;
    std::optional<qint64> lastModified;
    QByteArray effectiveUrl;
};

size_t OnHeaderLine( char *buffer, size_t size, size_t count, void *userData )
{
  auto *answer = static_cast<HeadAnswer *>( userData );
  // libcurl does not end the buffer with a null, so its length must be given.
  const QByteArray line = QByteArray( buffer, static_cast<int>( size * count ) ).trimmed();
  // each response of a redirect chain starts with its status line
  if ( line.startsWith( "HTTP/" ) )
  {
    // Otherwise a redirect's date would be taken for the package's: a dated 302 followed by an
    // undated 200 must end with no date.
    answer->location.clear();
    answer->lastModified.reset();
  }
  const int colon = line.indexOf( ':' );
  if ( colon > 0 )
  {
    const QByteArray name = line.left( colon ).trimmed().toLower();
    const QByteArray value = line.mid( colon + 1 ).trimmed();
    if ( name == "location" )
      answer->location = value;
    else if ( name == "last-modified" )
    {
      const time_t date = curl_getdate( value.constData(), nullptr );
      // A date that cannot be parsed leaves lastModified empty, the same as no header.
      if ( date != -1 )
        answer->lastModified = static_cast<qint64>( date );
    }
  }
  // Any other count makes libcurl abort the transfer.
  return size * count;
}

// One HEAD request that follows redirects, run on the control's multi handle so that a
// wake-up from another thread ends the wait at once.
HeadAnswer Head( UpdateRequestControl &control, const QByteArray &url, const UpdateTimeouts &timeouts, long totalMs )
{
  HeadAnswer answer;
  CURL *easy = curl_easy_init();
  if ( !easy )
    return answer;
  bool configured = true;
  // After the first option that fails the rest are skipped and configured stays false, so no
  // request runs with a limit missing.
  const auto set = [&]( CURLoption option, auto value ) { configured = configured && curl_easy_setopt( easy, option, value ) == CURLE_OK; };
  set( CURLOPT_URL, url.constData() );
  set( CURLOPT_NOBODY, 1L );
  set( CURLOPT_FOLLOWLOCATION, 1L );
  set( CURLOPT_MAXREDIRS, kMaxRedirects );
  set( CURLOPT_PROTOCOLS_STR, "http,https" );
  set( CURLOPT_REDIR_PROTOCOLS_STR, "http,https" );
  set( CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>( timeouts.connectMs ) );
  set( CURLOPT_TIMEOUT_MS, totalMs );
  set( CURLOPT_NOSIGNAL, 1L );
  set( CURLOPT_USERAGENT, "orvanta-sync" );
  set( CURLOPT_HEADERFUNCTION, &OnHeaderLine );
  set( CURLOPT_HEADERDATA, static_cast<void *>( &answer ) );
  if ( !configured )
  {
    curl_easy_cleanup( easy );
    return answer;
  }
  // an abandoned request must not wait for a name lookup that hangs
  curl_easy_setopt( easy, CURLOPT_QUICK_EXIT, 1L );

  curl_multi_add_handle( control.multi, easy );
  // Stands when the loop ends before the transfer does; a finished transfer overwrites it below.
  answer.code = CURLE_ABORTED_BY_CALLBACK;
  int running = 1;
  while ( !control.cancelled )
  {
    if ( curl_multi_perform( control.multi, &running ) != CURLM_OK || running == 0 )
      break;
    // Waits up to a second for network activity or a wake-up. A wake-up sent just before this call
    // is not lost: it makes the poll return at once, and the loop then sees the flag.
    curl_multi_poll( control.multi, nullptr, 0, 1000, nullptr );
  }
  int queued = 0;
  while ( CURLMsg *message = curl_multi_info_read( control.multi, &queued ) )
  {
    if ( message->msg == CURLMSG_DONE && message->easy_handle == easy )
      answer.code = message->data.result;
  }
  curl_easy_getinfo( easy, CURLINFO_RESPONSE_CODE, &answer.status );
  // The pointer belongs to the easy handle, so the text is copied before the cleanup.
  const char *effective = nullptr;
  if ( curl_easy_getinfo( easy, CURLINFO_EFFECTIVE_URL, &effective ) == CURLE_OK && effective )
    answer.effectiveUrl = effective;
  // The handle must leave the multi handle before it is cleaned up; the multi handle may serve a
  // second request.
  curl_multi_remove_handle( control.multi, easy );
  curl_easy_cleanup( easy );
  return answer;
}

bool Succeeded( const HeadAnswer &answer )
{
  // CURLE_OK alone is not enough: a 404 is also a completed transfer.
  return answer.code == CURLE_OK && answer.status >= 200 && answer.status < 300;
}

int IsUpdateAvailableWith( UpdateRequestControl &control, const QString &address, const QString &executablePath, const UpdateTimeouts &timeouts )
{
  if ( !control.multi )
    return kResultFailed;
  QElapsedTimer clock;
  clock.start();
  HeadAnswer answer = Head( control, address.toUtf8(), timeouts, timeouts.totalMs );
  // a 302 the client would not follow further (its own limit) is taken up once more,
  // within what is left of the time
  if ( !Succeeded( answer ) && !control.cancelled && answer.status == 302 && !answer.location.isEmpty() )
  {
    // Location may be relative: c.zip, answered for /a/b.zip, becomes /a/c.zip.
    const QUrl next = QUrl::fromEncoded( answer.effectiveUrl ).resolved( QUrl::fromEncoded( answer.location ) );
    // With a total of 10000 ms and 3500 used, the second request gets 6500. libcurl reads 0 as no
    // limit, so nothing is sent unless time is left.
    const long left = timeouts.totalMs - static_cast<long>( clock.elapsed() );
    if ( left > 0 )
      answer = Head( control, next.toEncoded(), timeouts, left );
  }
  if ( control.cancelled || !Succeeded( answer ) )
    return kResultFailed;
  return CompareLastModified( answer.lastModified, QFileInfo( executablePath ).lastModified() );
}

void InitialiseCurlOnce()
{
  static std::once_flag once;
  std::call_once( once, [] { curl_global_init( CURL_GLOBAL_DEFAULT ); } );
}
} // namespace

int CompareLastModified( std::optional<qint64> lastModified, const QDateTime &executableWritten )
{
  // a missing date counts as the earliest possible one
  if ( !lastModified || !executableWritten.isValid() )
    return 0;
  // Seconds become milliseconds: 1000 gives 1000000, newer than a file written at 999999 but not
  // than one written at 1000000.
  return *lastModified * 1000 > executableWritten.toMSecsSinceEpoch() ? 1 : 0;
}

QString FindUpdater( const QStringList &folders )
{
  for ( const QString &folder : folders )
  {
    for ( const char *name : { "_Updater", "_Updater.exe" } )
    {
      const QString path = QDir( folder ).filePath( QString::fromLatin1( name ) );
      // Both names are tried in one folder before the next folder; a directory of that name is
      // passed over.
      if ( QFileInfo( path ).isFile() )
        return path;
    }
  }
  return QString();
}

int IsUpdateAvailable( const QString &address, const QString &executablePath, const UpdateTimeouts &timeouts )
{
  InitialiseCurlOnce();
  UpdateRequestControl control;
  return IsUpdateAvailableWith( control, address, executablePath, timeouts );
}

UpdateCheck::UpdateCheck( QObject *parent )
  : QObject( parent )
{
  InitialiseCurlOnce();
}

UpdateCheck::~UpdateCheck()
{
  Stop();
}

void UpdateCheck::Start( const QString &address, const QString &executablePath, const UpdateTimeouts &timeouts )
{
  // Joins the previous worker first, because assigning to a std::thread that is still joinable
  // ends the program.
  Stop();
  const int generation = ++mGeneration;
  mControl = std::make_shared<UpdateRequestControl>();
  // The worker's own shared pointer keeps the control alive. Capturing this is possible because
  // the destructor joins the worker through Stop.
  mWorker = std::thread( [this, control = mControl, address, executablePath, timeouts, generation] {
    const int result = IsUpdateAvailableWith( *control, address, executablePath, timeouts );
    // delivered on the object's thread; an abandoned run's answer is dropped there
    QMetaObject::invokeMethod(
      this,
      [this, result, generation] {
        // Joining a worker does not withdraw a call it has already queued; this test drops it.
        if ( generation != mGeneration )
          return;
        // Joined before the signal, so a slot sees IsRunning as false and may call Start.
        if ( mWorker.joinable() )
          mWorker.join();
        emit Finished( result );
      },
      Qt::QueuedConnection );
  } );
}

void UpdateCheck::Stop()
{
  ++mGeneration;
  if ( mControl )
  {
    // The flag is set before the wake-up, so that the woken loop finds it.
    mControl->cancelled = true;
    curl_multi_wakeup( mControl->multi );
  }
  if ( mWorker.joinable() )
    mWorker.join();
  mControl.reset();
}
