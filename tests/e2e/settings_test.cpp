// The settings file read into the controls at start and written back at the end.

#include "widgets/forms.h"
#include "app/main_window.h"
#include "app/translations.h"
#include "widgets/radio_group.h"
#include "kit/map_viewer.h"
#include "mapwin/map_window.h"
#include "platform/private_profile.h"
#include "print/print_dialog.h"
#include "settings/settings_dialog.h"
#include "settings/settings_tables.h"
#include "support/program_fixture.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTranslator>

#include <qgsmarkersymbol.h>
#include <qgsrenderer.h>
#include <qgsrendercontext.h>
#include <qgsvectorlayer.h>

namespace
{
// Looks the form up on each call instead of keeping a pointer, so a call after a second Start()
// gets whatever form is registered then.
TfrmSettings *Settings()
{
  return Forms().settings;
}

// Finds the widget by object name and reads it through HolderValue, so line edits such as
// editScopeColor and combo boxes such as cmbAutoRasterScale1 can share one table of expected
// texts. The name must exist on the form: findChild gives null for an unknown one, and that null
// is passed straight on.
QString EditText( QWidget *form, const char *name )
{
  return HolderValue( form->findChild<QWidget *>( name ) ).toString();
}
} // namespace

// Goes round the whole circle with one fixture: start without a prepared settings file, check the
// defaults, change some holders, end, check the file, then start again and see which changes came
// back.
TEST( Settings, FirstStartShowsTheDefaultsAndTheEndWritesTheKeys )
{
  ProgramFixture program;
  program.Start();
  struct TextCase
  {
      const char *holder;
      QString value;
  };
  // Values are compared as text, so their format counts too: "1.20" would not match "1.2", nor
  // "$FFFFFFFF" a decimal number.
  const TextCase texts[] = {
    { "editScopeColor", "255:0:0" },         { "editScopeTransParent", "50" },     { "editScopeSize", "-20" },
    { "editRateZoomin", "1.20" },            { "editRateZoomout", "0.80" },        { "cmbAutoRasterScale1", "10000" },
    { "cmbAutoRasterSingleScale2", "1000000" }, { "cmbAutoRasterFileExt1", "JPG" }, { "editTransparency2", "100" },
    { "editPixelRed1", "0" },                { "editPixelZone11", "$FFFFFFFF" },   { "editPixelZone22", "$FFFFFFFF" },
    { "editDelayGIS1", "50" },               { "editDelayGIS2", "50" },
  };
  for ( const TextCase &c : texts )
    EXPECT_EQ( EditText( Settings(), c.holder ), c.value ) << c.holder;
  for ( const char *check : { "ckClearAutoRaster1", "ckRasterAutoDisplayByViewExtent1", "ckClearAutoRaster2", "ckRasterAutoDisplayByViewExtent2",
                              "radiobtnTitleGIS1", "radiobtnTitleGIS2" } )
    EXPECT_TRUE( Settings()->Checked( check ) ) << check;
  EXPECT_FALSE( Settings()->Checked( "radiobtnTitleCulsomGIS1" ) );
  for ( int n = 1; n <= 2; ++n )
  {
    EXPECT_EQ( program.Window( n )->LegendPanelWidth(), 0 );
    EXPECT_EQ( program.Window( n )->cmbDoWhenDoubleClick->currentIndex(), 4 );
    EXPECT_EQ( program.Window( n )->cmbResultDisplay->currentIndex(), 1 );
    // The same 50 that editDelayGIS1 and editDelayGIS2 show above, which proves the delay got past
    // the dialog to both viewers.
    EXPECT_EQ( program.Window( n )->Viewer()->DelayedUpdate(), 50 );
  }
  // the stored size, within the screen (the offscreen screen is smaller)
  EXPECT_EQ( Forms().main->frameGeometry().size(), QSize( 1280, 1024 ).boundedTo( Forms().main->screen()->availableGeometry().size() ) );
  TfrmPrint *print = Forms().print;
  EXPECT_EQ( print->cmbScale->currentText(), "" );
  EXPECT_EQ( print->editText[0]->text(), "" );
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  // Comparing the four edits as one list shows them together when one is wrong.
  EXPECT_EQ( ( QStringList { print->editXmin->text(), print->editYmin->text(), print->editXmax->text(), print->editYmax->text() } ),
             ( QStringList { "0", "0", "100", "100" } ) );
  EXPECT_EQ( print->radiogrpPrintCentroid->ItemIndex(), 0 );

  // change a few holders, end, and look at the file
  Settings()->Control<QLineEdit>( "editScopeColor" )->setText( "1:2:3" );
  // Opens the legend panel of window 2 alone. The second start expects 230 there and 0 in window
  // 1, so mixed-up width keys would show.
  program.Window( 2 )->Button( "bbtnLayerPanelChange" )->click();
  print->editText[7]->setText( "テキスト八" );
  // Moves away from the default 1 on purpose: after the second start, 1 means the change was not
  // saved, while 0 would mean it was.
  program.Window( 1 )->cmbResultDisplay->setCurrentIndex( 0 );
  program.End();

  const PrivateProfile file( program.SettingsPath() );
  // Runs over the setting tables themselves, so a row added to them is checked here without a
  // change to the test.
  for ( const SettingRow &row : GeneralSettingRows() )
    EXPECT_TRUE( file.HasKey( kGeneralSection, QString::fromUtf8( row.key ) ) ) << row.key;
  for ( const SettingRow &row : PrintSettingRows() )
    EXPECT_TRUE( file.HasKey( kPrintSection, QString::fromUtf8( row.key ) ) ) << row.key;
  // The four paper and printer keys are expected exactly when the machine has a printer, so the
  // flag serves as the expected value and the loop works on both kinds of machine.
  const bool printer = !QPrinterInfo::availablePrinters().isEmpty();
  for ( const char *key : { "紙の種類", "紙サイズフラグ", "紙の向き", "プリンタインデックス" } )
    EXPECT_EQ( file.HasKey( kPrintSection, QString::fromUtf8( key ) ), printer ) << key;
  // These are written whether or not the run changed them: window 1's panel was left alone, and
  // its width key is still expected.
  for ( const char *key : { "ウィンドウ描画遅延速度１", "ウィンドウ描画遅延速度２", "レイヤーレジェンドパネル１の幅", "レイヤーレジェンドパネル２の幅", "フォーム幅",
                            "フォーム高" } )
    EXPECT_TRUE( file.HasKey( kGeneralSection, QString::fromUtf8( key ) ) ) << key;
  for ( const char *key : { "結果グリッドのダブルクリック時の動作", "結果グリッド表示方法" } )
    EXPECT_FALSE( file.HasKey( kGeneralSection, QString::fromUtf8( key ) ) ) << key;

  // a second start reads back what the first wrote
  program.Start();
  EXPECT_EQ( EditText( Settings(), "editScopeColor" ), "1:2:3" );
  EXPECT_EQ( program.Window( 2 )->LegendPanelWidth(), 230 );
  EXPECT_EQ( program.Window( 1 )->LegendPanelWidth(), 0 );
  EXPECT_EQ( Forms().print->editText[7]->text(), "テキスト八" );
  EXPECT_EQ( program.Window( 1 )->cmbResultDisplay->currentIndex(), 1 ) << "the result-grid keys are never saved";
}

