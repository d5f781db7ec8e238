/*
 * Builds the modeless options dialog in code, fills it from a settings file and answers questions
 * about the chosen options. Each control that is read later gets an object name, and the accessors
 * at the end find it by that name and read its current value, so the controls themselves are the
 * state and no second copy is kept. The constructor builds the controls first and loads the stored
 * values into them afterwards; FormDestroy writes them back. Changes made by the user leave as
 * signals without values, and a receiver then asks the accessors for the new ones.
 */
#include "settings_dialog.h"

#include "widgets/dialogs.h"
#include "widgets/error_report.h"
#include "widgets/forms.h"
#include "widgets/radio_group.h"
#include "platform/private_profile.h"
#include "settings_tables.h"
#include "util/conversions.h"
#include "util/text_tokens.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
// Scale denominators, kept as text because they fill editable boxes: "2500" stands for 1/2500, and
// a scale that is not listed can be typed.
const QStringList kPhotoScales = { "500",   "1000",  "2500",   "5000",   "7500",   "10000",  "12500",  "15000",  "17500",  "20000",
                                   "25000", "50000", "75000", "100000", "150000", "200000", "250000", "300000", "600000", "1000000" };

// The object name is the key for later lookups, so it has to be unique in the dialog and spelled
// exactly as in the accessors and the handlers. The parent owns the edit. An edit without a
// designed text starts empty.
QLineEdit *Edit( QWidget *parent, const char *name, const QString &designed = QString() )
{
  auto *edit = new QLineEdit( designed, parent );
  edit->setObjectName( QString::fromLatin1( name ) );
  return edit;
}

// With editable false the user can pick only from the items; with true the items are suggestions
// and the box may hold any text.
QComboBox *Combo( QWidget *parent, const char *name, const QStringList &items, bool editable )
{
  auto *combo = new QComboBox( parent );
  combo->setObjectName( QString::fromLatin1( name ) );
  combo->setEditable( editable );
  combo->addItems( items );
  return combo;
}

QGroupBox *Group( QWidget *parent, const char *name, const QString &caption )
{
  auto *group = new QGroupBox( caption, parent );
  group->setObjectName( QString::fromLatin1( name ) );
  return group;
}

// Labels get no object name, since nothing in the dialog looks one up.
QLabel *Label( QWidget *parent, const QString &text )
{
  return new QLabel( text, parent );
}

