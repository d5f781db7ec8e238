/*
 * Each option is one table row tying a settings-file key to a value form, a default text and the
 * object name of the control that holds it while the program runs. LoadRows and SaveRows walk a
 * table in order and move values between file and controls through SetHolderValue and HolderValue,
 * so a new option needs only a row and a control of that name. The controls must exist, be named
 * and have their list items before LoadRows runs. Per-window rows have a type of their own, which
 * LoadRows and SaveRows don't take; WindowSettingKey builds their keys.
 */
#include "settings_tables.h"

#include "widgets/radio_group.h"
#include "platform/private_profile.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>

// Section names and keys are stored as UTF-8 bytes and decoded with fromUtf8 on use; fromLatin1
// would garble them. They are part of the file format: after a rename, values in existing files
// are no longer found.
const char *const kGeneralSection = "作業環境";
const char *const kPrintSection = "印刷設定";

const QList<SettingRow> &GeneralSettingRows()
{
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  // Defaults are texts that LoadRows converts by form. Number-like Text rows such as "1.20" or
  // "$FFFFFFFF" stay exactly as typed, so bad input only shows where the value is converted. Each
  // window's title mode is two Boolean rows with opposite defaults, 1 and 0, so an empty file
  // starts in project-file mode.
  static const QList<SettingRow> rows = {
    { "航空写真自動表示１：画面外自動クリア", ValueForm::Boolean, "1", "ckClearAutoRaster1" },
    { "航空写真自動表示１：ビュー範囲が変更されると自動表示を実行", ValueForm::Boolean, "1", "ckRasterAutoDisplayByViewExtent1" },
    { "航空写真自動表示２：画面外自動クリア", ValueForm::Boolean, "1", "ckClearAutoRaster2" },
    { "航空写真自動表示２：ビュー範囲が変更されると自動表示を実行", ValueForm::Boolean, "1", "ckRasterAutoDisplayByViewExtent2" },
    { "スコープサイズ", ValueForm::Text, "-20", "editScopeSize" },
    { "スコープの色", ValueForm::Text, "255:0:0", "editScopeColor" },
    { "スコープの透過率", ValueForm::Text, "50", "editScopeTransParent" },
    { "2次元ズームイン率", ValueForm::Text, "1.20", "editRateZoomin" },
    { "2次元ズームアウト率", ValueForm::Text, "0.80", "editRateZoomout" },
    { "3次元ズームイン率", ValueForm::Text, "0.05", "editRateZoomin3d" },
    { "3次元ズームアウト率", ValueForm::Text, "0.05", "editRateZoomout3d" },
    { "航空写真自動表示１：レイヤー名", ValueForm::Text, "", "editAutoRasterLayer1" },
    { "航空写真自動表示１：フィールド名", ValueForm::Text, "", "editAutoRasterField1" },
    { "航空写真自動表示１：縮尺", ValueForm::Text, "10000", "cmbAutoRasterScale1" },
    { "航空写真自動表示１：縮尺（個別）", ValueForm::Text, "1000000", "cmbAutoRasterSingleScale1" },
    { "航空写真自動表示１：フォルダ名", ValueForm::Text, "", "editAutoRasterReadFolder1" },
    { "航空写真自動表示１：ファイル拡張子", ValueForm::Text, "JPG", "cmbAutoRasterFileExt1" },
    { "航空写真自動表示１：透過値", ValueForm::Text, "100", "editTransparency1" },
    { "航空写真自動表示１：赤ピクセル", ValueForm::Text, "0", "editPixelRed1" },
    { "航空写真自動表示１：緑ピクセル", ValueForm::Text, "0", "editPixelGreen1" },
    { "航空写真自動表示１：青ピクセル", ValueForm::Text, "0", "editPixelBlue1" },
    { "航空写真自動表示１：透明色ピクセルゾーン１", ValueForm::Text, "$FFFFFFFF", "editPixelZone11" },
    { "航空写真自動表示１：透明色ピクセルゾーン２", ValueForm::Text, "$FFFFFFFF", "editPixelZone12" },
    { "航空写真自動表示２：レイヤー名", ValueForm::Text, "", "editAutoRasterLayer2" },
    { "航空写真自動表示２：フィールド名", ValueForm::Text, "", "editAutoRasterField2" },
    { "航空写真自動表示２：縮尺", ValueForm::Text, "10000", "cmbAutoRasterScale2" },
    { "航空写真自動表示２：縮尺（個別）", ValueForm::Text, "1000000", "cmbAutoRasterSingleScale2" },
    { "航空写真自動表示２：フォルダ名", ValueForm::Text, "", "editAutoRasterReadFolder2" },
    { "航空写真自動表示２：ファイル拡張子", ValueForm::Text, "JPG", "cmbAutoRasterFileExt2" },
    { "航空写真自動表示２：透過値", ValueForm::Text, "100", "editTransparency2" },
    { "航空写真自動表示２：赤ピクセル", ValueForm::Text, "0", "editPixelRed2" },
    { "航空写真自動表示２：緑ピクセル", ValueForm::Text, "0", "editPixelGreen2" },
    { "航空写真自動表示２：青ピクセル", ValueForm::Text, "0", "editPixelBlue2" },
    { "航空写真自動表示２：透明色ピクセルゾーン１", ValueForm::Text, "$FFFFFFFF", "editPixelZone21" },
    { "航空写真自動表示２：透明色ピクセルゾーン２", ValueForm::Text, "$FFFFFFFF", "editPixelZone22" },
    { "指定がないときの検索時優先レイヤー名１", ValueForm::Text, "", "editPriorityLayerNameForSearch1" },
    { "指定がないときの検索時優先フィールド名１", ValueForm::Text, "", "editPriorityFieldNameForSearch1" },
    { "指定がないときの検索時優先レイヤー名２", ValueForm::Text, "", "editPriorityLayerNameForSearch2" },
    { "指定がないときの検索時優先フィールド名２", ValueForm::Text, "", "editPriorityFieldNameForSearch2" },
    { "ウィンドウ１のタイトルカスタムテキスト", ValueForm::Text, "", "editTitleGIS1" },
    { "ウィンドウ２のタイトルカスタムテキスト", ValueForm::Text, "", "editTitleGIS2" },
    { "スコープの形状", ValueForm::Integer, "0", "radiogrpScopeShape" },
    { "検索条件１", ValueForm::Integer, "0", "cmbJoken1" },
    { "検索条件２", ValueForm::Integer, "0", "cmbJoken2" },
    { "ビューイングボタンサイズ", ValueForm::Integer, "0", "radiogrpViewingButtonSize" },
    { "ウィンドウ１のタイトル", ValueForm::Boolean, "1", "radiobtnTitleGIS1" },
    { "ウィンドウ２のタイトル", ValueForm::Boolean, "1", "radiobtnTitleGIS2" },
    { "ウィンドウ１のタイトルカスタム", ValueForm::Boolean, "0", "radiobtnTitleCulsomGIS1" },
    { "ウィンドウ２のタイトルカスタム", ValueForm::Boolean, "0", "radiobtnTitleCulsomGIS2" },
    // the comparison tools: new keys, so older files simply lack them
    { "比較表示：表示範囲を連動", ValueForm::Boolean, "1", "ckLinkExtent" },
    { "比較表示：カーソルを連動", ValueForm::Boolean, "1", "ckLinkedCursor" },
    { "比較表示：表示範囲の枠", ValueForm::Boolean, "1", "ckExtentBox" },
    { "比較表示：比較の方法", ValueForm::Integer, "0", "radiogrpCompareMode" },
    { "比較表示：レンズの半径", ValueForm::Integer, "120", "editLensRadius" },
    // a team's shared check-place list; empty keeps the list beside the project
    { "チェック箇所：PostgreSQLサービス名", ValueForm::Text, "", "editCheckService" },
    { "チェック箇所：一覧名", ValueForm::Text, "", "editCheckListName" },
  };
  return rows;
}