// Starts from a hand-written file. It has to be written before Start(), which is when the values
// are read into the controls.
TEST( Settings, FileValuesReachTheirHolders )
{
  ProgramFixture program;
  // The values use several notations. "$2" is read as index 2 and 0x1 as item 1, the blanks and
  // quotes around 旧測量 are dropped, and abc, which is no Boolean, falls back to the default.
  program.WriteSettings( "[作業環境]\r\n"
                         "ウィンドウ１のタイトル=1\r\n"
                         "ウィンドウ１のタイトルカスタム=1\r\n"
                         "ウィンドウ２のタイトル=0\r\n"
                         "ウィンドウ２のタイトルカスタム=0\r\n"
                         "ウィンドウ１のタイトルカスタムテキスト=  \"旧測量\"  \r\n"
                         "ウィンドウ描画遅延速度１=10\r\n"
                         "ウィンドウ描画遅延速度２=250\r\n"
                         "結果グリッドのダブルクリック時の動作=$2\r\n"
                         "結果グリッド表示方法=0\r\n"
                         "スコープの形状=0x1\r\n"
                         "検索条件２=7\r\n"
                         "航空写真自動表示１：画面外自動クリア=2\r\n"
                         "航空写真自動表示２：画面外自動クリア=abc\r\n"
                         "フォーム幅=700\r\n"
                         "フォーム高=500\r\n" );
  program.Start();
  // both title buttons on: the custom one wins; both off: neither
  EXPECT_FALSE( Settings()->Checked( "radiobtnTitleGIS1" ) );
  EXPECT_TRUE( Settings()->Checked( "radiobtnTitleCulsomGIS1" ) );
  EXPECT_FALSE( Settings()->Checked( "radiobtnTitleGIS2" ) );
  EXPECT_FALSE( Settings()->Checked( "radiobtnTitleCulsomGIS2" ) );
  EXPECT_EQ( program.Window( 1 )->Caption(), "旧測量" );
  // With neither title button on, the caption is the standard title.
  EXPECT_EQ( program.Window( 2 )->Caption(), "GISウィンドウ2" );
  // isVisibleTo() asks whether the edit would show if the dialog did. isVisible() would be false
  // for any control of a dialog that is not open.
  EXPECT_TRUE( Settings()->Control<QLineEdit>( "editTitleGIS2" )->isVisibleTo( Settings() ) );

  EXPECT_EQ( program.Window( 1 )->Viewer()->DelayedUpdate(), 10 );
  EXPECT_EQ( program.Window( 2 )->Viewer()->DelayedUpdate(), 250 );
  for ( int n = 1; n <= 2; ++n )
  {
    // The two result-grid keys carry no window number, so a single value sets both windows.
    EXPECT_EQ( program.Window( n )->cmbDoWhenDoubleClick->currentIndex(), 2 );
    EXPECT_EQ( program.Window( n )->cmbResultDisplay->currentIndex(), 0 );
  }
  EXPECT_EQ( Settings()->ItemIndex( "radiogrpScopeShape" ), 1 );
  EXPECT_EQ( Settings()->ItemIndex( "cmbJoken2" ), 7 );
  EXPECT_TRUE( Settings()->Checked( "ckClearAutoRaster1" ) );
  EXPECT_TRUE( Settings()->Checked( "ckClearAutoRaster2" ) ) << "an unreadable Boolean gives the default";
  // The stored size is compared with the frame geometry, so 700 by 500 includes the title bar and
  // borders.
  EXPECT_EQ( Forms().main->frameGeometry().size(), QSize( 700, 500 ) );

  // the result-grid keys survive every save unchanged
  program.End();
  const PrivateProfile file( program.SettingsPath() );
  // Still "$2" and not "2": the text in the file was left alone, not read as a number and written
  // again.
  EXPECT_EQ( file.ReadString( kGeneralSection, "結果グリッドのダブルクリック時の動作", "" ), "$2" );
  EXPECT_EQ( file.ReadString( kGeneralSection, "ウィンドウ２のタイトル", "" ), "0" );
}

