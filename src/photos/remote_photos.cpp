#include "remote_photos.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_vsi.h>
#include <cpl_vsi_error.h>
#include <gdal.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QUrl>

namespace
{
struct Answer
{
    RemotePhotoState state = RemotePhotoState::Present;
    QString reason;
};

// What a server's refusal says of the file: a 4xx (but a time-out or too many
// requests) means the file is not there for us; anything else that the server is not
// serving now.
RemotePhotoState StateOfFailure( const QString &message )
{
  static const QRegularExpression httpCode( QStringLiteral( "HTTP response code: (\\d+)" ) );
  const QRegularExpressionMatch match = httpCode.match( message );
  if ( !match.hasMatch() )
    return message.trimmed().isEmpty() ? RemotePhotoState::Missing : RemotePhotoState::Unreachable;
  const int code = match.captured( 1 ).toInt();
  return code >= 400 && code < 500 && code != 408 && code != 429 ? RemotePhotoState::Missing : RemotePhotoState::Unreachable;
}

// Runs on a worker: whether the file is there, and if so its header read once, which
// leaves it (and a world file beside it) in GDAL's cache for the opening on the GUI
// thread.
Answer Ask( const QByteArray &path )
{
  CPLPushErrorHandler( CPLQuietErrorHandler );
  CPLErrorReset();
  VSIErrorReset();
  Answer answer;
  VSIStatBufL stat;
  if ( VSIStatExL( path.constData(), &stat, VSI_STAT_EXISTS_FLAG | VSI_STAT_SET_ERROR_FLAG ) != 0 )
  {
    answer.reason = QString::fromUtf8( VSIGetLastErrorMsg() ).trimmed();
    answer.state = StateOfFailure( answer.reason );
  }
  else if ( GDALDatasetH dataset = GDALOpenEx( path.constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr ) )
    GDALClose( dataset );
  // a file there that GDAL cannot read is opened all the same, so that the display
  // says so as it does for a damaged file in a folder
  CPLPopErrorHandler();
  return answer;
}

void SetDefault( const char *key, const char *value )
{
  if ( !CPLGetConfigOption( key, nullptr ) )
    CPLSetConfigOption( key, value );
}
} // namespace

bool IsPhotoAddress( const QString &folder )
{
  const QString text = folder.trimmed();
  return text.startsWith( QLatin1String( "http://" ), Qt::CaseInsensitive ) || text.startsWith( QLatin1String( "https://" ), Qt::CaseInsensitive );
}

QString RemotePhotoPath( const QString &address, const QString &fileName )
{
  QString base = address.trimmed();
  while ( base.endsWith( QLatin1Char( '/' ) ) )
    base.chop( 1 );
  return QStringLiteral( "/vsicurl/" ) + base + QLatin1Char( '/' ) + QString::fromLatin1( QUrl::toPercentEncoding( fileName ) );
}

RemotePhotos &RemotePhotos::Instance()
{
  static RemotePhotos instance;
  return instance;
}

RemotePhotos::RemotePhotos()
{
  // without a time-out a server that takes the connection and never answers holds a
  // reading thread for good; the cache keeps what a session read (headers, overviews,
  // tiles) so that a view seen once draws again without the server
  SetDefault( "GDAL_HTTP_CONNECTTIMEOUT", "5" );
  SetDefault( "GDAL_HTTP_TIMEOUT", "30" );
  SetDefault( "CPL_VSIL_CURL_CACHE_SIZE", "268435456" );
  mPool.setMaxThreadCount( 4 );
  // questions still queued at the end are not worth the wait
  if ( QCoreApplication *app = QCoreApplication::instance() )
    connect( app, &QCoreApplication::aboutToQuit, this, [this] { mPool.clear(); } );
}

RemotePhotos::~RemotePhotos()
{
  mPool.clear();
  mPool.waitForDone();
}

RemotePhotoState RemotePhotos::Request( const QString &address, const QString &path )
{
  Entry &entry = mEntries[path];
  const QDateTime now = QDateTime::currentDateTimeUtc();
  switch ( entry.state )
  {
  case RemotePhotoState::Fetching:
  case RemotePhotoState::Present:
  case RemotePhotoState::Missing:
    return entry.state;
  case RemotePhotoState::Unreachable:
    if ( entry.since.msecsTo( now ) < mRetryAfterMs )
      return entry.state;
    break;
  case RemotePhotoState::Unknown:
    break;
  }
  // a server that just failed is not asked again for each of its other photos
  const auto down = mDownSince.constFind( address );
  if ( down != mDownSince.constEnd() && down->msecsTo( now ) < mRetryAfterMs )
  {
    entry = { RemotePhotoState::Unreachable, address, *down };
    return entry.state;
  }
  if ( down != mDownSince.constEnd() || entry.state == RemotePhotoState::Unreachable )
  {
    // GDAL remembers failures too: they would be its answer without asking
    VSICurlPartialClearCache( RemotePhotoPath( address, QString() ).toUtf8().constData() );
    mDownSince.remove( address );
  }
  entry = { RemotePhotoState::Fetching, address, now };
  ++mOpen;
  const QByteArray gdalPath = path.toUtf8();
  // no listing of a folder of thousands of photos at each opening: GDAL asks for the
  // files beside a photo (world file, overviews) one by one instead
  VSISetPathSpecificOption( RemotePhotoPath( address, QString() ).toUtf8().constData(), "GDAL_DISABLE_READDIR_ON_OPEN", "TRUE" );
  mPool.start(
      [this, address, path, gdalPath]
      {
        const Answer answer = Ask( gdalPath );
        QMetaObject::invokeMethod(
            this, [this, address, path, answer] { Take( address, path, answer.state, answer.reason ); }, Qt::QueuedConnection );
      } );
  return entry.state;
}

RemotePhotoState RemotePhotos::State( const QString &path ) const
{
  return mEntries.value( path ).state;
}

int RemotePhotos::Fetching( const QString &address ) const
{
  int count = 0;
  for ( const Entry &entry : mEntries )
    count += entry.state == RemotePhotoState::Fetching && entry.address == address ? 1 : 0;
  return count;
}

void RemotePhotos::WaitForAnswers()
{
  while ( mOpen > 0 )
  {
    mPool.waitForDone( 50 );
    QCoreApplication::sendPostedEvents( this, QEvent::MetaCall );
  }
}

void RemotePhotos::Forget()
{
  WaitForAnswers();
  mEntries.clear();
  mDownSince.clear();
  VSICurlClearCache();
}

void RemotePhotos::Take( const QString &address, const QString &path, RemotePhotoState state, const QString &reason )
{
  --mOpen;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  mEntries[path] = { state, address, now };
  if ( state == RemotePhotoState::Unreachable )
  {
    const bool wasDown = mDownSince.contains( address );
    mDownSince[address] = now;
    if ( !wasDown )
      emit Unreachable( address, reason );
  }
  else
    mDownSince.remove( address );
  emit Answered( address );
}
