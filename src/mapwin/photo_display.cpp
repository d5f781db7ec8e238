#include "photo_display.h"

#include "kit/map_viewer.h"
#include "photos/photo_layers.h"
#include "photos/remote_photos.h"
#include "photos/sheet_lookup.h"
#include "layer_helpers.h"
#include "map_window.h"
#include "settings/settings_dialog.h"
#include "shared_state.h"
#include "util/conversions.h"
#include "widgets/dialogs.h"
#include "widgets/forms.h"
#include "widgets/status_panels.h"

#include <qgsmaplayer.h>
#include <qgsrectangle.h>

#include <QCoreApplication>
#include <QDir>
#include <QSet>
#include <QTimer>

namespace
{
// The photo options of window n, as the options dialog holds them now.
struct PhotoOptions
{
    QString layerName;
    QString fieldName;
    QString kindText;
    QString singleLimitText;
    QString viewLimitText;
    int singleLimit = 1;
    int viewLimit = 1;
    PhotoLayerOptions layers;
};

int IntegerOr( const QString &text, int fallback )
{
  return ParseWholeNumber( text ).value_or( fallback );
}

PhotoOptions ReadPhotoOptions( int n )
{
  PhotoOptions options;
  const TfrmSettings *settings = Forms().settings;
  if ( !settings )
    return options;
  const auto text = [settings, n]( const char *base ) { return settings->Text( ( QByteArray( base ) + QByteArray::number( n ) ).constData() ); };
  options.layerName = text( "editAutoRasterLayer" );
  options.fieldName = text( "editAutoRasterField" );
  // only ASCII letters change case: "jpg" counts as "JPG"
  for ( const QChar c : text( "cmbAutoRasterFileExt" ) )
    options.kindText += c.unicode() < 128 ? c.toUpper() : c;
  options.singleLimitText = text( "cmbAutoRasterSingleScale" );
  options.singleLimit = IntegerOr( options.singleLimitText, 1 );
  options.viewLimitText = text( "cmbAutoRasterScale" );
  options.viewLimit = IntegerOr( options.viewLimitText, 1 );
  PhotoLayerOptions &layers = options.layers;
  layers.folder = text( "editAutoRasterReadFolder" );
  layers.transparency = IntegerOr( text( "editTransparency" ), 100 );
  layers.red = IntegerOr( text( "editPixelRed" ), 0 );
  layers.green = IntegerOr( text( "editPixelGreen" ), 0 );
  layers.blue = IntegerOr( text( "editPixelBlue" ), 0 );
  layers.zone1 = settings->Text( n == 1 ? "editPixelZone11" : "editPixelZone21" );
  layers.zone2 = settings->Text( n == 1 ? "editPixelZone12" : "editPixelZone22" );
  layers.clearFirst = settings->Checked( n == 1 ? "ckClearAutoRaster1" : "ckClearAutoRaster2" );
  layers.projectPath = Shared().Window( n ).setting.CURR_PROJECTFILEPATH;
  return options;
}

void SetStatusText( const QString &text )
{
  if ( StatusPanels *status = Forms().mainStatusBar )
    status->SetPanelText( 1, text );
}

// A photo folder that is nowhere (not as given, nor under the program's or the
// project's folder) is said once per run and folder: the display runs at every change
// of the view.
void WarnOfMissingPhotoFolder( QWidget *parent, const PhotoLayerOptions &options )
{
  static QSet<QString> reported;
  if ( options.folder.trimmed().isEmpty() || reported.contains( options.folder ) ||
       !FindPhotoFolders( options.folder, options.projectPath, QCoreApplication::applicationDirPath() ).isEmpty() )
    return;
  reported.insert( options.folder );
  ShowWarning( parent, QStringLiteral( "航空写真のフォルダが見つかりません: %1" ).arg( QDir::toNativeSeparators( options.folder ) ) );
}

QString NothingShown( const QString &reason )
{
  return QStringLiteral( "表示なし: " ) + reason;
}

// The sheets a status names: a view may meet dozens.
QString SheetListText( const QStringList &sheets )
{
  constexpr int kNamed = 5;
  QString text = sheets.mid( 0, kNamed ).join( QStringLiteral( "、" ) );
  if ( sheets.size() > kNamed )
    text += QStringLiteral( " ほか %1 件" ).arg( sheets.size() - kNamed );
  return text;
}

// Of the sheets' photos on a server, how many are still being asked for and how many
// the server did not answer for.
struct RemoteCount
{
    int fetching = 0;
    int unreachable = 0;
};

RemoteCount RemoteCounts( PhotoKind kind, const QStringList &sheets, const QString &folder )
{
  RemoteCount count;
  if ( !IsPhotoAddress( folder ) )
    return count;
  for ( const QString &sheet : sheets )
  {
    const RemotePhotoState state = RemotePhotos::Instance().State( RemotePhotoPath( folder.trimmed(), sheet + PhotoFileSuffix( kind ) ) );
    count.fetching += state == RemotePhotoState::Fetching ? 1 : 0;
    count.unreachable += state == RemotePhotoState::Unreachable ? 1 : 0;
  }
  return count;
}

// What the status says after photos of these sheets were asked for: how many show, or
// why none does. The folder is looked into only when nothing shows.
QString PhotoOutcomeText( PhotoKind kind, const QStringList &sheets, const PhotoOptions &options, const MapViewer *viewer, bool counted )
{
  int shown = 0;
  for ( const QString &sheet : sheets )
    shown += IsPhotoLayerShown( kind, viewer, sheet ) ? 1 : 0;
  const PhotoLayerOptions &layers = options.layers;
  const auto remote = RemoteCounts( kind, sheets, layers.folder );
  if ( remote.fetching > 0 )
    return QStringLiteral( "航空写真を取得中 (%1 枚)" ).arg( remote.fetching ) + ( shown > 0 ? QStringLiteral( "。表示済み %1 枚" ).arg( shown ) : QString() );
  if ( shown > 0 )
    return counted ? QStringLiteral( "表示完了. (%1 枚)" ).arg( shown ) : QStringLiteral( "表示完了." );
  if ( remote.unreachable > 0 )
    return NothingShown( QStringLiteral( "航空写真のサーバーに接続できません (%1)" ).arg( layers.folder.trimmed() ) );
  if ( layers.folder.trimmed().isEmpty() )
    return NothingShown( QStringLiteral( "航空写真のフォルダが設定されていません" ) );
  const QString folderText = QDir::toNativeSeparators( layers.folder );
  const QStringList folders = FindPhotoFolders( layers.folder, layers.projectPath, QCoreApplication::applicationDirPath() );
  if ( folders.isEmpty() )
    return NothingShown( QStringLiteral( "航空写真のフォルダが見つかりません (%1)" ).arg( folderText ) );
  if ( !FoldersHoldPhotos( kind, folders ) )
    return NothingShown( QStringLiteral( "フォルダ %1 に %2 の航空写真がありません" ).arg( folderText, options.kindText ) );
  return NothingShown( QStringLiteral( "図郭 %1 の航空写真がありません" ).arg( SheetListText( sheets ) ) );
}

QString SheetLayerMissingText( const QString &layerName )
{
  return NothingShown( QStringLiteral( "図郭線レイヤー(%1)が地図にありません" ).arg( layerName ) );
}

// The viewer's layers, to tell whether a display changed any.
QStringList LayerIds( const MapViewer *viewer )
{
  QStringList ids;
  for ( const QgsMapLayer *layer : viewer->Items() )
    ids << layer->id();
  return ids;
}

// What a window last asked photos of while a server's answers were still coming: the
// display runs again as they come, so photos show without another click or move.
struct PendingPhotos
{
    QString address;
    //! The photos of the view, else those of one clicked sheet.
    bool view = false;
    bool automatic = false;
    QString sheet;
};

PendingPhotos &Pending( int n )
{
  static PendingPhotos pending[2];
  return pending[n == 2 ? 1 : 0];
}

void RetakePhotos( int n );

void ScheduleRetake( int n )
{
  // answers come one photo at a time: those of a moment make one display
  static bool queued[2] = {};
  bool &isQueued = queued[n == 2 ? 1 : 0];
  if ( isQueued )
    return;
  isQueued = true;
  QTimer::singleShot( 200, QCoreApplication::instance(), [n, &isQueued] {
    isQueued = false;
    RetakePhotos( n );
  } );
}

// A server that does not answer is said once per address and run: the display asks
// at every move of the map.
void WarnOfUnreachableServer( const QString &address, const QString &reason )
{
  static QSet<QString> told;
  if ( told.contains( address ) )
    return;
  told.insert( address );
  QWidget *parent = Forms().mainFrame;
  ShowWarning( parent, QStringLiteral( "航空写真のサーバーに接続できません: %1\n%2" ).arg( address, reason.isEmpty() ? QStringLiteral( "応答がありません" ) : reason ) );
}

void WatchPhotoServers()
{
  static bool watching = false;
  if ( watching )
    return;
  watching = true;
  RemotePhotos &remote = RemotePhotos::Instance();
  QObject::connect( &remote, &RemotePhotos::Answered, &remote, []( const QString &address ) {
    for ( const int n : { 1, 2 } )
    {
      if ( Pending( n ).address == address )
        ScheduleRetake( n );
    }
  } );
  // not inside the answer: the box waits for the user while other answers come
  QObject::connect( &remote, &RemotePhotos::Unreachable, &remote, []( const QString &address, const QString &reason ) {
    QTimer::singleShot( 0, QCoreApplication::instance(), [address, reason] { WarnOfUnreachableServer( address, reason ); } );
  } );
}

// Keeps the request for a display again when photos of the window's server are still
// being asked for; forgets it otherwise.
void NotePending( int n, const PhotoOptions &options, PendingPhotos request )
{
  const QString address = options.layers.folder.trimmed();
  if ( IsPhotoAddress( address ) )
    WatchPhotoServers();
  if ( IsPhotoAddress( address ) && RemotePhotos::Instance().Fetching( address ) > 0 )
  {
    request.address = address;
    Pending( n ) = request;
  }
  else
    Pending( n ) = PendingPhotos();
}
} // namespace