// Only window 2 gets a bad delay, while the button size key is meant for both windows. Window 1
// therefore shows what window 2 would have looked like had its creation run to the end.
TEST( Settings, UnreadableDelayStopsTheWindowCreation )
{
  ProgramFixture program;
  program.WriteSettings( "[作業環境]\r\nウィンドウ描画遅延速度２=fast\r\nビューイングボタンサイズ=1\r\n" );
  program.Start();
  ASSERT_EQ( program.Dialogs().messages.size(), 1 );
  // window 2 skipped the rest of its creation: no compact toolbar there
  EXPECT_EQ( program.Window( 2 )->Button( "bbtnZoomin" )->width(), 70 );
  // The compact width, 35 against the normal 70, shows that the size key itself was read
  // correctly.
  EXPECT_EQ( program.Window( 1 )->Button( "bbtnZoomin" )->width(), 35 );
}

TEST( Settings, OptionsDialogControls )
{
  ProgramFixture program;
  program.Start();
  TfrmSettings *settings = Settings();
  auto *track = settings->Control<QSlider>( "TrackBarScope" );
  auto *transparency = settings->Control<QLineEdit>( "editScopeTransParent" );
  EXPECT_EQ( track->value(), 50 );
  // The link runs one way. Moving the slider to 100 writes "100" into the edit, but setting the
  // edit to "30" leaves the slider at 100.
  track->setValue( 100 );
  EXPECT_EQ( transparency->text(), "100" );
  transparency->setText( "30" );
  EXPECT_EQ( track->value(), 100 );

  // the colour picker: pure blue gives 0:0:255; cancelling keeps the text; topmost afterwards
  program.Dialogs().colors.enqueue( QColor( 0, 0, 255 ) );
  settings->Control<QPushButton>( "bbtnSetScopeColor" )->click();
  EXPECT_EQ( settings->Text( "editScopeColor" ), "0:0:255" );
  program.Dialogs().colors.enqueue( std::nullopt );
  settings->Control<QPushButton>( "bbtnSetScopeColor" )->click();
  EXPECT_EQ( settings->Text( "editScopeColor" ), "0:0:255" );
  // The flag is on once the colour dialog has run. EnterInAnOptionsEditPressesNoButton relies on
  // this and takes a missing flag as proof that no colour dialog ran.
  EXPECT_TRUE( settings->windowFlags().testFlag( Qt::WindowStaysOnTopHint ) );

  // window titles switch at once with the mode
  settings->Control<QLineEdit>( "editTitleGIS1" )->setText( "新測量" );
  settings->Control<QRadioButton>( "radiobtnTitleCulsomGIS1" )->click();
  EXPECT_TRUE( settings->Control<QLineEdit>( "editTitleGIS1" )->isVisibleTo( settings ) );
  EXPECT_FALSE( settings->Checked( "radiobtnTitleGIS1" ) );
  EXPECT_EQ( program.Window( 1 )->Caption(), "新測量" );
  settings->Control<QRadioButton>( "radiobtnTitleGIS1" )->click();
  EXPECT_FALSE( settings->Control<QLineEdit>( "editTitleGIS1" )->isVisibleTo( settings ) );
  EXPECT_EQ( program.Window( 1 )->Caption(), "GISウィンドウ1" );

  // the folder buttons fill the edit beside them
  program.Dialogs().folders.enqueue( QString( "/data/photos" ) );
  settings->Control<QPushButton>( "bbtnSelectAutoRasterReadFolder2" )->click();
  EXPECT_EQ( settings->Text( "editAutoRasterReadFolder2" ), "/data/photos" );

  // item lists
  auto *scales = settings->Control<QComboBox>( "cmbAutoRasterScale1" );
  EXPECT_EQ( scales->count(), 20 );
  EXPECT_EQ( scales->itemText( 19 ), "1000000" );
  auto *conditions = settings->Control<QComboBox>( "cmbJoken1" );
  // Compared character by character, with half-width and full-width brackets mixed as they stand
  // in the list.
  EXPECT_EQ( conditions->itemText( 2 ), ">= (以上）" );
  EXPECT_EQ( conditions->itemText( 3 ), "< （より小さい)" );
  EXPECT_TRUE( settings->Checked( "ckRasterAutoDisplayByViewExtent1" ) );
  // The options open without being modal, so the map windows can still be used beside them.
  Forms().main->O2Click();
  EXPECT_TRUE( settings->isVisible() );
  EXPECT_FALSE( settings->isModal() );
}