// The photo options of window n: both groups are built alike.
QGroupBox *PhotoGroup( QWidget *parent, int n )
{
  // Appends the window number, so "editAutoRasterLayer" becomes "editAutoRasterLayer1" for window
  // 1. The result is a temporary: its constData() is valid until the end of the full expression,
  // which is enough because the helpers copy the name at once.
  const auto name = [n]( const char *base ) { return QByteArray( base ) + QByteArray::number( n ); };
  QGroupBox *group = Group( parent, name( "gboxKoukushasin" ).constData(), QStringLiteral( "ウィンドウ%1の航空写真の自動表示設定" ).arg( n == 1 ? "１" : "２" ) );
  auto *grid = new QGridLayout( group );
  grid->addWidget( Label( group, "図割線（面）のレイヤー名" ), 0, 0 );
  grid->addWidget( Edit( group, name( "editAutoRasterLayer" ).constData() ), 0, 1, 1, 2 );
  grid->addWidget( Label( group, "図面番号判定に使うフィールド名" ), 1, 0 );
  grid->addWidget( Edit( group, name( "editAutoRasterField" ).constData() ), 1, 1, 1, 2 );
  grid->addWidget( Label( group, "個別で表示する縮尺" ), 2, 0 );
  QComboBox *single = Combo( group, name( "cmbAutoRasterSingleScale" ).constData(), kPhotoScales, true );
  // Qt shows ten entries by default; twenty lets the whole scale list open without scrolling.
  single->setMaxVisibleItems( 20 );
  grid->addWidget( single, 2, 1 );
  grid->addWidget( Label( group, "分の１以上 で表示" ), 2, 2 );
  grid->addWidget( Label( group, "自動で表示する縮尺" ), 3, 0 );
  QComboBox *automatic = Combo( group, name( "cmbAutoRasterScale" ).constData(), kPhotoScales, true );
  automatic->setMaxVisibleItems( 20 );
  grid->addWidget( automatic, 3, 1 );
  grid->addWidget( Label( group, "分の１以上 で表示" ), 3, 2 );
  grid->addWidget( Label( group, "航空写真画像のタイプ" ), 4, 0 );
  QComboBox *type = Combo( group, name( "cmbAutoRasterFileExt" ).constData(), { "JPG", "TIF" }, true );
  type->setEditText( "JPG" );
  grid->addWidget( type, 4, 1 );

  auto *row = new QHBoxLayout;
  row->addWidget( Label( group, "透過値" ) );
  row->addWidget( Edit( group, name( "editTransparency" ).constData(), "100" ) );
  QGroupBox *pixels = new QGroupBox( "ピクセル設定", group );
  auto *pixelRow = new QHBoxLayout( pixels );
  const std::pair<const char *, const char *> colours[] = { { "赤", "editPixelRed" }, { "緑", "editPixelGreen" }, { "青", "editPixelBlue" } };
  for ( const auto &colour : colours )
  {
    pixelRow->addWidget( Label( pixels, colour.first ) );
    pixelRow->addWidget( Edit( pixels, name( colour.second ).constData(), "0" ) );
    pixelRow->addWidget( Label( pixels, "％" ) );
  }
  row->addWidget( pixels );
  grid->addLayout( row, 5, 0, 1, 3 );

  QGroupBox *zones = new QGroupBox( "透明度(ゾーン色)の設定", group );
  auto *zoneRow = new QHBoxLayout( zones );
  zoneRow->addWidget( Label( zones, "[1]" ) );
  // Two digits follow the base name, the window first and the zone second: for window 2 the edits
  // are "editPixelZone21" and "editPixelZone22". The name helper puts the window number last, so
  // it cannot build these.
  const QByteArray zone1 = "editPixelZone" + QByteArray::number( n ) + "1";
  const QByteArray zone2 = "editPixelZone" + QByteArray::number( n ) + "2";
  zoneRow->addWidget( Edit( zones, zone1.constData(), "0" ) );
  zoneRow->addWidget( Label( zones, "[2]" ) );
  zoneRow->addWidget( Edit( zones, zone2.constData(), "0" ) );
  grid->addWidget( zones, 6, 0, 1, 3 );

  auto *byView = new QCheckBox( "ビュー範囲が変更されると自動表示を実行", group );
  byView->setObjectName( QString::fromLatin1( name( "ckRasterAutoDisplayByViewExtent" ) ) );
  grid->addWidget( byView, 7, 0, 1, 3 );
  auto *clear = new QCheckBox( "範囲外になった航空写真の自動クリア", group );
  clear->setObjectName( QString::fromLatin1( name( "ckClearAutoRaster" ) ) );
  grid->addWidget( clear, 8, 0, 1, 3 );
  auto *folderButton = new QPushButton( "読込フォルダ", group );
  folderButton->setObjectName( QString::fromLatin1( name( "bbtnSelectAutoRasterReadFolder" ) ) );
  grid->addWidget( folderButton, 9, 0 );
  grid->addWidget( Edit( group, name( "editAutoRasterReadFolder" ).constData() ), 9, 1, 1, 2 );
  return group;
}
} // namespace

// Reads the "red:green:blue" form that PickScopeColor writes. Tokens count from 1, so "255:128:0"
// gives red 255, green 128 and blue 0.
RgbColor ParseRgbText( const QString &text )
{
  const QChar colon( ':' );
  return { StrToInt( GetToken( colon, text, 1 ) ), StrToInt( GetToken( colon, text, 2 ) ), StrToInt( GetToken( colon, text, 3 ) ) };
}

// BuildLayout has to run before FormCreate, because loading puts the stored values into controls
// that must exist by then. The designed values set while building thus act as a starting state
// that the load can replace.
TfrmSettings::TfrmSettings( const QString &settingsPath, QWidget *parent )
  : QDialog( parent )
  , mSettingsPath( settingsPath )
{
  Forms().settings = this;
  setObjectName( "frmSettings" );
  setWindowTitle( "オプション（設定）" );
  setModal( false );
  BuildLayout();
  FormCreate();
}

// The comparison matters when another options dialog has registered itself in the meantime: that
// newer entry must stay.
TfrmSettings::~TfrmSettings()
{
  // the forms destroyed after this one must not reach a dead options dialog
  if ( Forms().settings == this )
    Forms().settings = nullptr;
}