const QList<SettingRow> &PrintSettingRows()
{
  // Rows don't carry their section, so the caller must pass kPrintSection along with this table;
  // short keys such as "縮尺" would otherwise be looked up among the general ones.
  static const QList<SettingRow> rows = {
    { "テンプレートファイル名", ValueForm::Text, "", "editTemplateFname" },
    { "縮尺", ValueForm::Text, "", "cmbScale" },
    { "印刷の中心基準レイヤー", ValueForm::Text, "", "cmbPrintCentroidLayer" },
    { "テキスト１", ValueForm::Text, "", "editText1" },
    { "テキスト２", ValueForm::Text, "", "editText2" },
    { "テキスト３", ValueForm::Text, "", "editText3" },
    { "テキスト４", ValueForm::Text, "", "editText4" },
    { "テキスト５", ValueForm::Text, "", "editText5" },
    { "テキスト６", ValueForm::Text, "", "editText6" },
    { "テキスト７", ValueForm::Text, "", "editText7" },
    { "テキスト８", ValueForm::Text, "", "editText8" },
    { "範囲最小Ｘ", ValueForm::Text, "0", "editXmin" },
    { "範囲最小Ｙ", ValueForm::Text, "0", "editYmin" },
    { "範囲最大Ｘ", ValueForm::Text, "100", "editXmax" },
    { "範囲最大Ｙ", ValueForm::Text, "100", "editYmax" },
    { "印刷の中心基準", ValueForm::Integer, "0", "radiogrpPrintCentroid" },
  };
  return rows;
}