TEST( Settings, PrinterKeysWithoutAPrinterStayUntouched )
{
  // With a printer present these keys are written at the end, as the first test expects, so the
  // check for untouched values has meaning only without one.
  if ( !QPrinterInfo::availablePrinters().isEmpty() )
    GTEST_SKIP() << "this machine has a printer";
  ProgramFixture program;
  // With no printer at all, index 7 lies outside the list. Applying it would bring up an error
  // message, and the test expects none.
  program.WriteSettings( "[印刷設定]\r\n紙の種類=B5\r\n紙サイズフラグ=65545\r\n紙の向き=2\r\nプリンタインデックス=7\r\n" );
  program.Start();
  EXPECT_TRUE( program.Dialogs().messages.isEmpty() ) << "no printer: nothing is applied, so no index error";
  program.End();
  const PrivateProfile file( program.SettingsPath() );
  EXPECT_EQ( file.ReadString( kPrintSection, "紙サイズフラグ", "" ), "65545" );
  EXPECT_EQ( file.ReadString( kPrintSection, "プリンタインデックス", "" ), "7" );
}

TEST( Settings, AbsurdWindowValuesAreClampedAndTheTextsKept )
{
  ProgramFixture program;
  program.WriteSettings( "[作業環境]\r\nフォーム幅=-500\r\nフォーム高=-500\r\nレイヤーレジェンドパネル１の幅=100000\r\nスコープサイズ=-100000\r\n" );
  // A project is opened because the scope layer examined below is one of the working layers added
  // after the project's own.
  program.Start( { DemoPath( "old.ttkproject" ) } );
  const QSize screen = Forms().main->screen()->availableGeometry().size();
  const QSize outer = Forms().main->frameGeometry().size();
  // The lower limit is 640 by 480, or the screen where that is smaller. On a screen 600 wide,
  // min(640, 600) asks for at least 600.
  EXPECT_GE( outer.width(), std::min( 640, screen.width() ) );
  EXPECT_GE( outer.height(), std::min( 480, screen.height() ) );
  // However large the stored width, the panel may take at most half the screen: 400 on a screen
  // 800 wide, not the 100000 from the file.
  EXPECT_LE( program.Window( 1 )->LegendPanelWidth(), screen.width() / 2 );
  EXPECT_GT( program.Window( 1 )->Viewer()->width(), 0 ) << "the map stays visible";
  // the user's text stays; what is drawn is at most a window-sized marker
  EXPECT_EQ( Settings()->Text( "editScopeSize" ), "-100000" );
  auto *scope = qobject_cast<QgsVectorLayer *>( program.Window( 1 )->Viewer()->Get( "_Generate_Scope" ) );
  // ASSERT rather than EXPECT here and below, since the next lines use the pointer or take the
  // first symbol.
  ASSERT_NE( scope, nullptr );
  QgsRenderContext context;
  const QgsSymbolList symbols = scope->renderer()->symbols( context );
  ASSERT_FALSE( symbols.isEmpty() );
  auto *marker = dynamic_cast<QgsMarkerSymbol *>( symbols.first() );
  ASSERT_NE( marker, nullptr );
  EXPECT_LE( marker->size(), 200.0 );
}

