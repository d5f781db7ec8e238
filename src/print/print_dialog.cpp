#include "print_dialog.h"

#include "widgets/dialogs.h"
#include "widgets/error_report.h"
#include "widgets/forms.h"
#include "widgets/radio_group.h"
#include "mapwin/map_window.h"
#include "mapwin/shared_state.h"
#include "kit/map_viewer.h"
#include "platform/printers.h"
#include "platform/private_profile.h"
#include "settings/settings_tables.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>

namespace
{
QLineEdit *NamedEdit( QWidget *parent, const QString &name )
{
  auto *edit = new QLineEdit( parent );
  edit->setObjectName( name );
  return edit;
}
} // namespace

TfrmPrint::TfrmPrint( const QString &settingsPath, QWidget *owner )
  : QDialog( owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint )
  , mSettingsPath( settingsPath )
{
  Forms().print = this;
  setObjectName( "frmPrint" );
  setWindowTitle( "印刷" );
  setModal( false );
  QFont tahoma( "Tahoma" );
  tahoma.setPixelSize( 11 );
  setFont( tahoma );
  BuildLayout();
  Guarded( [this] { FormCreate(); } );
}

TfrmPrint::~TfrmPrint()
{
  if ( Forms().print == this )
    Forms().print = nullptr;
}

void TfrmPrint::BuildLayout()
{
  auto *grid = new QGridLayout( this );

  auto *templateGroup = new QGroupBox( "印刷テンプレートファイル", this );
  templateGroup->setObjectName( "GroupBox1" );
  auto *templateRow = new QHBoxLayout( templateGroup );
  auto *selectTemplate = new QPushButton( "選択", templateGroup );
  selectTemplate->setObjectName( "bbtnSelectPrintTemplate" );
  editTemplateFname = NamedEdit( templateGroup, "editTemplateFname" );
  templateRow->addWidget( selectTemplate );
  templateRow->addWidget( editTemplateFname, 1 );
  grid->addWidget( templateGroup, 0, 0 );

  auto *scaleGroup = new QGroupBox( "縮尺または率", this );
  scaleGroup->setObjectName( "GroupBox2" );
  auto *scaleRow = new QHBoxLayout( scaleGroup );
  cmbScale = new QComboBox( scaleGroup );
  cmbScale->setObjectName( "cmbScale" );
  cmbScale->setEditable( true );
  cmbScale->addItems( { "1/500", "1/1000", "1/2500", "1/5000", "1/10000" } );
  cmbScale->setCurrentIndex( 0 );
  scaleRow->addWidget( cmbScale );
  grid->addWidget( scaleGroup, 0, 1 );

  radiogrpPrintCentroid = new RadioGroup( "印刷範囲基準の設定", { "ビュー全体", "指定レイヤー", "指定座標(Extent)" }, 3, this );
  radiogrpPrintCentroid->setObjectName( "radiogrpPrintCentroid" );
  radiogrpPrintCentroid->SetItemIndex( 0 );
  grid->addWidget( radiogrpPrintCentroid, 1, 0 );

  auto *printerGroup = new QGroupBox( "プリンタと用紙設定", this );
  printerGroup->setObjectName( "GroupBox3" );
  auto *printerRow = new QHBoxLayout( printerGroup );
  auto *printerButton = new QPushButton( "設定ダイアログ", printerGroup );
  printerButton->setObjectName( "bbtnSettingPrint" );
  printerRow->addWidget( printerButton );
  grid->addWidget( printerGroup, 1, 1 );

  // the layer group and the coordinate group share one place
  grpTargetExtentLayer = new QGroupBox( "レイヤー", this );
  grpTargetExtentLayer->setObjectName( "grpTargetExtentLayer" );
  auto *layerRow = new QHBoxLayout( grpTargetExtentLayer );
  cmbPrintCentroidLayer = new QComboBox( grpTargetExtentLayer );
  cmbPrintCentroidLayer->setObjectName( "cmbPrintCentroidLayer" );
  cmbPrintCentroidLayer->setEditable( true );
  cmbPrintCentroidLayer->setMaxVisibleItems( 30 );
  layerRow->addWidget( cmbPrintCentroidLayer );
  grpTargetExtent = new QGroupBox( "指定座標", this );
  grpTargetExtent->setObjectName( "grpTargetExtent" );
  auto *extentRow = new QHBoxLayout( grpTargetExtent );
  editXmin = NamedEdit( grpTargetExtent, "editXmin" );
  editYmin = NamedEdit( grpTargetExtent, "editYmin" );
  editXmax = NamedEdit( grpTargetExtent, "editXmax" );
  editYmax = NamedEdit( grpTargetExtent, "editYmax" );
  const std::pair<const char *, QLineEdit *> boxes[] = { { "最小Ｘ", editXmin }, { "最小Ｙ", editYmin }, { "最大Ｘ", editXmax }, { "最大Ｙ", editYmax } };
  for ( const auto &box : boxes )
  {
    extentRow->addWidget( new QLabel( box.first, grpTargetExtent ) );
    extentRow->addWidget( box.second );
  }
  bbtnSelectByMouseDrag = new QPushButton( "マウスドラッグで指定", grpTargetExtent );
  bbtnSelectByMouseDrag->setObjectName( "bbtnSelectByMouseDrag" );
  bbtnSaveToShapePrintArea = new QPushButton( "シェープで保存", grpTargetExtent );
  bbtnSaveToShapePrintArea->setObjectName( "bbtnSaveToShapePrintArea" );
  extentRow->addWidget( bbtnSelectByMouseDrag );
  extentRow->addWidget( bbtnSaveToShapePrintArea );
  grid->addWidget( grpTargetExtentLayer, 2, 0, 1, 2 );
  grid->addWidget( grpTargetExtent, 3, 0, 1, 2 );

  auto *texts = new QGroupBox( QStringLiteral( "単体印刷の印字テキスト\u3000(印刷テンプレートファイルの「TEXTn=」に対応）\u3000但しテンプレートファイル内の文字列が優先されます" ), this );
  texts->setObjectName( "gboxTEXT" );
  auto *textGrid = new QGridLayout( texts );
  const QStringList digits = { "１", "２", "３", "４", "５", "６", "７", "８" };
  for ( int i = 0; i < 8; ++i )
  {
    editText[i] = NamedEdit( texts, QStringLiteral( "editText%1" ).arg( i + 1 ) );
    const int column = i < 4 ? 0 : 2;
    textGrid->addWidget( new QLabel( "テキスト" + digits.at( i ), texts ), i % 4, column );
    textGrid->addWidget( editText[i], i % 4, column + 1 );
  }
  grid->addWidget( texts, 4, 0, 1, 2 );

  auto *buttons = new QHBoxLayout;
  bbtnOutputPDF = new QPushButton( "PDF出力", this );
  bbtnOutputPDF->setObjectName( "bbtnOutputPDF" );
  bbtnOutputPDF->setVisible( false );
  bbtnStart = new QPushButton( "プレビュー", this );
  bbtnStart->setObjectName( "bbtnStart" );
  bbtnStart->setMinimumWidth( 285 );
  buttons->addStretch( 1 );
  buttons->addWidget( bbtnOutputPDF );
  buttons->addWidget( bbtnStart );
  buttons->addStretch( 1 );
  grid->addLayout( buttons, 5, 0, 1, 2 );
  resize( 650, 286 );

  connect( radiogrpPrintCentroid, &RadioGroup::clicked, this, Guard( [this]( int ) { UpdatePrintBasisControls(); } ) );
  connect( selectTemplate, &QPushButton::clicked, this, Guard( [this] { bbtnSelectPrintTemplateClick(); } ) );
  connect( bbtnSelectByMouseDrag, &QPushButton::clicked, this, Guard( [this] { bbtnSelectByMouseDragClick(); } ) );
  connect( printerButton, &QPushButton::clicked, this, Guard( [this] {
             QPrintDialog dialog( &CurrentPrinter(), this );
             dialog.exec();
           } ) );
  connect( bbtnStart, &QPushButton::clicked, this, Guard( [this] {
             if ( !QFileInfo( editTemplateFname->text() ).isFile() )
             {
               ShowWarning( this, "テンプレートファイルが指定されていないか、\r存在していないようです" );
               return;
             }
             // the template print and its preview are connected here once they are built
           } ) );
}

