#include "photo_display.h"

#include "kit/map_viewer.h"
#include "photos/photo_layers.h"
#include "photos/sheet_lookup.h"
#include "layer_helpers.h"
#include "settings/settings_dialog.h"
#include "shared_state.h"
#include "util/conversions.h"
#include "widgets/dialogs.h"
#include "widgets/forms.h"
#include "widgets/status_panels.h"

#include <qgsmaplayer.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace
{
// The photo options of window n, as the options dialog holds them now.
struct PhotoOptions
{
    QString layerName;
    QString fieldName;
    QString kindText;
    QString singleLimitText;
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
  options.viewLimit = IntegerOr( text( "cmbAutoRasterScale" ), 1 );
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
void WarnOfMissingPhotoFolder( QWidget *parent, PhotoKind kind, const PhotoLayerOptions &options )
{
  static QSet<QString> reported;
  if ( options.folder.isEmpty() || reported.contains( options.folder ) )
    return;
  for ( const QString &candidate : PhotoFileCandidates( kind, options.folder, QString(), options.projectPath, QCoreApplication::applicationDirPath() ) )
  {
    if ( QFileInfo( candidate ).dir().exists() )
      return;
  }
  reported.insert( options.folder );
  ShowWarning( parent, QStringLiteral( "航空写真のフォルダが見つかりません: %1" ).arg( QDir::toNativeSeparators( options.folder ) ) );
}

// The viewer's layers, to tell whether a display changed any.
QStringList LayerIds( const MapViewer *viewer )
{
  QStringList ids;
  for ( const QgsMapLayer *layer : viewer->Items() )
    ids << layer->id();
  return ids;
}
} // namespace

void ShowPhotoAtPoint( int n, MapViewer *viewer, const QPoint &pixel )
{
  // its messages let events through while it holds the sheet layer
  const WindowReadGuard reading( { n } );
  PhotoOptions options = ReadPhotoOptions( n );
  if ( options.layerName.isEmpty() || options.fieldName.isEmpty() )
    ShowWarning( viewer->window(), "図郭線レイヤー使用するフィールドを設定してください" );
  else
  {
    const QString sheet = GetSheetNumberAtPoint( viewer, options.layerName, options.fieldName, viewer->ScreenToMap( pixel ) );
    if ( sheet.isEmpty() )
      ShowWarning( viewer->window(), "その指定した場所では図郭番号を取得できませんでした" );
    else if ( options.singleLimit > ScaleDenominator( viewer ) )
    {
      options.layers.threshold = options.singleLimit;
      // a click with another kind shows nothing, as before
      if ( const std::optional<PhotoKind> kind = PhotoKindFromName( options.kindText ) )
      {
        WarnOfMissingPhotoFolder( viewer->window(), *kind, options.layers );
        AddPhotoLayers( *kind, { sheet }, options.layers, viewer );
      }
    }
    else
      ShowInformation( viewer->window(), QStringLiteral( "ビューウィンドウを\r  " ) + options.singleLimitText + QStringLiteral( "分の1\rよりも拡大したときに表示できます" ) );
  }
  viewer->InvalidateWholeMap();
}

void ShowPhotosForView( int n, MapViewer *viewer, int request )
{
  const WindowReadGuard reading( { n } );
  PhotoOptions options = ReadPhotoOptions( n );
  const std::optional<PhotoKind> kind = PhotoKindFromName( options.kindText );
  const QStringList before = LayerIds( viewer );
  if ( request != 1 || options.layerName.isEmpty() )
  {
    if ( kind )
      RemovePhotoLayers( *kind, viewer );
  }
  else
  {
    QStringList sheets;
    if ( CollectSheetNumbersInView( sheets, viewer, options.layerName, options.fieldName ) != 0 )
      ShowInformation( viewer->window(), QStringLiteral( "図郭線レイヤー(%1)の認識ができませんでした" ).arg( options.layerName ) );
    else if ( !kind )
      ShowInformation( viewer->window(), QStringLiteral( "指定拡張子(%1)には対応していません" ).arg( options.kindText ) );
    else
    {
      options.layers.threshold = options.viewLimit;
      if ( !sheets.isEmpty() && options.viewLimit >= ScaleDenominator( viewer ) )
        WarnOfMissingPhotoFolder( viewer->window(), *kind, options.layers );
      AddPhotoLayers( *kind, sheets, options.layers, viewer );
    }
  }
  // after a change of the view the map is drawn anew anyway: only changed photos need
  // the whole map drawn again
  if ( LayerIds( viewer ) != before )
    viewer->InvalidateWholeMap();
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
  // the status says the click is done also after a message
  struct DoneText
  {
      ~DoneText() { SetStatusText( "表示完了." ); }
  } done;
  ShowPhotoAtPoint( n, viewer, pixel );
}