void ShowPhotoAtPoint( int n, MapViewer *viewer, const QPoint &pixel )
{
  // its messages let events through while it holds the sheet layer
  const WindowReadGuard reading( { n } );
  PhotoOptions options = ReadPhotoOptions( n );
  Pending( n ) = PendingPhotos();
  QString status;
  if ( options.layerName.isEmpty() || options.fieldName.isEmpty() )
  {
    status = NothingShown( QStringLiteral( "図郭線レイヤーとフィールドが設定されていません" ) );
    ShowWarning( viewer->window(), "図郭線レイヤー使用するフィールドを設定してください" );
  }
  else
  {
    const QString sheet = GetSheetNumberAtPoint( viewer, options.layerName, options.fieldName, viewer->ScreenToMap( pixel ) );
    const std::optional<PhotoKind> kind = PhotoKindFromName( options.kindText );
    if ( sheet.isEmpty() )
    {
      status = viewer->Get( options.layerName ) ? NothingShown( QStringLiteral( "クリックした場所に図郭がありません" ) ) : SheetLayerMissingText( options.layerName );
      ShowWarning( viewer->window(), "その指定した場所では図郭番号を取得できませんでした" );
    }
    else if ( options.singleLimit <= ScaleDenominator( viewer ) )
    {
      status = NothingShown( QStringLiteral( "%1分の1よりも拡大したときに表示できます" ).arg( options.singleLimitText ) );
      ShowInformation( viewer->window(), QStringLiteral( "ビューウィンドウを\r  " ) + options.singleLimitText + QStringLiteral( "分の1\rよりも拡大したときに表示できます" ) );
    }
    // a click with another kind shows no box, as before
    else if ( !kind )
      status = NothingShown( QStringLiteral( "指定拡張子(%1)には対応していません" ).arg( options.kindText ) );
    else
    {
      options.layers.threshold = options.singleLimit;
      WarnOfMissingPhotoFolder( viewer->window(), options.layers );
      try
      {
        AddPhotoLayers( *kind, { sheet }, options.layers, viewer );
      }
      catch ( ... )
      {
        SetStatusText( NothingShown( QStringLiteral( "航空写真を開けませんでした" ) ) );
        viewer->RedrawAllLayers();
        throw;
      }
      status = PhotoOutcomeText( *kind, { sheet }, options, viewer, false );
      NotePending( n, options, { QString(), false, false, sheet } );
    }
  }
  SetStatusText( status );
  viewer->RedrawAllLayers();
}