// Lays the groups out on a grid of four columns, where most rows split into a left and a right
// half. Values are set before the matching handlers are connected, so building the dialog reports
// no changes.
void TfrmSettings::BuildLayout()
{
  auto *grid = new QGridLayout( this );

  // scope marker
  QGroupBox *scope = Group( this, "gboxScope", "スコープ（別ウィンドウのマウス位置マーキング）" );
  auto *scopeRow = new QHBoxLayout( scope );
  auto *shape = new RadioGroup( "形状", { "●", "■" }, 2, scope );
  shape->setObjectName( "radiogrpScopeShape" );
  QFont symbolFont( "ＭＳ ゴシック" );
  symbolFont.setPixelSize( 13 );
  shape->Item( 0 )->setFont( symbolFont );
  shape->Item( 1 )->setFont( symbolFont );
  shape->SetItemIndex( 0 );
  scopeRow->addWidget( shape );
  scopeRow->addWidget( Label( scope, "色" ) );
  scopeRow->addWidget( Edit( scope, "editScopeColor", "255:255:255" ) );
  auto *colorButton = new QPushButton( "色指定", scope );
  colorButton->setObjectName( "bbtnSetScopeColor" );
  scopeRow->addWidget( colorButton );
  scopeRow->addWidget( Label( scope, "大きさ" ) );
  scopeRow->addWidget( Edit( scope, "editScopeSize", "-20" ) );
  scopeRow->addWidget( Label( scope, "透過率" ) );
  auto *track = new QSlider( Qt::Horizontal, scope );
  track->setObjectName( "TrackBarScope" );
  track->setRange( 10, 100 );
  // The slider starts at 50 while the edit beside it starts at "20". They may differ, because the
  // edit is the value that Scope returns and the slider merely writes into it when moved.
  track->setValue( 50 );
  track->setTickPosition( QSlider::NoTicks );
  scopeRow->addWidget( track );
  QLineEdit *transparency = Edit( scope, "editScopeTransParent", "20" );
  transparency->setMaximumWidth( 40 );
  scopeRow->addWidget( transparency );
  grid->addWidget( scope, 0, 0, 1, 2 );

  auto *buttonSize = new RadioGroup( "ビューイングボタンのサイズ（再起動後に有効）", { "通常（日本語入り）", "小（アイコンのみ）" }, 2, this );
  buttonSize->setObjectName( "radiogrpViewingButtonSize" );
  buttonSize->SetItemIndex( 0 );
  grid->addWidget( buttonSize, 0, 2, 1, 2 );

  // wheel factors and drawing delays
  QGroupBox *wheel = Group( this, "GroupBox2", "マウスホイールによる拡大率と縮小率の係数（1.0に近い方が滑らかです）" );
  auto *wheelGrid = new QGridLayout( wheel );
  wheelGrid->addWidget( Label( wheel, "2次元の拡大" ), 0, 0 );
  wheelGrid->addWidget( Edit( wheel, "editRateZoomin" ), 0, 1 );
  wheelGrid->addWidget( Label( wheel, "2次元の縮小" ), 0, 2 );
  wheelGrid->addWidget( Edit( wheel, "editRateZoomout" ), 0, 3 );
  wheelGrid->addWidget( Label( wheel, "3次元の拡大" ), 1, 0 );
  wheelGrid->addWidget( Edit( wheel, "editRateZoomin3d" ), 1, 1 );
  wheelGrid->addWidget( Label( wheel, "3次元の縮小" ), 1, 2 );
  wheelGrid->addWidget( Edit( wheel, "editRateZoomout3d" ), 1, 3 );
  grid->addWidget( wheel, 1, 0, 1, 1 );

  QGroupBox *delays = Group( this, "GroupBox1", "ウィンドウ描画遅延速度(Delay値)" );
  auto *delayGrid = new QGridLayout( delays );
  delayGrid->addWidget( Label( delays, "ＧＩＳウィンドウ１" ), 0, 0 );
  delayGrid->addWidget( Edit( delays, "editDelayGIS1" ), 0, 1 );
  delayGrid->addWidget( Label( delays, "ミリ秒" ), 0, 2 );
  delayGrid->addWidget( Label( delays, "ＧＩＳウィンドウ２" ), 1, 0 );
  delayGrid->addWidget( Edit( delays, "editDelayGIS2" ), 1, 1 );
  delayGrid->addWidget( Label( delays, "ミリ秒" ), 1, 2 );
  grid->addWidget( delays, 1, 1, 1, 1 );

  grid->addWidget( PhotoGroup( this, 1 ), 2, 0, 1, 2 );
  grid->addWidget( PhotoGroup( this, 2 ), 2, 2, 1, 2 );

  // window titles
  for ( int n = 1; n <= 2; ++n )
  {
    QGroupBox *titles = Group( this, n == 1 ? "GroupBox6" : "GroupBox7", QStringLiteral( "ウィンドウ%1のタイトル設定" ).arg( n == 1 ? "１" : "２" ) );
    auto *row = new QHBoxLayout( titles );
    auto *file = new QRadioButton( "プロジェクトファイル名", titles );
    file->setObjectName( QStringLiteral( "radiobtnTitleGIS%1" ).arg( n ) );
    auto *custom = new QRadioButton( "カスタム", titles );
    custom->setObjectName( QStringLiteral( "radiobtnTitleCulsomGIS%1" ).arg( n ) );
    row->addWidget( file );
    row->addWidget( custom );
    row->addWidget( Edit( titles, n == 1 ? "editTitleGIS1" : "editTitleGIS2" ) );
    // Qt would otherwise make radio buttons of one parent exclusive by itself and refuse to untick
    // the ticked one. BindTitlePair does the pairing instead.
    file->setAutoExclusive( false );
    custom->setAutoExclusive( false );
    // Ticked before the pair is bound: a toggle after binding would run UpdateTitleEdits, which
    // needs the title edits of both windows, and in the first round those of window 2 do not exist
    // yet.
    file->setChecked( true );
    BindTitlePair( file, custom );
    grid->addWidget( titles, 3, n == 1 ? 0 : 2, 1, 2 );
  }

  // search defaults
  const QStringList conditions = { "= (等しい)", "> (より大きい)", ">= (以上）", "< （より小さい)", "<= (以下)", "(含む)", "(含まない)", "(xxxで始まる)" };
  for ( int n = 1; n <= 2; ++n )
  {
    QGroupBox *search = Group( this, n == 1 ? "GroupBox8" : "GroupBox5",
                               QStringLiteral( "ウィンドウ%1の指定がないときの検索時優先レイヤー名とデフォルト条件値とフィールド名" ).arg( n == 1 ? "１" : "２" ) );
    auto *row = new QHBoxLayout( search );
    row->addWidget( Label( search, "検索レイヤー名" ) );
    row->addWidget( Edit( search, n == 1 ? "editPriorityLayerNameForSearch1" : "editPriorityLayerNameForSearch2" ) );
    row->addWidget( Label( search, "デフォルト条件" ) );
    // The entries stand in the order of the condition numbers 0 to 7 that BuildSearchQuery takes,
    // for example index 5 for "contains". The two must stay in step wherever an index is handed
    // on. The box is not editable, so no free text can take the place of a condition.
    QComboBox *condition = Combo( search, n == 1 ? "cmbJoken1" : "cmbJoken2", conditions, false );
    condition->setCurrentIndex( 0 );
    row->addWidget( condition );
    row->addWidget( Label( search, "検索フィールド名" ) );
    row->addWidget( Edit( search, n == 1 ? "editPriorityFieldNameForSearch1" : "editPriorityFieldNameForSearch2" ) );
    // Window 1 lands in grid row 4 and window 2 in row 5, below the titles in row 3 and above the
    // comparison group in row 6.
    grid->addWidget( search, 4 + n - 1, 0, 1, 3 );
  }
  // the comparison tools
  QGroupBox *compare = Group( this, "gboxCompare", "比較表示（2つの地図の見比べ）" );
  auto *compareRow = new QHBoxLayout( compare );
  for ( const auto &check : { std::pair<const char *, const char *> { "ckLinkExtent", "表示範囲を連動" },
                              std::pair<const char *, const char *> { "ckLinkedCursor", "カーソルを連動" },
                              std::pair<const char *, const char *> { "ckExtentBox", "相手の表示範囲を枠で表示" } } )
  {
    auto *box = new QCheckBox( check.second, compare );
    box->setObjectName( check.first );
    box->setChecked( true );
    compareRow->addWidget( box );
    connect( box, &QCheckBox::toggled, this, &TfrmSettings::CompareOptionsChanged );
  }
  auto *compareMode = new RadioGroup( "比較の方法", { "スワイプ", "レンズ" }, 2, compare );
  compareMode->setObjectName( "radiogrpCompareMode" );
  compareMode->SetItemIndex( 0 );
  compareRow->addWidget( compareMode );
  connect( compareMode, &RadioGroup::clicked, this, &TfrmSettings::CompareOptionsChanged );
  compareRow->addWidget( Label( compare, "レンズの半径" ) );
  QLineEdit *lensRadius = Edit( compare, "editLensRadius", "120" );
  lensRadius->setMaximumWidth( 50 );
  compareRow->addWidget( lensRadius );
  // This reports on every finished edit, changed or not, unlike the edits wired through
  // onConfirmed below. Compare brings the text into range when it is read.
  connect( lensRadius, &QLineEdit::editingFinished, this, &TfrmSettings::CompareOptionsChanged );
  compareRow->addWidget( Label( compare, "ピクセル" ) );
  grid->addWidget( compare, 6, 0, 1, 4 );

  // a check-place list shared by a team in a PostgreSQL database
  QGroupBox *checks = Group( this, "gboxCheckPlaces", "チェック箇所" );
  auto *checksRow = new QHBoxLayout( checks );
  checksRow->addWidget( Label( checks, "PostgreSQLサービス名" ) );
  // Holds just the name of a service entry; the connection details and the password stay in
  // PostgreSQL's own files and do not pass through this dialog.
  QLineEdit *service = Edit( checks, "editCheckService" );
  service->setToolTip( "接続先はPostgreSQLのサービスファイル（pg_service.conf）に、パスワードはパスワードファイル（.pgpass）に書きます" );
  checksRow->addWidget( service );
  checksRow->addWidget( Label( checks, "一覧名" ) );
  checksRow->addWidget( Edit( checks, "editCheckListName" ) );
  checksRow->addWidget( Label( checks, "（空のときはウィンドウ１のプロジェクトの横に保存）" ) );
  grid->addWidget( checks, 7, 0, 1, 4 );
  resize( 975, 611 );

  // Enter in an edit presses no button: the dialog has no OK, and a colour dialog
  // popping up on Enter would surprise
  for ( QPushButton *button : findChildren<QPushButton *>() )
  {
    // Push buttons in a QDialog are auto-default from the start, so each one has to be switched
    // off. The loop sees the buttons that exist at this point; one created further down would
    // still react to Enter.
    button->setAutoDefault( false );
    button->setDefault( false );
  }

  // handlers are connected after the designed values are in place
  connect( track, &QSlider::valueChanged, this, [this]( int position ) {
    // The edit is updated before the signal goes out, because receivers read the transparency from
    // the edit through Scope.
    TrackBarScopeChange( position );
    emit ScopeOptionsChanged();
  } );
  connect( colorButton, &QPushButton::clicked, this, Guard( [this] { bbtnSetScopeColorClick(); } ) );
  connect( shape, &RadioGroup::clicked, this, &TfrmSettings::ScopeOptionsChanged );
  // an edit applies once per change the user confirmed: Enter and the focus leaving
  // both finish an edit, and a message about a bad value takes the focus
  const auto onConfirmed = [this]( const char *name, auto apply ) {
    // The inner handler copies edit and apply, since it outlives this function. The named control
    // must already have been built.
    QLineEdit *edit = Control<QLineEdit>( name );
    connect( edit, &QLineEdit::editingFinished, this, [edit, apply] {
      if ( !edit->isModified() )
        return;
      // Cleared before apply runs: a message box opened by apply takes the focus, which finishes
      // the edit a second time, and that second call then stops at the test above instead of
      // applying the value again.
      edit->setModified( false );
      apply();
    } );
  };
  for ( const char *name : { "editScopeColor", "editScopeSize", "editScopeTransParent" } )
    onConfirmed( name, [this] { emit ScopeOptionsChanged(); } );
  for ( const char *name : { "editCheckService", "editCheckListName" } )
    onConfirmed( name, [this] { emit CheckListOptionsChanged(); } );
  for ( int n = 1; n <= 2; ++n )
  {
    onConfirmed( n == 1 ? "editDelayGIS1" : "editDelayGIS2", [this, n] { emit DelayChanged( n ); } );
    onConfirmed( n == 1 ? "editTitleGIS1" : "editTitleGIS2", [this] { emit TitleOptionsChanged(); } );
  }
  for ( int n = 1; n <= 2; ++n )
  {
    // PhotoGroup has no access to the dialog, so its folder buttons are fetched by name and
    // connected here, each with its own copy of the window number.
    auto *button = Control<QPushButton>( n == 1 ? "bbtnSelectAutoRasterReadFolder1" : "bbtnSelectAutoRasterReadFolder2" );
    connect( button, &QPushButton::clicked, this, Guard( [this, n] { SelectReadFolder( n ); } ) );
  }
}