const QList<WindowSettingRow> &WindowSettingRows()
{
  // The last two numbers are loadedBy and savedBy. With 2, 1 the main window's size is restored by
  // window 2 and written by window 1, so the shared key is handled once each way. A key without
  // "%1" must not get savedBy 0, or the two windows would overwrite each other's value.
  static const QList<WindowSettingRow> rows = {
    { "ウィンドウ描画遅延速度%1", ValueForm::Text, "50", WindowHolder::DelayEdit, 0, 0 },
    { "レイヤーレジェンドパネル%1の幅", ValueForm::Integer, "0", WindowHolder::LegendPanelWidth, 0, 0 },
    // one key for both windows, never written: a choice lasts until the program ends
    { "結果グリッドのダブルクリック時の動作", ValueForm::Integer, "4", WindowHolder::DoubleClickAction, 0, -1 },
    { "結果グリッド表示方法", ValueForm::Integer, "1", WindowHolder::ResultDisplay, 0, -1 },
    { "フォーム幅", ValueForm::Integer, "1280", WindowHolder::MainWidth, 2, 1 },
    { "フォーム高", ValueForm::Integer, "1024", WindowHolder::MainHeight, 2, 1 },
  };
  return rows;
}

QString WindowSettingKey( const WindowSettingRow &row, int n )
{
  const QString key = QString::fromUtf8( row.key );
  // The check keeps arg() away from keys without a placeholder, where Qt prints a warning. For n =
  // 1, "レイヤーレジェンドパネル%1の幅" becomes "レイヤーレジェンドパネル１の幅"; any n other than 1 gives "２".
  return key.contains( QLatin1String( "%1" ) ) ? key.arg( n == 1 ? QStringLiteral( "１" ) : QStringLiteral( "２" ) ) : key;
}

QVariant HolderValue( const QWidget *holder )
{
  if ( const auto *edit = qobject_cast<const QLineEdit *>( holder ) )
    return edit->text();
  // A fixed list yields its index, -1 when nothing is chosen. A Text row therefore needs an
  // editable box to keep words rather than a position.
  if ( const auto *combo = qobject_cast<const QComboBox *>( holder ) )
    return combo->isEditable() ? QVariant( combo->currentText() ) : QVariant( combo->currentIndex() );
  if ( const auto *group = qobject_cast<const RadioGroup *>( holder ) )
    return group->ItemIndex();
  if ( const auto *button = qobject_cast<const QAbstractButton *>( holder ) )
    return button->isChecked();
  // A null or unsupported widget gives an invalid QVariant, which SaveRows would write as empty
  // text, 0 or false.
  return QVariant();
}

