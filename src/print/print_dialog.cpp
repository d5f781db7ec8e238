/*
 * Builds the print dialog in code and turns its controls into a page with two maps, for preview or
 * for a PDF or PNG file. The constructor creates the widgets first and then loads the settings
 * into them; FormDestroy saves them. ShowFor records in Called_from which map window the dialog
 * serves, and that decides whose coordinates the four boxes hold. Preview and file output share
 * BuildTemplatePrint, which reads the controls afresh for each page. ShowTypedArea keeps the
 * rectangle on the served map in step with the boxes.
 */
#include "print_dialog.h"

#include "widgets/dialogs.h"
#include "widgets/error_report.h"
#include "widgets/forms.h"
#include "widgets/radio_group.h"
#include "kit/map_viewer.h"
#include "mapwin/linked_views.h"
#include "mapwin/map_actions.h"
#include "mapwin/map_window.h"
#include "mapwin/print_area_tool.h"
#include "mapwin/shared_state.h"
#include "mapwin/window_tools.h"
#include "platform/printers.h"
#include "platform/private_profile.h"
#include "print_area_shape.h"
#include "print_scale.h"
#include "print_text.h"
#include "mapwin/layer_helpers.h"
#include "settings/settings_tables.h"
#include "template_print.h"
#include "util/conversions.h"
#include "util/error.h"
#include "util/form_placement.h"

#include <qgscoordinatetransform.h>
#include <qgsexception.h>
#include <qgslayertree.h>
#include <qgsmapcanvas.h>
#include <qgsmaplayer.h>
#include <qgsprintlayout.h>
#include <qgsproject.h>

#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>

#include <cmath>