// Makes two buttons act as one exclusive pair. Expects both with auto-exclusive off and, if a
// starting tick is to go unreported, already ticked.
void TfrmSettings::BindTitlePair( QRadioButton *fileButton, QRadioButton *customButton )
{
  // turning one on turns its partner off; turning one off leaves the partner alone
  const auto bind = [this]( QRadioButton *button, QRadioButton *partner ) {
    connect( button, &QRadioButton::toggled, this, Guard( [this, partner]( bool on ) {
               if ( !on )
                 return;
               // Unticking the partner fires its own toggled signal with false, which returns at
               // once, so one switch leads to one update of the edits and one TitleOptionsChanged.
               partner->setChecked( false );
               UpdateTitleEdits();
               emit TitleOptionsChanged();
             } ) );
    // a click on a ticked button keeps it ticked, as a radio button does
    connect( button, &QRadioButton::clicked, this, [button]( bool on ) {
      // With auto-exclusive off, a click on the ticked button unticks it first. Ticking it again
      // runs the toggled handler above, so such a click also emits TitleOptionsChanged although
      // the choice is the same.
      if ( !on )
        button->setChecked( true );
    } );
  };
  bind( fileButton, customButton );
  bind( customButton, fileButton );
}

// UpdateTitleEdits is called explicitly because a stored choice equal to the designed one toggles
// no button, and the title edits would then keep their initial visibility.
void TfrmSettings::FormCreate()
{
  const PrivateProfile file( mSettingsPath );
  LoadRows( file, kGeneralSection, GeneralSettingRows(), this );
  UpdateTitleEdits();
}