// Signals are not blocked here, so slots connected to a control's change signals run during
// loading, while later rows still hold their old values.
void SetHolderValue( QWidget *holder, const QVariant &value )
{
  if ( auto *edit = qobject_cast<QLineEdit *>( holder ) )
    edit->setText( value.toString() );
  else if ( auto *combo = qobject_cast<QComboBox *>( holder ) )
  {
    // An index beyond the list clears the choice: 7 in a list of five items becomes -1. A list
    // that is still empty turns even 0 into -1, so its items must be added before loading.
    if ( combo->isEditable() )
      combo->setEditText( value.toString() );
    else
      combo->setCurrentIndex( value.toInt() < combo->count() ? value.toInt() : -1 );
  }
  else if ( auto *group = qobject_cast<RadioGroup *>( holder ) )
    group->SetItemIndex( value.toInt() );
  else if ( auto *button = qobject_cast<QAbstractButton *>( holder ) )
    button->setChecked( value.toBool() );
}

void LoadRows( const PrivateProfile &file, const char *section, const QList<SettingRow> &rows, QWidget *form )
{
  const QString sectionName = QString::fromUtf8( section );
  for ( const SettingRow &row : rows )
  {
    // The search covers nested children too, so group boxes and tabs don't matter, but object
    // names must be unique within the form. A row without a control is skipped here and in
    // SaveRows, which leaves its key in the file untouched.
    QWidget *holder = form->findChild<QWidget *>( QString::fromLatin1( row.holder ) );
    if ( !holder )
      continue;
    const QString key = QString::fromUtf8( row.key );
    // A default has to suit its form: for Boolean only the exact text "1" means true, so "true"
    // would load as false, and for Integer a text that is not a number becomes 0.
    const QString fallback = QString::fromUtf8( row.defaultValue );
    switch ( row.form )
    {
      case ValueForm::Text:
        SetHolderValue( holder, file.ReadString( sectionName, key, fallback ) );
        break;
      case ValueForm::Integer:
        SetHolderValue( holder, file.ReadInteger( sectionName, key, fallback.toInt() ) );
        break;
      case ValueForm::Boolean:
        SetHolderValue( holder, file.ReadBool( sectionName, key, fallback == QLatin1String( "1" ) ) );
        break;
    }
  }
}

// Every row that has a control is written, changed or not, so defaults end up in the file after
// the first save and a default altered later in the table won't reach that file.
void SaveRows( PrivateProfile &file, const char *section, const QList<SettingRow> &rows, QWidget *form )
{
  const QString sectionName = QString::fromUtf8( section );
  for ( const SettingRow &row : rows )
  {
    const QWidget *holder = form->findChild<QWidget *>( QString::fromLatin1( row.holder ) );
    if ( !holder )
      continue;
    const QString key = QString::fromUtf8( row.key );
    // The control's value is converted by the row's form, not by the control's type. An Integer
    // row held by a text edit thus saves "120" as 120, but blank or non-numeric text as 0.
    const QVariant value = HolderValue( holder );
    switch ( row.form )
    {
      case ValueForm::Text:
        file.WriteString( sectionName, key, value.toString() );
        break;
      case ValueForm::Integer:
        file.WriteInteger( sectionName, key, value.toInt() );
        break;
      case ValueForm::Boolean:
        file.WriteBool( sectionName, key, value.toBool() );
        break;
    }
  }
}

QString SettingsFilePath( const QString &folder )
{
  // Only joins the names; neither the folder nor the file is checked or created.
  return QDir( folder ).filePath( QStringLiteral( "orvanta_sync.ini" ) );
}