// In a QDialog, Enter in a line edit presses the default or an auto-default button. Here that
// could open the colour dialog or a folder dialog while the user merely confirms a value.
TEST( Settings, EnterInAnOptionsEditPressesNoButton )
{
  ProgramFixture program;
  program.Start();
  TfrmSettings *settings = Settings();
  Forms().main->O2Click();
  auto *edit = settings->Control<QLineEdit>( "editScopeSize" );
  edit->setFocus();
  // Return and the keypad's Enter are different key codes, and a QDialog reacts to both.
  QTest::keyClick( edit, Qt::Key_Return );
  QTest::keyClick( edit, Qt::Key_Enter );
  EXPECT_FALSE( settings->windowFlags().testFlag( Qt::WindowStaysOnTopHint ) ) << "the colour dialog did not run";
  EXPECT_TRUE( settings->isVisible() );
  // A QPushButton in a QDialog is auto-default unless told otherwise, so this loop catches a newly
  // added button on which it was not switched off.
  for ( QPushButton *button : settings->findChildren<QPushButton *>() )
    EXPECT_FALSE( button->autoDefault() || button->isDefault() ) << button->objectName().toStdString();
}

TEST( Settings, ASaveThatFailsIsReportedInJapaneseWhileTheMainWindowShows )
{
  ProgramFixture program;
  program.Start();
  // a folder where the file should be refuses the write, root or not
  QFile::remove( program.SettingsPath() );
  ASSERT_TRUE( QDir().mkpath( program.SettingsPath() ) );
  // Closing the main window already saves, so the message appears while there is still a window to
  // show it over. The End() further down must not report the failure a second time.
  Forms().main->close();
  const QStringList texts = program.Dialogs().Texts();
  ASSERT_EQ( texts.size(), 1 ) << "reported as the window closes, once:\n" << texts.join( "\n" ).toStdString();
  EXPECT_TRUE( texts.first().startsWith( "設定ファイルに書き込めません" ) ) << texts.first().toStdString();
  EXPECT_TRUE( texts.first().contains( "同じ名前のフォルダがあります" ) ) << texts.first().toStdString();
  program.End();
  EXPECT_EQ( program.Dialogs().Texts().size(), 1 ) << "not again as the forms end";
}