// Uses the same section and row table as FormCreate, so what is saved can be loaded again. Save
// comes last, after the rows are in the profile. The destructor does not call this, so the owner
// has to do so while the controls still exist.
void TfrmSettings::FormDestroy()
{
  PrivateProfile file( mSettingsPath );
  SaveRows( file, kGeneralSection, GeneralSettingRows(), this );
  file.Save();
}

// Works in one direction: a transparency typed into the edit does not move the slider, and may lie
// outside the slider's range of 10 to 100.
void TfrmSettings::TrackBarScopeChange( int position )
{
  Control<QLineEdit>( "editScopeTransParent" )->setText( QString::number( position ) );
}

// Returns the picked colour as "red:green:blue", for example "255:128:0", or an empty string when
// the user cancels. Nothing is written to the edit here; the caller does that.
QString TfrmSettings::PickScopeColor()
{
  const auto setTopmost = [this]( bool topmost ) {
    // Changing a window flag hides a visible window in Qt, so the visibility is noted beforehand
    // and the dialog shown again afterwards. A dialog that was hidden stays hidden.
    const bool wasVisible = isVisible();
    setWindowFlag( Qt::WindowStaysOnTopHint, topmost );
    if ( wasVisible )
      show();
  };
  // The dialog gives up its place on top while the colour dialog is open, so that it cannot cover
  // it, and takes it back before the result is looked at, on a cancel too.
  setTopmost( false );
  const std::optional<QColor> picked = Dialogs().PickColor( this, mLastPickedColor );
  setTopmost( true );
  if ( !picked )
    return QString();
  // Kept for the next call, which starts from this colour; a cancel leaves the earlier one in
  // place.
  mLastPickedColor = *picked;
  return QStringLiteral( "%1:%2:%3" ).arg( picked->red() ).arg( picked->green() ).arg( picked->blue() );
}