namespace
{
// The parent owns the widget, so the raw pointers the dialog keeps to its controls are not deleted
// by hand.
QLineEdit *NamedEdit( QWidget *parent, const QString &name )
{
  auto *edit = new QLineEdit( parent );
  edit->setObjectName( name );
  return edit;
}

QPushButton *NamedButton( QWidget *parent, const QString &name, const QString &caption )
{
  auto *button = new QPushButton( caption, parent );
  button->setObjectName( name );
  // Enter in an edit box presses "プレビュー" and nothing else
  button->setAutoDefault( false );
  return button;
}

QGroupBox *NamedGroup( QWidget *parent, const QString &name, const QString &caption, const QRect &place )
{
  auto *group = new QGroupBox( caption, parent );
  group->setObjectName( name );
  group->setGeometry( place );
  return group;
}

// Passing the group to the constructor also installs the layout on it. Layout must offer
// setContentsMargins and setSpacing, as the box and grid layouts used here do.
template<typename Layout> Layout *TightLayout( QWidget *group )
{
  auto *layout = new Layout( group );
  layout->setContentsMargins( 6, 0, 6, 2 );
  layout->setSpacing( 4 );
  return layout;
}

// The layers and the legend tree are pointers to the viewer's own objects, so the project must
// stay loaded while the page is in use. Extent and ratio come from the caller, because they depend
// on the dialog and not on the viewer alone.
PrintMap MapOfViewer( const MapViewer *viewer, const QgsRectangle &extent, double ratio )
{
  PrintMap map;
  map.layers = viewer->Canvas()->layers();
  map.crs = viewer->Frame().crs;
  map.transformContext = viewer->Project()->transformContext();
  map.extent = extent;
  map.scaleRatio = ratio;
  map.legendTree = viewer->Project()->layerTreeRoot();
  return map;
}

// Only the last ending is cut: "/maps/town.v2.qgz" gives "town.v2". A window without a project
// path gives empty text.
QString ProjectNameOf( int n )
{
  const QString path = Shared().Window( n ).projectPath;
  return path.isEmpty() ? QString() : QFileInfo( path ).completeBaseName();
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
  // The font is set before BuildLayout, which copies it for the smaller captions and measures
  // button widths with it. Its size is in pixels because the groups sit at fixed pixel places.
  QFont tahoma( "Tahoma" );
  tahoma.setPixelSize( 11 );
  setFont( tahoma );
  BuildLayout();
  Guarded( [this] { FormCreate(); } );
}

TfrmPrint::~TfrmPrint()
{
  // Clears the entry only while it still points here, so a dialog registered later is not dropped
  // by the end of this one.
  if ( Forms().print == this )
    Forms().print = nullptr;
}

// Must run once, before anything reads or fills the controls. The groups have fixed places in a
// window of fixed size; only their contents are arranged by layouts.
void TfrmPrint::BuildLayout()
{
  auto *templateGroup = NamedGroup( this, "GroupBox1", "印刷テンプレートファイル", QRect( 8, 3, 496, 45 ) );
  auto *templateRow = TightLayout<QHBoxLayout>( templateGroup );
  bbtnSelectPrintTemplate = NamedButton( templateGroup, "bbtnSelectPrintTemplate", "選択" );
  editTemplateFname = NamedEdit( templateGroup, "editTemplateFname" );
  templateRow->addWidget( bbtnSelectPrintTemplate );
  templateRow->addWidget( editTemplateFname, 1 );

  auto *scaleGroup = NamedGroup( this, "GroupBox2", "縮尺または率", QRect( 509, 4, 128, 44 ) );
  auto *scaleRow = TightLayout<QHBoxLayout>( scaleGroup );
  cmbScale = new QComboBox( scaleGroup );
  cmbScale->setObjectName( "cmbScale" );
  cmbScale->setEditable( true );
  // A typed scale is not added to the list. The print reads the current text, so a value outside
  // the list works as long as it can be parsed.
  cmbScale->setInsertPolicy( QComboBox::NoInsert );
  cmbScale->addItems( { "1/500", "1/1000", "1/2500", "1/5000", "1/10000" } );
  cmbScale->setCurrentIndex( 0 );
  scaleRow->addWidget( cmbScale );

  auto *printerGroup = NamedGroup( this, "GroupBox3", "プリンタと用紙設定", QRect( 509, 47, 128, 38 ) );
  auto *printerRow = TightLayout<QHBoxLayout>( printerGroup );
  bbtnSettingPrint = NamedButton( printerGroup, "bbtnSettingPrint", "設定ダイアログ" );
  printerRow->addWidget( bbtnSettingPrint );

  // The order of the items is the basis number used elsewhere: 0 is the whole view, 1 a named
  // layer, 2 the typed coordinates. UpdatePrintBasisControls and BuildTemplatePrint both rely on
  // it.
  radiogrpPrintCentroid = new RadioGroup( "印刷範囲基準の設定", { "ビュー全体", "指定レイヤー", "指定座標(Extent)" }, 3, this );
  radiogrpPrintCentroid->setObjectName( "radiogrpPrintCentroid" );
  radiogrpPrintCentroid->setGeometry( 8, 50, 495, 35 );
  // the three items share one row of a low group
  radiogrpPrintCentroid->layout()->setContentsMargins( 6, 0, 6, 0 );
  radiogrpPrintCentroid->SetItemIndex( 0 );

  // the layer group and the coordinate group share one place
  grpTargetExtentLayer = NamedGroup( this, "grpTargetExtentLayer", "レイヤー", QRect( 8, 84, 629, 40 ) );
  auto *layerRow = TightLayout<QHBoxLayout>( grpTargetExtentLayer );
  cmbPrintCentroidLayer = new QComboBox( grpTargetExtentLayer );
  cmbPrintCentroidLayer->setObjectName( "cmbPrintCentroidLayer" );
  cmbPrintCentroidLayer->setEditable( true );
  cmbPrintCentroidLayer->setInsertPolicy( QComboBox::NoInsert );
  cmbPrintCentroidLayer->setMaxVisibleItems( 30 );
  layerRow->addWidget( cmbPrintCentroidLayer, 1 );
  layerRow->addStretch( 1 );

  grpTargetExtent = NamedGroup( this, "grpTargetExtent", "指定座標", QRect( 8, 85, 629, 38 ) );
  auto *extentRow = TightLayout<QHBoxLayout>( grpTargetExtent );
  editXmin = NamedEdit( grpTargetExtent, "editXmin" );
  editYmin = NamedEdit( grpTargetExtent, "editYmin" );
  editXmax = NamedEdit( grpTargetExtent, "editXmax" );
  editYmax = NamedEdit( grpTargetExtent, "editYmax" );
  const std::pair<const char *, QLineEdit *> boxes[] = { { "最小Ｘ", editXmin }, { "最小Ｙ", editYmin }, { "最大Ｘ", editXmax }, { "最大Ｙ", editYmax } };
  QFont boxFont = font();
  // a plane coordinate with three decimals ("-35842.657") fits the narrow box whole
  boxFont.setPixelSize( 10 );
  for ( const auto &box : boxes )
  {
    extentRow->addWidget( new QLabel( box.first, grpTargetExtent ) );
    extentRow->addWidget( box.second, 1 );
    box.second->setFont( boxFont );
    // The lambda below outlives this loop, so it captures a copy of the pointer and not the loop's
    // box.
    QLineEdit *edit = box.second;
    // a number set by the drag shows from its sign on, should it still not fit
    connect( edit, &QLineEdit::textChanged, edit, [edit] {
      // While the user is typing in the box the cursor stays where it is.
      if ( !edit->hasFocus() )
        edit->setCursorPosition( 0 );
    } );
    // typed coordinates move the rectangle on the map: what shows is what prints
    connect( edit, &QLineEdit::textEdited, this, Guard( [this]( const QString & ) { ShowTypedArea(); } ) );
  }
  bbtnSelectByMouseDrag = NamedButton( grpTargetExtent, "bbtnSelectByMouseDrag", "マウスドラッグで指定" );
  bbtnSaveToShapePrintArea = NamedButton( grpTargetExtent, "bbtnSaveToShapePrintArea", "シェープで保存" );
  extentRow->setSpacing( 2 );
  for ( QPushButton *button : { bbtnSelectByMouseDrag, bbtnSaveToShapePrintArea } )
  {
    // narrow buttons leave the coordinate boxes room for "-35685.315"
    button->setMaximumWidth( button->fontMetrics().horizontalAdvance( button->text() ) + 12 );
    extentRow->addWidget( button );
  }

  gboxTEXT = NamedGroup( this, "gboxTEXT",
                         QStringLiteral( "単体印刷の印字テキスト\u3000(印刷テンプレートファイルの「TEXTn=」に対応）\u3000但しテンプレートファイル内の文字列が優先されます" ),
                         QRect( 9, 128, 621, 121 ) );
  // a smaller caption font lets the whole caption fit the group's width
  QFont captionFont = font();
  captionFont.setPixelSize( 10 );
  gboxTEXT->setFont( captionFont );
  auto *textGrid = TightLayout<QGridLayout>( gboxTEXT );
  textGrid->setColumnStretch( 1, 1 );
  textGrid->setColumnStretch( 3, 1 );
  const QStringList digits = { "１", "２", "３", "４", "５", "６", "７", "８" };
  // The first four texts fill the left pair of columns, the rest the right pair. For i = 5 the row
  // is 1, the label goes to column 2 and the box to column 3.
  for ( int i = 0; i < 8; ++i )
  {
    editText[i] = NamedEdit( gboxTEXT, QStringLiteral( "editText%1" ).arg( i + 1 ) );
    // Children take over their group's font, so the boxes and labels are given the dialog's font
    // back in place of the small caption font.
    editText[i]->setFont( font() );
    auto *label = new QLabel( "テキスト" + digits.at( i ), gboxTEXT );
    label->setFont( font() );
    const int column = i < 4 ? 0 : 2;
    textGrid->addWidget( label, i % 4, column );
    textGrid->addWidget( editText[i], i % 4, column + 1 );
  }

  bbtnOutputPDF = NamedButton( this, "bbtnOutputPDF", "PDF出力" );
  bbtnOutputPDF->setGeometry( 69, 255, 97, 25 );
  bbtnStart = NamedButton( this, "bbtnStart", "プレビュー" );
  bbtnStart->setGeometry( 180, 253, 285, 26 );
  bbtnStart->setDefault( true );
  setFixedSize( 650, 286 );

  connect( radiogrpPrintCentroid, &RadioGroup::clicked, this, Guard( [this]( int ) { UpdatePrintBasisControls(); } ) );
  connect( bbtnSelectPrintTemplate, &QPushButton::clicked, this, Guard( [this] { bbtnSelectPrintTemplateClick(); } ) );
  connect( bbtnSettingPrint, &QPushButton::clicked, this, Guard( [this] { bbtnSettingPrintClick(); } ) );
  connect( bbtnSelectByMouseDrag, &QPushButton::clicked, this, Guard( [this] { bbtnSelectByMouseDragClick(); } ) );
  connect( bbtnSaveToShapePrintArea, &QPushButton::clicked, this, Guard( [this] { bbtnSaveToShapePrintAreaClick(); } ) );
  connect( bbtnStart, &QPushButton::clicked, this, Guard( [this] { bbtnStartClick(); } ) );
  connect( bbtnOutputPDF, &QPushButton::clicked, this, Guard( [this] { bbtnOutputPDFClick(); } ) );
}

// The visible groups are settled after loading, so that they match the basis selected by then.
void TfrmPrint::FormCreate()
{
  LoadPrintSettings();
  UpdatePrintBasisControls();
}

// The destructor does not save, so this has to be called while the dialog and its controls still
// exist.
void TfrmPrint::FormDestroy()
{
  SavePrintSettings();
}

void TfrmPrint::LoadPrintSettings()
{
  const PrivateProfile file( mSettingsPath );
  LoadRows( file, kPrintSection, PrintSettingRows(), this );
  const QString section = QString::fromUtf8( kPrintSection );
  // Paper and printer have no control in the dialog and are handed straight to the printer. The
  // last argument of each read is the value for a missing key, with -1 as the printer index.
  ApplyPrinterPaper( file.ReadString( section, "紙の種類", "A4" ), file.ReadInteger( section, "紙サイズフラグ", 0 ),
                     file.ReadInteger( section, "紙の向き", 0 ), file.ReadInteger( section, "プリンタインデックス", -1 ) );
}

void TfrmPrint::SavePrintSettings()
{
  PrivateProfile file( mSettingsPath );
  SaveRows( file, kPrintSection, PrintSettingRows(), this );
  // When no paper can be read from the printer, the four printer keys are not written here.
  if ( const std::optional<PrinterPaper> paper = ReadPrinterPaper() )
  {
    const QString section = QString::fromUtf8( kPrintSection );
    file.WriteString( section, "紙の種類", paper->formName );
    // The low 16 bits are stored as a signed number: 9 stays 9, while 65535 is written as -1.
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
  // Any index other than 0 and 1 counts as coordinates, just as the last branch of
  // BuildTemplatePrint takes it.
  const bool coordinates = basis != 0 && basis != 1;
  grpTargetExtent->setVisible( coordinates );
  bbtnSelectByMouseDrag->setVisible( coordinates );
  bbtnSaveToShapePrintArea->setVisible( coordinates );
  ShowTypedArea();
}

int TfrmPrint::ServedWindow() const
{
  // Called_from is empty until ShowFor has run once, and until then this gives 2.
  return Called_from == QLatin1String( "GIS1" ) ? 1 : 2;
}

void TfrmPrint::bbtnSelectPrintTemplateClick()
{
  // Cancelling leaves the box as it was. The path is stored in absolute form, so it does not
  // depend on the working folder.
  if ( const std::optional<QString> path = OpenFileOfKind( this, FileKind::PrintTemplates, "印刷テンプレートファイルを指定してください", "印刷テンプレート (*.qpt *.tpl);;全てのファイル (*)" ) )
    editTemplateFname->setText( QFileInfo( *path ).absoluteFilePath() );
}

void TfrmPrint::bbtnSettingPrintClick()
{
  // Qt's dialog chooses printer and paper; a confirmed choice stays on the printer
  QPrintDialog dialog( &CurrentPrinter(), this );
  dialog.setWindowTitle( "プリンタと用紙設定" );
  // it only sets the printer up: its confirm button must not read "Print"
  if ( auto *buttons = dialog.findChild<QDialogButtonBox *>() )
  {
    // Without an OK button in the box the pointer is null, and the caption stays as Qt made it.
    if ( QPushButton *ok = buttons->button( QDialogButtonBox::Ok ) )
      ok->setText( "OK" );
  }
  dialog.exec();
}

bool TfrmPrint::CheckTemplateFile()
{
  // False for an empty box, for a missing file and for a folder alike.
  if ( QFileInfo( editTemplateFname->text() ).isFile() )
    return true;
  ShowWarning( this, "テンプレートファイルが指定されていないか、\r存在していないようです" );
  return false;
}

void TfrmPrint::bbtnStartClick()
{
  // the preview draws both maps' layers for as long as it is open
  const WindowReadGuard reading( { 1, 2 } );
  if ( !CheckTemplateFile() )
    return;
  MapWindow *window1 = Forms().Map( 1 );
  MapWindow *window2 = Forms().Map( 2 );
  // The page always takes both maps, so the click does nothing unless both windows exist,
  // whichever of them opened the dialog.
  if ( window1 && window2 )
    PreviewTemplatePrint( window1->Viewer(), window2->Viewer(), radiogrpPrintCentroid->ItemIndex() );
}

void TfrmPrint::bbtnOutputPDFClick()
{
  // Held until the method returns, so it spans building the page, the file dialog and the export.
  const WindowReadGuard reading( { 1, 2 } );
  if ( !CheckTemplateFile() )
    return;
  MapWindow *window1 = Forms().Map( 1 );
  MapWindow *window2 = Forms().Map( 2 );
  if ( !window1 || !window2 )
    return;
  // The page is built before a file name is asked for, so an unusable scale or an unknown layer
  // shows up before the user picks a file.
  const std::unique_ptr<TemplatePrint> print = BuildTemplatePrint( window1->Viewer(), window2->Viewer(), radiogrpPrintCentroid->ItemIndex() );
  if ( !print )
    return;
  const std::optional<QString> path = SaveFileOfKind( this, FileKind::PrintOutput, "出力するファイル名を指定してください", "PDFファイル (*.pdf);;PNG画像 (*.png);;全てのファイル (*)", "pdf" );
  if ( !path )
    return;
  // Only the ending decides the format, not the filter chosen in the dialog: "plan.PNG" becomes an
  // image, and "plan.txt" would be written as PDF.
  if ( QFileInfo( *path ).suffix().compare( QLatin1String( "png" ), Qt::CaseInsensitive ) == 0 )
    ExportLayoutPng( *print->Layout(), *path );
  else
    ExportLayoutPdf( *print->Layout(), *path );
  ShowInformation( this, "保存完了" );
}

void TfrmPrint::PreviewTemplatePrint( MapViewer *viewer1, MapViewer *viewer2, int basis )
{
  // The page belongs to this scope and is destroyed once PreviewLayout has returned.
  if ( const std::unique_ptr<TemplatePrint> print = BuildTemplatePrint( viewer1, viewer2, basis ) )
    PreviewLayout( *print->Layout(), this );
}

// Works in a fixed order: template, scale, texts, then one extent for each map by the chosen
// basis. The maps are set last, when both extents are known, so an early return or an exception
// never hands out a half-filled page.
std::unique_ptr<TemplatePrint> TfrmPrint::BuildTemplatePrint( MapViewer *viewer1, MapViewer *viewer2, int basis )
{
  auto print = std::make_unique<TemplatePrint>( editTemplateFname->text() );
  const double ratio = ParsePrintScale( cmbScale->currentText() );
  // Written as a negation so that NaN, for which every comparison is false, is refused along with
  // zero and negative values. The second test refuses infinity.
  if ( !( ratio > 0 ) || !std::isfinite( ratio ) )
    throw AppError( QStringLiteral( "縮尺「%1」では印刷できません" ).arg( cmbScale->currentText() ) );
  // Texts are numbered from 1 on the page and from 0 in editText. The view scale and project name
  // in them come from viewer1, even when window 2 opened the dialog.
  for ( int n = 1; n <= 8; ++n )
    print->SetText( n, ExpandPrintText( viewer1, editText[n - 1]->text() ) );

  MapViewer *viewers[2] = { viewer1, viewer2 };
  QgsRectangle extents[2];
  if ( basis == 0 )
  {
    for ( int i = 0; i < 2; ++i )
      extents[i] = viewers[i]->Extent();
  }
  else if ( basis == 1 )
  {
    const QString name = cmbPrintCentroidLayer->currentText();
    for ( int i = 0; i < 2; ++i )
    {
      QgsMapLayer *layer = nullptr;
      // The name has to be found in both maps. If it is missing in either one, the user is warned
      // and no page is made.
      if ( FindVectorLayerByName( viewers[i], name, &layer ) < 0 || !layer )
      {
        ShowWarning( this, "指定したレイヤー名が見つかりません" );
        return nullptr;
      }
      // in the map's system, which may differ from the layer's
      extents[i] = viewers[i]->Canvas()->mapSettings().layerExtentToOutputExtent( layer, layer->extent() );
    }
  }
  else
  {
    const double xmin = StrToFloat( editXmin->text() );
    const double ymin = StrToFloat( editYmin->text() );
    const double xmax = StrToFloat( editXmax->text() );
    const double ymax = StrToFloat( editYmax->text() );
    // the boxes hold the coordinates of the window that served the dialog; the other
    // map gets the same ground when its system differs
    const int served = ServedWindow() - 1;
    extents[served] = QgsRectangle( xmin, ymin, xmax, ymax, false );
    // The plain copy stands when both systems are equal or when either is invalid, as there is
    // then nothing to convert.
    extents[1 - served] = extents[served];
    const QgsCoordinateReferenceSystem from = viewers[served]->Frame().crs;
    const QgsCoordinateReferenceSystem to = viewers[1 - served]->Frame().crs;
    if ( from.isValid() && to.isValid() && from != to )
    {
      try
      {
        const QgsCoordinateTransform transform( from, to, viewers[1 - served]->Project()->transformContext() );
        // A rectangle seldom stays one in another system. The result is a box around the converted
        // shape, so the other map may take in somewhat more ground than was typed.
        extents[1 - served] = transform.transformBoundingBox( extents[served] );
      }
      catch ( const QgsCsException & )
      {
        // Replaces the QGIS exception with an AppError, the type this dialog's other failures use.
        throw AppError( QStringLiteral( "指定座標をもう一方の地図の座標系に変換できません" ) );
      }
    }
  }
  // Both maps get the same ratio; only their extents differ.
  print->SetMap( 1, MapOfViewer( viewer1, extents[0], ratio ) );
  print->SetMap( 2, MapOfViewer( viewer2, extents[1], ratio ) );
  return print;
}

QString TfrmPrint::ExpandPrintText( const MapViewer *viewer, const QString &text ) const
{
  PrintTextValues values;
  // The scale is passed on as it reads in the box, for example "1/500", and not as the parsed
  // ratio.
  values.printScale = cmbScale->currentText();
  values.viewScale = viewer->ScaleAsText();
  // A viewer that belongs to no window falls back to the project of window 2.
  values.projectName = ProjectNameOf( WindowOfViewer( viewer ) ? WindowOfViewer( viewer )->Number() : 2 );
  values.now = QDateTime::currentDateTime();
  // The leading :: picks the free function; without it the name would find this member.
  return ::ExpandPrintText( text, values );
}

void TfrmPrint::bbtnSelectByMouseDragClick()
{
  const int n = ServedWindow();
  MapWindow *window = Forms().Map( n );
  // With the served window gone there is no map to drag on, and the click has no effect.
  if ( !window )
    return;
  window->Tools()->Choose( ToolKind::PrintRectangle );
  window->Tools()->PrintArea()->Reset();
}

void TfrmPrint::ShowFor( int n )
{
  // Set before anything else, because ShowTypedArea asks ServedWindow which map to draw on. Any n
  // other than 1 counts as window 2.
  Called_from = n == 1 ? QStringLiteral( "GIS1" ) : QStringLiteral( "GIS2" );
  for ( QLineEdit *edit : { editXmin, editYmin, editXmax, editYmax } )
    edit->clear();
  // clear() does not emit textEdited, and show() brings no show event when the dialog is already
  // open. This call therefore takes the rectangle off the map served before.
  ShowTypedArea();
  show();
  raise();
  PlaceFormAtCorner( this, Forms().mainFrame, n == 1 ? QStringLiteral( "左下" ) : QStringLiteral( "右下" ) );
}

void TfrmPrint::ShowDrawnArea( int n, const QgsRectangle &area )
{
  // three decimals are millimetres in metres but a hundred metres in degrees: a
  // window in latitude and longitude keeps seven, about a centimetre
  const MapWindow *window = Forms().Map( n );
  // Without a window n the values count as plane coordinates and get three decimals.
  const bool degrees = window && window->Viewer()->Frame().crs.isGeographic();
  // -35842.6574 becomes "-35842.657"; in degrees 139.69171234 becomes "139.6917123".
  const auto text = [degrees]( double value ) { return degrees ? QString::asprintf( "%.7f", value ) : QString::asprintf( "%.3f", value ); };
  // setText() does not emit textEdited, so filling the boxes does not redraw the rectangle through
  // ShowTypedArea.
  editXmin->setText( text( area.xMinimum() ) );
  editYmin->setText( text( area.yMinimum() ) );
  editXmax->setText( text( area.xMaximum() ) );
  editYmax->setText( text( area.yMaximum() ) );
}

// Safe to call in any state of the dialog: if it is hidden, another basis is chosen or a box
// cannot be read, both maps are given an empty rectangle.
void TfrmPrint::ShowTypedArea()
{
  // the served window shows the four boxes as they would print; the other none
  QgsRectangle area;
  // The group's own visibility tells whether the coordinate basis is chosen, so no rectangle shows
  // for the other two.
  bool complete = isVisible() && grpTargetExtent->isVisibleTo( this );
  double values[4] = {};
  const QLineEdit *boxes[] = { editXmin, editYmin, editXmax, editYmax };
  // read as the print reads them, so the rectangle shown is the one printed
  for ( int i = 0; i < 4 && complete; ++i )
  {
    try
    {
      values[i] = StrToFloat( boxes[i]->text() );
    }
    catch ( const AppError & )
    {
      // A half-typed number is normal here and raises no message; the rectangle just goes until
      // all four boxes can be read again.
      complete = false;
    }
  }
  if ( complete )
    area = QgsRectangle( values[0], values[1], values[2], values[3] );
  // Both windows are updated each time, so a rectangle does not linger on one map after the dialog
  // has moved to the other.
  for ( int n = 1; n <= 2; ++n )
  {
    if ( MapWindow *window = Forms().Map( n ) )
      window->SetPrintArea( n == ServedWindow() ? area : QgsRectangle() );
  }
}

void TfrmPrint::showEvent( QShowEvent *event )
{
  // The dialog already counts as visible at this point. The call in ShowFor comes too early for a
  // hidden dialog, so this one brings the rectangle up.
  QDialog::showEvent( event );
  ShowTypedArea();
}

void TfrmPrint::hideEvent( QHideEvent *event )
{
  QDialog::hideEvent( event );
  // nothing prints once the dialog is gone: nor does a rectangle show
  ShowTypedArea();
}

void TfrmPrint::bbtnSaveToShapePrintAreaClick()
{
  // Only empty boxes are caught here, before a file name is asked for. Text that is not a number
  // fails later, in SavePrintAreaShape.
  for ( const QLineEdit *box : { editXmin, editYmin, editXmax, editYmax } )
  {
    if ( box->text().isEmpty() )
    {
      ShowWarning( this, "印刷範囲を指定して座標を決定してください" );
      return;
    }
  }
  const std::optional<QString> path =
    SaveFileOfKind( this, FileKind::PrintAreaShapes, "保存するシェープファイル名を指定してください", "シェープファイル (*.shp);;全てのファイル (*)", "shp" );
  if ( !path )
    return;
  // An AppError from the writing skips the message below, so success is reported only for a
  // finished file.
  SavePrintAreaShape( *path );
  ShowInformation( this, "保存完了" );
}

void TfrmPrint::SavePrintAreaShape( const QString &path )
{
  // The corners go on exactly as typed; a minimum larger than its maximum is not swapped.
  PrintAreaCorners corners;
  corners.xmin = StrToFloat( editXmin->text() );
  corners.ymin = StrToFloat( editYmin->text() );
  corners.xmax = StrToFloat( editXmax->text() );
  corners.ymax = StrToFloat( editYmax->text() );
  // Stays invalid when the served window is gone, and the shapefile is then written without a
  // projection file.
  QgsCoordinateReferenceSystem crs;
  if ( MapWindow *window = Forms().Map( ServedWindow() ) )
    crs = window->Viewer()->Frame().crs;
  WritePrintAreaShape( path, corners, crs );
}