namespace
{
// quiet: a display run again as a server answers, which shows no box
void DisplayPhotosForView( int n, MapViewer *viewer, int request, bool automatic, bool quiet )
{
  const WindowReadGuard reading( { n } );
  PhotoOptions options = ReadPhotoOptions( n );
  Pending( n ) = PendingPhotos();
  const std::optional<PhotoKind> kind = PhotoKindFromName( options.kindText );
  const QStringList before = LayerIds( viewer );
  QString status;
  if ( request != 1 || options.layerName.isEmpty() )
  {
    if ( kind )
      RemovePhotoLayers( *kind, viewer );
    // the automatic display, on by default, would say so at every move of a map
    // without photos set up
    if ( request == 1 && !automatic )
      status = NothingShown( QStringLiteral( "図郭線レイヤーが設定されていません" ) );
  }
  else
  {
    QStringList sheets;
    const auto refuse = [&]( const QString &reason ) {
      status = NothingShown( reason );
      if ( !quiet )
        ShowInformation( viewer->window(), reason );
    };
    if ( CollectSheetNumbersInView( sheets, viewer, options.layerName, options.fieldName ) != 0 )
      refuse( QStringLiteral( "図郭線レイヤー(%1)の認識ができませんでした" ).arg( options.layerName ) );
    else if ( !kind )
      refuse( QStringLiteral( "指定拡張子(%1)には対応していません" ).arg( options.kindText ) );
    else
    {
      options.layers.threshold = options.viewLimit;
      const bool inScale = options.viewLimit >= ScaleDenominator( viewer );
      if ( !sheets.isEmpty() && inScale )
        WarnOfMissingPhotoFolder( viewer->window(), options.layers );
      try
      {
        AddPhotoLayers( *kind, sheets, options.layers, viewer );
      }
      catch ( ... )
      {
        SetStatusText( NothingShown( QStringLiteral( "航空写真を開けませんでした" ) ) );
        throw;
      }
      if ( !inScale )
        status = NothingShown( QStringLiteral( "%1分の1よりも拡大したときに表示できます" ).arg( options.viewLimitText ) );
      else if ( sheets.isEmpty() )
        status = viewer->Get( options.layerName ) ? NothingShown( QStringLiteral( "表示範囲に図郭がありません" ) ) : SheetLayerMissingText( options.layerName );
      else
        status = PhotoOutcomeText( *kind, sheets, options, viewer, true );
      NotePending( n, options, { QString(), true, automatic, QString() } );
    }
  }
  // both windows display at every move and share the status: each names itself there
  if ( !status.isEmpty() )
    SetStatusText( automatic ? QStringLiteral( "ウィンドウ%1: " ).arg( n ) + status : status );
  // after a change of the view the map is drawn anew anyway: only changed photos need
  // the whole map drawn again
  if ( LayerIds( viewer ) != before )
    viewer->RedrawAllLayers();
}

void RetakePhotos( int n )
{
  const PendingPhotos pending = Pending( n );
  MapWindow *window = Forms().Map( n );
  if ( pending.address.isEmpty() || !window || window->Viewer()->IsEmpty() )
    return;
  MapViewer *viewer = window->Viewer();
  PhotoOptions options = ReadPhotoOptions( n );
  const std::optional<PhotoKind> kind = PhotoKindFromName( options.kindText );
  // options changed since: the next display of the user's asks anew
  if ( options.layers.folder.trimmed() != pending.address || !kind )
  {
    Pending( n ) = PendingPhotos();
    return;
  }
  if ( pending.view )
  {
    DisplayPhotosForView( n, viewer, 1, pending.automatic, true );
    return;
  }
  const WindowReadGuard reading( { n } );
  const QStringList before = LayerIds( viewer );
  options.layers.threshold = options.singleLimit;
  AddPhotoLayers( *kind, { pending.sheet }, options.layers, viewer );
  SetStatusText( PhotoOutcomeText( *kind, { pending.sheet }, options, viewer, false ) );
  NotePending( n, options, pending );
  if ( LayerIds( viewer ) != before )
    viewer->RedrawAllLayers();
}
} // namespace

void ShowPhotosForView( int n, MapViewer *viewer, int request, bool automatic )
{
  DisplayPhotosForView( n, viewer, request, automatic, false );
}

void PhotoClickMouseDown( int n, MapViewer *viewer, Qt::MouseButton button, const QPoint &pixel )
{
  if ( viewer->IsEmpty() )
    return;
  if ( viewer->Mode() == MapViewer::ViewerMode::UserDefined )
  {
    SetStatusText( "メッセージ > モードを指定してください" );
    return;
  }
  if ( viewer->Mode() != MapViewer::ViewerMode::Select || button != Qt::LeftButton ||
       Shared().Window( n ).setting.CURRENT_mode != QLatin1String( "ATTACH_RASTER_SINGLE_IN_POLYGON" ) )
    return;
  DeselectAllLayers( viewer );
  ShowPhotoAtPoint( n, viewer, pixel );
}