void TfrmSettings::bbtnSetScopeColorClick()
{
  const QString text = PickScopeColor();
  if ( text.isEmpty() )
    return;
  Control<QLineEdit>( "editScopeColor" )->setText( text );
  // Setting the text from code does not fire editingFinished and leaves the edit unmodified, so
  // the change has to be announced here.
  emit ScopeOptionsChanged();
}

void TfrmSettings::SelectReadFolder( int n )
{
  QLineEdit *edit = Control<QLineEdit>( n == 1 ? "editAutoRasterReadFolder1" : "editAutoRasterReadFolder2" );
  // The current text is passed along as the folder to begin with. Without a choice the edit keeps
  // what it had.
  if ( const std::optional<QString> folder = Dialogs().ChooseFolder( this, "読込フォルダ", edit->text() ) )
    edit->setText( *folder );
}

// As in the other accessors with a window number, 1 means window 1 and any other value window 2.
TitleOption TfrmSettings::WindowTitleOption( int n ) const
{
  return { Checked( n == 1 ? "radiobtnTitleGIS1" : "radiobtnTitleGIS2" ), Text( n == 1 ? "editTitleGIS1" : "editTitleGIS2" ) };
}

// Returns the texts exactly as typed, without checking or converting them; that is left to the
// receiver.
ScopeOptions TfrmSettings::Scope() const
{
  return { Text( "editScopeTransParent" ), Text( "editScopeSize" ), Text( "editScopeColor" ), ItemIndex( "radiogrpScopeShape" ) };
}