void TfrmPrint::FormCreate()
{
  LoadPrintSettings();
  UpdatePrintBasisControls();
}

void TfrmPrint::FormDestroy()
{
  SavePrintSettings();
}

void TfrmPrint::LoadPrintSettings()
{
  const PrivateProfile file( mSettingsPath );
  LoadRows( file, kPrintSection, PrintSettingRows(), this );
  const QString section = QString::fromUtf8( kPrintSection );
  ApplyPrinterPaper( file.ReadString( section, "紙の種類", "A4" ), file.ReadInteger( section, "紙サイズフラグ", 0 ),
                     file.ReadInteger( section, "紙の向き", 0 ), file.ReadInteger( section, "プリンタインデックス", -1 ) );
}

void TfrmPrint::SavePrintSettings()
{
  PrivateProfile file( mSettingsPath );
  SaveRows( file, kPrintSection, PrintSettingRows(), this );
  if ( const std::optional<PrinterPaper> paper = ReadPrinterPaper() )
  {
    const QString section = QString::fromUtf8( kPrintSection );
    file.WriteString( section, "紙の種類", paper->formName );
    file.WriteInteger( section, "紙サイズフラグ", static_cast<qint16>( paper->paperSize & 0xFFFF ) );
    file.WriteInteger( section, "紙の向き", static_cast<qint16>( paper->orientation & 0xFFFF ) );
    file.WriteInteger( section, "プリンタインデックス", paper->printerIndex );
  }
  file.Save();
}

void TfrmPrint::UpdatePrintBasisControls()
{
  const int basis = radiogrpPrintCentroid->ItemIndex();
  grpTargetExtentLayer->setVisible( basis == 1 );
  const bool coordinates = basis != 0 && basis != 1;
  grpTargetExtent->setVisible( coordinates );
  bbtnSelectByMouseDrag->setVisible( coordinates );
  bbtnSaveToShapePrintArea->setVisible( coordinates );
}

void TfrmPrint::bbtnSelectByMouseDragClick()
{
  const int n = Called_from == QLatin1String( "GIS1" ) ? 1 : 2;
  MapWindow *window = Forms().Map( n );
  if ( !window )
    return;
  Shared().Window( n ).actionMode = PrintRectangleMode( n );
  window->Viewer()->SetMode( MapViewer::ViewerMode::Select );
  window->oldPos1 = QPoint( 0, 0 );
  window->oldPos2 = QPoint( 0, 0 );
  window->operation_count = 0;
}

void TfrmPrint::bbtnSelectPrintTemplateClick()
{
  if ( const std::optional<QString> path = Dialogs().OpenFile( this, "印刷テンプレートファイルを指定してください", "印刷テンプレート(*.tpl) (*.tpl);;全てのファイル(*.*) (*)" ) )
    editTemplateFname->setText( QFileInfo( *path ).absoluteFilePath() );
}