TEST( Settings, QtsOwnDialogsSpeakJapanese )
{
  EXPECT_TRUE( InstallJapaneseTranslations( QCoreApplication::instance() ).isEmpty() );
  EXPECT_EQ( QCoreApplication::translate( "QPlatformTheme", "Cancel" ), QStringLiteral( "キャンセル" ) );
  EXPECT_EQ( QCoreApplication::translate( "QPrintPreviewDialog", "Print Preview" ), QStringLiteral( "印刷のプレビュー" ) );
  // The translators belong to the application object, which outlives this test. Left installed,
  // they would change the texts seen by later tests in the same process. findChildren() returns
  // its own list, so deleting inside the loop does not disturb it.
  for ( QTranslator *translator : QCoreApplication::instance()->findChildren<QTranslator *>( QString(), Qt::FindDirectChildrenOnly ) )
  {
    QCoreApplication::removeTranslator( translator );
    delete translator;
  }
}

TEST( Settings, ConfirmedDelaysAndTitlesApplyAtOnce )
{
  ProgramFixture program;
  program.Start( { DemoPath( "old.ttkproject" ), DemoPath( "new.ttkproject" ) } );
  TfrmSettings *settings = Settings();
  Forms().main->O2Click();
  // Replaces the text and confirms it with Return, as a user would. The edit needs the focus, so
  // the dialog has to be open first.
  const auto type = []( QLineEdit *edit, const QString &text ) {
    edit->setFocus();
    edit->selectAll();
    edit->insert( text ); // typed: QTest types no Japanese
    QTest::keyClick( edit, Qt::Key_Return );
  };
  type( settings->Control<QLineEdit>( "editDelayGIS2" ), "250" );
  EXPECT_EQ( program.Window( 2 )->Viewer()->DelayedUpdate(), 250 );
  EXPECT_EQ( program.Window( 1 )->Viewer()->DelayedUpdate(), 50 );

  // the custom text applies as it is confirmed, the radio buttons untouched
  settings->Control<QRadioButton>( "radiobtnTitleCulsomGIS1" )->setChecked( true );
  type( settings->Control<QLineEdit>( "editTitleGIS1" ), "旧地図" );
  EXPECT_EQ( program.Window( 1 )->Caption(), "旧地図" );

  // a bad delay says so once, and the viewer keeps its delay
  type( settings->Control<QLineEdit>( "editDelayGIS1" ), "abc" );
  // QLineEdit can signal the end of editing both on Return and when the focus leaves, so one bad
  // text could be reported twice. The count below must stay at 1.
  settings->Control<QLineEdit>( "editTitleGIS1" )->setFocus(); // the focus leaves too
  EXPECT_EQ( program.Dialogs().messages.size(), 1 );
  EXPECT_EQ( program.Window( 1 )->Viewer()->DelayedUpdate(), 50 );
}