QString TfrmSettings::WheelFactorText( bool zoomIn ) const
{
  return Text( zoomIn ? "editRateZoomin" : "editRateZoomout" );
}

QString TfrmSettings::DelayText( int n ) const
{
  return Text( n == 1 ? "editDelayGIS1" : "editDelayGIS2" );
}

// Emits no DelayChanged, because setText does not count as a finished edit. A receiver of that
// signal can therefore put a text back without being called again.
void TfrmSettings::SetDelayText( int n, const QString &text )
{
  Control<QLineEdit>( n == 1 ? "editDelayGIS1" : "editDelayGIS2" )->setText( text );
}

// Gathers all comparison options afresh on each call, so a receiver of CompareOptionsChanged need
// not know which control changed. An index other than 1 means swipe.
CompareOptions TfrmSettings::Compare() const
{
  CompareOptions options;
  options.linkExtent = Checked( "ckLinkExtent" );
  options.linkedCursor = Checked( "ckLinkedCursor" );
  options.extentBox = Checked( "ckExtentBox" );
  options.lens = ItemIndex( "radiogrpCompareMode" ) == 1;
  // a radius the windows cannot show is no lens
  options.lensRadius = std::clamp( ParseWholeNumber( Text( "editLensRadius" ) ).value_or( 120 ), 10, 2000 );
  return options;
}

// Trimmed so that a text of nothing but blanks counts as empty, which the dialog's own label
// describes as saving beside the project of window 1.
SharedListOptions TfrmSettings::SharedList() const
{
  return { Text( "editCheckService" ).trimmed(), Text( "editCheckListName" ).trimmed() };
}

// Any index but 0 counts as compact, including the -1 that ItemIndex gives when there is no value.
bool TfrmSettings::CompactButtons() const
{
  return ItemIndex( "radiogrpViewingButtonSize" ) != 0;
}

// The edit shows just for the custom title. Hiding it keeps its text, so switching back brings the
// earlier title up again.
void TfrmSettings::UpdateTitleEdits()
{
  for ( int n = 1; n <= 2; ++n )
    Control<QLineEdit>( n == 1 ? "editTitleGIS1" : "editTitleGIS2" )->setVisible( !WindowTitleOption( n ).projectFileMode );
}

// Searches all nested children, so it does not matter which group holds the control. A value that
// is not valid reads as an empty string.
QString TfrmSettings::Text( const char *editName ) const
{
  return HolderValue( findChild<QWidget *>( QString::fromLatin1( editName ) ) ).toString();
}

bool TfrmSettings::Checked( const char *checkName ) const
{
  return HolderValue( findChild<QWidget *>( QString::fromLatin1( checkName ) ) ).toBool();
}

// The -1 keeps "no value" apart from the first entry, since an invalid QVariant would convert to
// 0.
int TfrmSettings::ItemIndex( const char *name ) const
{
  const QVariant value = HolderValue( findChild<QWidget *>( QString::fromLatin1( name ) ) );
  return value.isValid() ? value.toInt() : -1;
}
