// Printing with the real forms: the print dialog opened from either window, the print
// area by each basis, the texts, the damaged inputs, the shapefile, PDF and preview.

#include "widgets/forms.h"
#include "widgets/radio_group.h"
#include "kit/map_viewer.h"
#include "mapwin/map_window.h"
#include "mapwin/window_tools.h"
#include "mapwin/shared_state.h"
#include "platform/printers.h"
#include "platform/private_profile.h"
#include "print/print_dialog.h"
#include "print/template_print.h"
#include "settings/settings_tables.h"
#include "support/fixtures.h"
#include "support/program_fixture.h"
#include "support/qt_printers.h"
#include "util/form_placement.h"

#include <gtest/gtest.h>

#include <qgscoordinatetransform.h>
#include <qgslayoutitemlabel.h>
#include <qgslayoutitemmap.h>
#include <qgsmapcanvas.h>
#include <qgsprintlayout.h>
#include <qgsproject.h>
#include <qgsreadwritecontext.h>
#include <qgsvectorlayer.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gdal.h>
#include <ogr_api.h>

#include <optional>

namespace
{
// n is the window number, 1 or 2. The arrays filled from a page count from 0, so tests pair
// Viewer( n ) with index n - 1.
MapViewer *Viewer( int n )
{
  return Forms().Map( n )->Viewer();
}

// Both map windows open this one dialog, so text typed for one window is still there when the
// other opens it, unless opening resets it.
TfrmPrint *Print()
{
  return Forms().print;
}

// Window 1 gets the old survey and window 2 gets `second`. Tests that need the two maps in
// different coordinate systems pass the geographic project here.
struct DemoProgram : ProgramFixture
{
    explicit DemoProgram( const QString &second = DemoPath( "new.ttkproject" ) ) { Start( { DemoPath( "old.ttkproject" ), second } ); }
};

//! What a preview was given, read while the page existed.
struct Page
{
    // In every array index 0 is the layout's MAP1 and index 1 its MAP2, whichever window opened
    // the dialog.
    QgsPointXY centre[2];
    QgsRectangle extent[2];
    double widthOnPaper[2] = {}; // layout units
    double scale[2] = {};
    // These are bare pointers to the layers of the open projects, so compare them while the
    // program is still running.
    QList<QgsMapLayer *> layers[2];
    QString crs[2];
    QStringList texts; // TEXT1 to TEXT8
};

//! Takes the place of the print preview and keeps what each preview was given.
class PreviewCapture
{
  public:
    PreviewCapture()
    {
      // SetPreviewHandler hands back the handler it replaces, which is kept for the destructor.
      // Tests declare the capture after the program, so it is destroyed first and the old handler
      // is back before the program goes.
      mPrevious = SetPreviewHandler( [this]( QgsPrintLayout &layout, QWidget * ) {
        Page page;
        for ( int i = 0; i < 2; ++i )
        {
          // The template must contain map items with the ids MAP1 and MAP2, because the result of
          // the cast is used at once. Text labels may be absent.
          const auto *map = qobject_cast<const QgsLayoutItemMap *>( layout.itemById( QStringLiteral( "MAP%1" ).arg( i + 1 ) ) );
          page.centre[i] = map->extent().center();
          page.extent[i] = map->extent();
          page.widthOnPaper[i] = map->rect().width();
          page.scale[i] = map->scale();
          page.layers[i] = map->layers();
          page.crs[i] = map->crs().authid();
        }
        for ( int n = 1; n <= 8; ++n )
        {
          const auto *label = qobject_cast<const QgsLayoutItemLabel *>( layout.itemById( QStringLiteral( "TEXT%1" ).arg( n ) ) );
          // A missing label adds an empty string, so the list has eight entries and texts[n - 1]
          // belongs to TEXTn even when a template leaves some out.
          page.texts << ( label ? label->text() : QString() );
        }
        pages << page;
      } );
    }
    ~PreviewCapture() { SetPreviewHandler( std::move( mPrevious ) ); }
    // The installed handler holds this object's address, and a copy would put the previous handler
    // back a second time.
    PreviewCapture( const PreviewCapture & ) = delete;
    PreviewCapture &operator=( const PreviewCapture & ) = delete;

    QList<Page> pages;

  private:
    PreviewHandler mPrevious;
};

// Each axis is checked on its own, in the units of the map: metres for the plane system, degrees
// for the geographic one.
void ExpectNear( const QgsPointXY &a, const QgsPointXY &b, double tolerance )
{
  EXPECT_NEAR( a.x(), b.x(), tolerance );
  EXPECT_NEAR( a.y(), b.y(), tolerance );
}

//! Opens the dialog from window n with the A4 demo template, a scale and a basis.
void OpenPrint( int n, const QString &scale = "1/500", int basis = 0 )
{
  // Opening the dialog empties the four coordinate boxes, so SetBoxes has to come after this call.
  // The click returns while the dialog stays open, which lets the following lines fill it in.
  Forms().Map( n )->Button( "bbtnPrint" )->click();
  Print()->editTemplateFname->setText( DemoPath( "template_a4_landscape.qpt" ) );
  Print()->cmbScale->setEditText( scale );
  // Basis 0 prints the whole extent, 1 the extent of a named layer, 2 the typed coordinates. A
  // click, as a user would make it, also runs what the dialog does on a change of basis.
  Print()->radiogrpPrintCentroid->Item( basis )->click();
}

void SetBoxes( const QStringList &values )
{
  // The order is Xmin, Ymin, Xmax, Ymax, the same as in Boxes(). QStringList::value gives an empty
  // string past the end, so a shorter list empties the remaining boxes.
  QLineEdit *boxes[] = { Print()->editXmin, Print()->editYmin, Print()->editXmax, Print()->editYmax };
  for ( int i = 0; i < 4; ++i )
    boxes[i]->setText( values.value( i ) );
}

QStringList Boxes()
{
  return { Print()->editXmin->text(), Print()->editYmin->text(), Print()->editXmax->text(), Print()->editYmax->text() };
}

//! The points of the first polygon of a shapefile, x y z each.
QList<QList<double>> ShapePoints( const QString &path )
{
  // The list stays empty when the file can't be opened or has no feature, so a comparison with the
  // expected points fails instead of crashing.
  QList<QList<double>> points;
  GDALDatasetH dataset = GDALOpenEx( path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr );
  if ( !dataset )
    return points;
  OGRLayerH layer = GDALDatasetGetLayer( dataset, 0 );
  OGR_L_ResetReading( layer );
  if ( OGRFeatureH feature = OGR_L_GetNextFeature( layer ) )
  {
    // Part 0 of a polygon is its outer ring. The ring belongs to the feature, so its points are
    // copied out before the feature is destroyed below.
    OGRGeometryH ring = OGR_G_GetGeometryRef( OGR_F_GetGeometryRef( feature ), 0 );
    for ( int i = 0; i < OGR_G_GetPointCount( ring ); ++i )
      points << QList<double> { OGR_G_GetX( ring, i ), OGR_G_GetY( ring, i ), OGR_G_GetZ( ring, i ) };
    OGR_F_Destroy( feature );
  }
  // Closing the dataset also releases the layer handle, which has no release call of its own.
  GDALClose( dataset );
  return points;
}
} // namespace

TEST( Print, TheBasisShowsItsControls )
{
  DemoProgram program;
  program.Window( 1 )->Button( "bbtnPrint" )->click();
  TfrmPrint *print = Print();
  struct Case
  {
      int basis;
      bool layerGroup;
      bool coordinates;
  };
  // Basis 0 comes last, so the test also sees the controls of the other two disappear again after
  // they were shown.
  const Case cases[] = { { 1, true, false }, { 2, false, true }, { 0, false, false } };
  for ( const Case &c : cases )
  {
    print->radiogrpPrintCentroid->Item( c.basis )->click();
    // isVisibleTo asks whether the widget would show whenever the dialog does, so the answer
    // depends on the basis and not on the dialog's own state.
    EXPECT_EQ( print->grpTargetExtentLayer->isVisibleTo( print ), c.layerGroup ) << c.basis;
    for ( QWidget *widget : std::initializer_list<QWidget *> { print->grpTargetExtent, print->bbtnSelectByMouseDrag, print->bbtnSaveToShapePrintArea } )
      EXPECT_EQ( widget->isVisibleTo( print ), c.coordinates ) << c.basis << " " << widget->objectName().toStdString();
  }
  // a coordinate as the drag writes it shows whole, its sign first
  print->radiogrpPrintCentroid->Item( 2 )->click();
  for ( QLineEdit *box : { print->editXmin, print->editYmin, print->editXmax, print->editYmax } )
  {
    box->setText( "-35842.657" );
    box->setCursorPosition( box->text().size() );
    // With the cursor behind the last character, its x minus the width of the text is where the
    // first character is drawn. A cursor at 70 after a text 62 wide means a start at 8; a negative
    // start means the sign has scrolled out on the left.
    const int textStart = box->inputMethodQuery( Qt::ImCursorRectangle ).toRect().center().x() - box->fontMetrics().horizontalAdvance( box->text() );
    EXPECT_GE( textStart, 0 ) << box->objectName().toStdString();
    box->setText( "-135842.657" );
    // QLineEdit::setText leaves the cursor at the end, so position 0 shows that the dialog moved
    // it back. That brings the sign into sight even when the number is too long for the box.
    EXPECT_EQ( box->cursorPosition(), 0 ) << box->objectName().toStdString();
  }
  EXPECT_EQ( print->windowTitle(), "印刷" );
  EXPECT_EQ( print->size(), QSize( 650, 286 ) );
  EXPECT_EQ( print->minimumSize(), print->maximumSize() ) << "a fixed border";
  EXPECT_TRUE( print->bbtnOutputPDF->isVisibleTo( print ) );
  EXPECT_EQ( print->bbtnOutputPDF->text(), "PDF出力" );
}

TEST( Print, EachWindowOpensTheDialogAtItsCornerAndDragsItsOwnRectangle )
{
  // a window in degrees gets seven decimals: three would round the area to 100 m
  for ( const char *second : { "new.ttkproject", "new_geographic.ttkproject" } )
  {
    // Each project gets a program of its own, which ends with the loop's pass before the next one
    // starts.
    DemoProgram program( DemoPath( second ) );
    TfrmPrint *print = Print();
    for ( int n = 1; n <= 2; ++n )
    {
      // 3 - n gives 2 for window 1 and 1 for window 2.
      const int other = 3 - n;
      // Old values are put in first; without them the check for empty boxes would also pass if
      // opening the dialog cleared nothing.
      SetBoxes( { "1", "2", "3", "4" } );
      program.Window( n )->Button( "bbtnPrint" )->click();
      EXPECT_EQ( print->Called_from, n == 1 ? "GIS1" : "GIS2" );
      EXPECT_EQ( Boxes(), ( QStringList { "", "", "", "" } ) );
      EXPECT_TRUE( print->isVisible() );
      // Window 1 places the dialog at the lower left of the main frame (左下), window 2 at the lower
      // right (右下).
      const auto corner = CornerPosition( Forms().mainFrame->frameGeometry(), print->frameGeometry().size(), n == 1 ? "左下" : "右下" );
      EXPECT_EQ( print->frameGeometry().topLeft(), *corner ) << n;

      print->radiogrpPrintCentroid->Item( 2 )->click();
      // The viewer starts in another mode, so finding Select afterwards proves that the button
      // switched it.
      Viewer( n )->SetMode( MapViewer::ViewerMode::Drag );
      const QString otherMode = program.Window( other )->Tools()->ActionMode();
      print->bbtnSelectByMouseDrag->click();
      EXPECT_EQ( program.Window( n )->Tools()->ActionMode(), n == 1 ? "PRINTAREA_SELECT_RECTANGLE_1" : "PRINTAREA_SELECT_RECTANGLE_2" );
      EXPECT_EQ( Viewer( n )->Mode(), MapViewer::ViewerMode::Select );
      EXPECT_EQ( program.Window( other )->Tools()->ActionMode(), otherMode ) << "the other window is untouched";

      // press, drag with the button held, release
      QWidget *surface = Viewer( n )->Canvas()->viewport();
      const QPoint a( 60, 50 );
      const QPoint b( 210, 170 );
      QTest::mousePress( surface, Qt::LeftButton, Qt::NoModifier, a );
      // The first button argument is the one that caused the event, none for a move; the second
      // lists the buttons held down. Without the left button there the move would not count as a
      // drag.
      QMouseEvent drag( QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton, Qt::NoModifier );
      QApplication::sendEvent( surface, &drag );
      QTest::mouseRelease( surface, Qt::LeftButton, Qt::NoModifier, b );
      // Screen y grows downwards and map y upwards. The press at the upper left therefore supplies
      // Xmin and Ymax, and the release at the lower right Xmax and Ymin, which is why p and q
      // alternate in the expected list.
      const QgsPointXY p = Viewer( n )->ScreenToMap( a );
      const QgsPointXY q = Viewer( n )->ScreenToMap( b );
      // Seven decimals of a degree are about a centimetre on the ground; three decimals of a metre
      // are a millimetre.
      const char *format = Viewer( n )->Frame().crs.isGeographic() ? "%.7f" : "%.3f";
      EXPECT_EQ( Boxes(), ( QStringList { QString::asprintf( format, p.x() ), QString::asprintf( format, q.y() ), QString::asprintf( format, q.x() ),
                                          QString::asprintf( format, p.y() ) } ) )
        << n << second;
      // Leaves the rectangle tool, so window 1 is no longer selecting an area when window 2 has
      // its turn.
      program.Window( n )->Tools()->Choose( ToolKind::NoAction );
    }
  }
}

TEST( Print, WholeViewPrintsEachWindowsFullExtent )
{
  DemoProgram program;
  PreviewCapture previews;
  // both windows show only a small part of their layers
  Viewer( 1 )->SetScaleAsText( "1:1000" );
  ASSERT_TRUE( WaitUntilDrawn() );
  OpenPrint( 1, "1/500", 0 );
  Print()->bbtnStart->click();
  ASSERT_EQ( previews.pages.size(), 1 );
  const Page &page = previews.pages.first();
  for ( int n = 1; n <= 2; ++n )
  {
    // The expected centre is that of each viewer's whole extent, not of the part visible at
    // 1:1000.
    ExpectNear( page.centre[n - 1], Viewer( n )->Extent().center(), 1e-6 );
    EXPECT_NEAR( page.scale[n - 1], 500, 1e-6 );
    // Compares the order of the layers as well as their presence, since the order decides what is
    // drawn on top.
    EXPECT_EQ( page.layers[n - 1], Viewer( n )->Canvas()->layers() ) << n;
    EXPECT_EQ( page.crs[n - 1], "EPSG:6677" );
  }
  EXPECT_TRUE( program.Dialogs().messages.isEmpty() ) << program.Dialogs().Texts().join( "|" ).toStdString();
}

TEST( Print, ANamedLayerPrintsItsExtentInEachWindow )
{
  DemoProgram program;
  PreviewCapture previews;
  OpenPrint( 1, "1/2500", 1 );
  Print()->cmbPrintCentroidLayer->setEditText( "建物" );
  Print()->bbtnStart->click();
  ASSERT_EQ( previews.pages.size(), 1 );
  for ( int n = 1; n <= 2; ++n )
  {
    QgsMapLayer *buildings = Viewer( n )->Get( "建物" );
    // Each map is centred on the layer of that name in its own window, so the two centres may
    // differ between the surveys.
    ExpectNear( previews.pages.first().centre[n - 1], buildings->extent().center(), 1e-6 );
    EXPECT_NEAR( previews.pages.first().scale[n - 1], 2500, 1e-6 );
  }

  // a name that either window lacks warns and previews nothing
  Viewer( 1 )->Add( MakeLayer( "窓1だけ", "Point", { "Point(-5400 -35850)" } ) );
  Viewer( 2 )->Add( MakeLayer( "窓2だけ", "Point", { "Point(-5400 -35850)" } ) );
  // The three names cover a layer missing from both windows, from window 2 and from window 1.
  // Finding it in one window is not enough.
  for ( const QString name : { "存在しない", "窓1だけ", "窓2だけ" } )
  {
    program.Dialogs().messages.clear();
    Print()->cmbPrintCentroidLayer->setEditText( name );
    Print()->bbtnStart->click();
    EXPECT_EQ( program.Dialogs().Texts(), QStringList { "指定したレイヤー名が見つかりません" } ) << name.toStdString();
    // value( 0 ) returns a default message when the list is empty, so a missing warning is a
    // failed check rather than a crash.
    EXPECT_EQ( program.Dialogs().messages.value( 0 ).kind, MessageKind::Warning );
  }
  EXPECT_EQ( previews.pages.size(), 1 );
}

TEST( Print, TypedCoordinatesPrintOnBothMaps )
{
  DemoProgram program;
  PreviewCapture previews;
  OpenPrint( 2, "1/500", 2 );
  // The centre is the middle of the box: ( 100 + 300 ) / 2 = 200 and ( 200 + 400 ) / 2 = 300. Both
  // windows use the same system here, so the numbers hold for both maps.
  SetBoxes( { "100", "200", "300", "400" } );
  Print()->bbtnStart->click();
  ASSERT_EQ( previews.pages.size(), 1 );
  for ( int i = 0; i < 2; ++i )
    ExpectNear( previews.pages.first().centre[i], QgsPointXY( 200, 300 ), 1e-6 );

  // a box without a number: an error, no preview
  Print()->editYmax->setText( "abc" );
  Print()->bbtnStart->click();
  EXPECT_EQ( previews.pages.size(), 1 );
  ASSERT_EQ( program.Dialogs().messages.size(), 1 );
  EXPECT_EQ( program.Dialogs().messages.first().kind, MessageKind::Error );
  EXPECT_TRUE( program.Dialogs().messages.first().text.contains( "abc" ) );
}

TEST( Print, TypedCoordinatesMeanTheSameGroundWhenTheSystemsDiffer )
{
  DemoProgram program( DemoPath( "new_geographic.ttkproject" ) );
  PreviewCapture previews;
  OpenPrint( 1, "1/500", 2 );
  // The dialog was opened from window 1, so these are plane metres of its system. Their middle is
  // ( -5400, -35850 ), and map 2 has to show the same place in degrees.
  SetBoxes( { "-5500", "-35900", "-5300", "-35800" } );
  Print()->bbtnStart->click();
  ASSERT_EQ( previews.pages.size(), 1 );
  const Page &page = previews.pages.first();
  ExpectNear( page.centre[0], QgsPointXY( -5400, -35850 ), 1e-6 );
  EXPECT_EQ( page.crs[1], "EPSG:6668" );
  // Leads from window 2's degrees back to window 1's metres, so both maps can be compared in one
  // unit.
  const QgsCoordinateTransform toPlane( Viewer( 2 )->Frame().crs, Viewer( 1 )->Frame().crs, QgsProject::instance()->transformContext() );
  ExpectNear( toPlane.transform( page.centre[1] ), QgsPointXY( -5400, -35850 ), 0.5 ); // metres
  // both maps at 1:500 on paper: as much ground per millimetre, the map in degrees too
  const QgsRectangle inPlane = toPlane.transformBoundingBox( page.extent[1] );
  // Dividing by the width on paper removes the size of the map items from the comparison. At 1:500
  // a map 100 mm wide covers 50 m, or 0.5 m per millimetre, and a map of another width gives the
  // same quotient.
  EXPECT_NEAR( ( inPlane.width() / page.widthOnPaper[1] ) / ( page.extent[0].width() / page.widthOnPaper[0] ), 1.0, 0.01 );
}

TEST( Print, FromWindow2Map1IsStillWindow1AndTheTextsAreExpanded )
{
  DemoProgram program;
  PreviewCapture previews;
  // no window leads, so window 2 keeps a scale of its own
  Shared().activeWindowIndex = 0;
  Viewer( 2 )->SetScaleAsText( "1:700" );
  ASSERT_TRUE( WaitUntilDrawn() );
  // With equal scales the @VIEWSCALE@ check below could not tell which window the text came from.
  ASSERT_NE( Viewer( 1 )->ScaleAsText(), Viewer( 2 )->ScaleAsText() );
  OpenPrint( 2, "1:2500", 0 );
  // A keyword is replaced when it begins the text, in either case of letters as @printscale@
  // shows; inside a longer text, as after 縮尺, it stays as typed. What follows the colon of
  // @DATETIME@ is the date format.
  const QStringList texts = { "@VIEWSCALE@", "@PROJECTNAME@", "@printscale@", "縮尺 @PRINTSCALE@", "@DATETIME@:yyyy", "旧と新", "", "" };
  for ( int i = 0; i < 8; ++i )
    Print()->editText[i]->setText( texts.at( i ) );
  Print()->bbtnStart->click();
  ASSERT_EQ( previews.pages.size(), 1 );
  const Page &page = previews.pages.first();
  EXPECT_EQ( page.layers[0], Viewer( 1 )->Canvas()->layers() );
  EXPECT_EQ( page.layers[1], Viewer( 2 )->Canvas()->layers() );
  // The scale and the project name are those of window 1 although window 2 opened the dialog. The
  // print scale appears as it was typed, 1:2500.
  EXPECT_EQ( page.texts.mid( 0, 6 ), ( QStringList { Viewer( 1 )->ScaleAsText(), "old", "1:2500", "縮尺 @PRINTSCALE@", QString::number( QDate::currentDate().year() ), "旧と新" } ) );
  EXPECT_NEAR( page.scale[1], 2500, 1e-6 );
}

TEST( Print, DamagedInputsWarnAndBuildNothing )
{
  DemoProgram program;
  PreviewCapture previews;
  QTemporaryDir dir;
  QFile text( dir.filePath( "memo.txt" ) );
  ASSERT_TRUE( text.open( QIODevice::WriteOnly ) );
  text.write( "印刷メモ\n" );
  // Closing writes the text out, so the dialog finds a real file that is simply not a template.
  text.close();
  struct Case
  {
      QString templatePath;
      QString scale;
      MessageKind kind;
      QString says;
  };
  // An empty path, a missing file and a folder all get the same warning. A file that exists but
  // can't be read as a template, or a scale that gives no usable number, is an error quoting the
  // input.
  const Case cases[] = {
    { "", "1/500", MessageKind::Warning, "テンプレートファイルが指定されていないか、\r存在していないようです" },
    { dir.filePath( "none.qpt" ), "1/500", MessageKind::Warning, "テンプレートファイルが指定されていないか、\r存在していないようです" },
    { dir.path(), "1/500", MessageKind::Warning, "テンプレートファイルが指定されていないか、\r存在していないようです" },
    { text.fileName(), "1/500", MessageKind::Error, QDir::toNativeSeparators( text.fileName() ) },
    { DemoPath( "template_a4_landscape.qpt" ), "1/0", MessageKind::Error, "1/0" },
    { DemoPath( "template_a4_landscape.qpt" ), "0", MessageKind::Error, "「0」" },
  };
  // Fills in a valid template and scale once; each case then overwrites both, so nothing carries
  // over from the case before.
  OpenPrint( 1 );
  for ( const Case &c : cases )
  {
    program.Dialogs().messages.clear();
    Print()->editTemplateFname->setText( c.templatePath );
    Print()->cmbScale->setEditText( c.scale );
    for ( QPushButton *button : { Print()->bbtnStart, Print()->bbtnOutputPDF } )
    {
      button->click();
      ASSERT_EQ( program.Dialogs().messages.size(), 1 ) << c.templatePath.toStdString() << " " << c.scale.toStdString();
      EXPECT_EQ( program.Dialogs().messages.first().kind, c.kind );
      EXPECT_TRUE( program.Dialogs().messages.first().text.contains( c.says ) ) << program.Dialogs().messages.first().text.toStdString();
      // Cleared between the buttons too, so preview and PDF output each have to report the problem
      // exactly once.
      program.Dialogs().messages.clear();
    }
  }
  EXPECT_TRUE( previews.pages.isEmpty() );
}

TEST( Print, AFixedTextOfTheTemplateIsKept )
{
  DemoProgram program;
  PreviewCapture previews;
  QTemporaryDir dir;
  const QString path = dir.filePath( "fixed.qpt" );
  {
    TemplatePrint demo( DemoPath( "template_a4_landscape.qpt" ) );
    // Changes the third text of a copy of the demo template. The inner block ends the
    // TemplatePrint before the dialog loads the saved copy.
    demo.TextLabels( 3 ).first()->setText( "固定の題名" );
    ASSERT_TRUE( demo.Layout()->saveAsTemplate( path, QgsReadWriteContext() ) );
  }
  OpenPrint( 1 );
  Print()->editTemplateFname->setText( path );
  for ( int i = 0; i < 8; ++i )
    Print()->editText[i]->setText( QStringLiteral( "入力%1" ).arg( i + 1 ) );
  Print()->bbtnStart->click();
  ASSERT_EQ( previews.pages.size(), 1 );
  // The third entry keeps the template's wording although 入力3 was typed for it; the other seven
  // take the typed texts.
  EXPECT_EQ( previews.pages.first().texts,
             ( QStringList { "入力1", "入力2", "固定の題名", "入力4", "入力5", "入力6", "入力7", "入力8" } ) );
}

TEST( Print, EnterInAnEditPressesPreviewAndNothingElse )
{
  DemoProgram program;
  PreviewCapture previews;
  OpenPrint( 1, "1/500", 2 );
  SetBoxes( { "-5500", "-35900", "-5300", "-35800" } );
  // A prepared answer for a file dialog. If Enter pressed a browse or save button, the answer
  // would be used up and the count at the end would drop to 0.
  program.Dialogs().files.enqueue( QString( "/tmp/never-asked.qpt" ) );
  QWidget *edits[] = { Print()->editText[0], Print()->editXmin, Print()->editTemplateFname, Print()->cmbScale->lineEdit() };
  int expected = 0;
  for ( QWidget *edit : edits )
  {
    edit->setFocus();
    // In a Qt dialog Enter can press an auto-default button near the focus, so it is tried from a
    // text, a coordinate, the template path and the scale.
    QTest::keyClick( edit, Qt::Key_Return );
    EXPECT_EQ( previews.pages.size(), ++expected ) << edit->objectName().toStdString();
  }
  EXPECT_EQ( program.Dialogs().files.size(), 1 ) << "no file dialog opened";
  EXPECT_TRUE( program.Dialogs().messages.isEmpty() ) << program.Dialogs().Texts().join( "|" ).toStdString();
  // An editable QComboBox by default inserts the typed text into its list on Enter, which would
  // lengthen the list of scales.
  EXPECT_EQ( Print()->cmbScale->count(), 5 ) << "Enter adds no item to the scale list";
  EXPECT_EQ( program.Window( 1 )->Tools()->ActionMode(), QString() ) << "the drag button was not pressed";
}

TEST( Print, ThePrintAreaIsSavedAsAShapefile )
{
  DemoProgram program;
  QTemporaryDir dir;
  OpenPrint( 1, "1/500", 2 );
  ScriptedDialogs &dialogs = program.Dialogs();

  // an empty box: a warning and no save dialog
  SetBoxes( { "0", "", "100", "50" } );
  dialogs.files.enqueue( dir.filePath( "never.shp" ) );
  Print()->bbtnSaveToShapePrintArea->click();
  EXPECT_EQ( dialogs.Texts(), QStringList { "印刷範囲を指定して座標を決定してください" } );
  EXPECT_EQ( dialogs.files.size(), 1 );
  // Removes the unused path, so the next save dialog gets the next one queued.
  dialogs.files.clear();
  dialogs.messages.clear();

  SetBoxes( { "0", "0", "100", "50" } );
  dialogs.files.enqueue( dir.filePath( "印刷範囲.shp" ) );
  Print()->bbtnSaveToShapePrintArea->click();
  EXPECT_EQ( dialogs.Texts(), QStringList { "保存完了" } );
  EXPECT_EQ( dialogs.messages.value( 0 ).kind, MessageKind::Information );
  // The ring starts at the minimum corner, goes up first and so runs clockwise, as a shapefile's
  // outer ring does. The fifth point repeats the first to close it, and z is 0.
  const QList<QList<double>> expected = { { 0, 0, 0 }, { 0, 50, 0 }, { 100, 50, 0 }, { 100, 0, 0 }, { 0, 0, 0 } };
  EXPECT_EQ( ShapePoints( dir.filePath( "印刷範囲.shp" ) ), expected );
  for ( const char *part : { "shx", "dbf", "prj" } )
    EXPECT_TRUE( QFile::exists( dir.filePath( QStringLiteral( "印刷範囲.%1" ).arg( part ) ) ) ) << part;

  // no number, or no place to write: an error naming it, nothing written, no "保存完了"
  struct Case
  {
      QString box;
      QString path;
      QString says;
  };
  // The second case puts 100 back into Xmax, so only the path can fail there; no file can be
  // created under /proc. It also relies on the first case having used up its own path, for
  // otherwise it would be handed abc.shp.
  const Case cases[] = {
    { "abc", dir.filePath( "abc.shp" ), "abc" },
    { "100", "/proc/印刷範囲.shp", "/proc/印刷範囲.shp" },
  };
  for ( const Case &c : cases )
  {
    dialogs.messages.clear();
    Print()->editXmax->setText( c.box );
    dialogs.files.enqueue( c.path );
    Print()->bbtnSaveToShapePrintArea->click();
    ASSERT_EQ( dialogs.messages.size(), 1 );
    EXPECT_EQ( dialogs.messages.first().kind, MessageKind::Error );
    EXPECT_TRUE( dialogs.messages.first().text.contains( c.says ) ) << dialogs.messages.first().text.toStdString();
    EXPECT_FALSE( QFile::exists( c.path ) );
  }
}

TEST( Print, PdfAndPngOutputWriteThePage )
{
  DemoProgram program;
  QTemporaryDir dir;
  OpenPrint( 1, "1/1000", 0 );
  program.Dialogs().files.enqueue( dir.filePath( "page.pdf" ) );
  // The extension selects the format. A4 landscape at 300 dpi is 297 / 25.4 * 300 = 3507.9 by 210
  // / 25.4 * 300 = 2480.3 pixels, of which the whole numbers 3507 and 2480 are expected below.
  program.Dialogs().files.enqueue( dir.filePath( "page.png" ) );
  // An empty answer stands for a cancelled dialog; the three clicks take the answers in the order
  // queued.
  program.Dialogs().files.enqueue( std::nullopt );
  for ( int i = 0; i < 3; ++i )
    Print()->bbtnOutputPDF->click();
  EXPECT_EQ( program.Dialogs().Texts(), ( QStringList { "保存完了", "保存完了" } ) ) << "a cancelled save dialog writes nothing";
  GDALDatasetH pdf = GDALOpenEx( dir.filePath( "page.pdf" ).toUtf8().constData(), GDAL_OF_RASTER, nullptr, nullptr, nullptr );
  EXPECT_NE( pdf, nullptr );
  if ( pdf )
    GDALClose( pdf );
  // at the template's own resolution, 300 dpi
  EXPECT_EQ( QImage( dir.filePath( "page.png" ) ).size(), QSize( 3507, 2480 ) );
}

TEST( Print, ThePreviewShowsThePageOnTheCurrentPrinter )
{
  DemoProgram program;
  OpenPrint( 1, "1/1000", 0 );
  QString title;
  // Stays -1 if no preview appears, which no page count can equal.
  int pages = -1;
  QTimer closer;
  // No capture is installed here, so the click below opens the real preview and does not return
  // until it closes. The timer runs inside the dialog's event loop, reads what is needed and
  // closes it.
  QObject::connect( &closer, &QTimer::timeout, [&] {
    for ( QWidget *widget : QApplication::topLevelWidgets() )
    {
      auto *preview = qobject_cast<QPrintPreviewDialog *>( widget );
      if ( preview && preview->isVisible() )
      {
        title = preview->windowTitle();
        pages = preview->findChild<QPrintPreviewWidget *>()->pageCount();
        preview->reject();
      }
    }
  } );
  closer.start( 50 );
  Print()->bbtnStart->click();
  // Asks Qt's own translation for the title, so the check holds in whatever language is loaded.
  EXPECT_EQ( title, QCoreApplication::translate( "QPrintPreviewDialog", "Print Preview" ) );
  EXPECT_EQ( pages, 1 );
  EXPECT_TRUE( program.Dialogs().messages.isEmpty() ) << program.Dialogs().Texts().join( "|" ).toStdString();
}

TEST( Print, APreviewTurnsThePaperForItsPageOnly )
{
  DemoProgram program;
  // the user chose portrait; the template's page is landscape
  CurrentPrinter().setPageOrientation( QPageLayout::Portrait );
  OpenPrint( 1, "1/1000", 0 );
  // Without a preview this stays empty, and an empty optional is unequal to Landscape, so the test
  // fails.
  std::optional<QPageLayout::Orientation> previewed;
  QTimer closer;
  QObject::connect( &closer, &QTimer::timeout, [&] {
    for ( QWidget *widget : QApplication::topLevelWidgets() )
    {
      if ( auto *preview = qobject_cast<QPrintPreviewDialog *>( widget ); preview && preview->isVisible() )
      {
        previewed = preview->printer()->pageLayout().orientation();
        preview->reject();
      }
    }
  } );
  closer.start( 50 );
  Print()->bbtnStart->click();
  EXPECT_EQ( previewed, QPageLayout::Landscape );
  // The preview turns the shared printer to landscape for the page; once it has closed, the user's
  // portrait must be back.
  EXPECT_EQ( CurrentPrinter().pageLayout().orientation(), QPageLayout::Portrait );

  // The settings are read from the file after the program has ended. The default of 0 used there
  // differs from both the expected 1 and a key that was not written.
  program.End();
  // without a printer the paper keys are not written at all
  if ( !QPrinterInfo::availablePrinters().isEmpty() )
  {
    EXPECT_EQ( PrivateProfile( program.SettingsPath() ).ReadInteger( kPrintSection, "紙の向き", 0 ), 1 ) << "1 is portrait";
  }
}

TEST( Print, TheSetupDialogsChoiceIsWhatThePreviewPrintsOn )
{
  DemoProgram program;
  OpenPrint( 1, "1/1000", 0 );
  QPrinter *setUp = nullptr;
  QString confirmText;
  QPrinter *previewed = nullptr;
  int previewedCopies = 0;
  QTimer answer;
  // One timer answers both dialogs: first the setup dialog opened by bbtnSettingPrint, then the
  // preview opened by bbtnStart. Each click blocks until its dialog has been closed from here.
  QObject::connect( &answer, &QTimer::timeout, [&] {
    for ( QWidget *widget : QApplication::topLevelWidgets() )
    {
      if ( auto *setup = qobject_cast<QPrintDialog *>( widget ); setup && setup->isVisible() )
      {
        // Keeps the address of the printer, because the test asks whether both dialogs work on the
        // very object that CurrentPrinter() returns.
        setUp = setup->printer();
        confirmText = setup->findChild<QDialogButtonBox *>()->button( QDialogButtonBox::Ok )->text();
        // the user asks for three copies and confirms
        setup->findChild<QSpinBox *>( "copies" )->setValue( 3 );
        // Accepting stores the three copies in that printer; the preview sees them because it is
        // given the same object.
        setup->accept();
      }
      else if ( auto *preview = qobject_cast<QPrintPreviewDialog *>( widget ); preview && preview->isVisible() )
      {
        previewed = preview->printer();
        // Read while the preview is open, so it is the number that printing from the preview would
        // use.
        previewedCopies = previewed->copyCount();
        preview->reject();
      }
    }
  } );
  answer.start( 50 );
  Print()->bbtnSettingPrint->click();
  EXPECT_EQ( setUp, &CurrentPrinter() );
  EXPECT_EQ( confirmText, "OK" ) << "the dialog sets the printer up and prints nothing";
  Print()->bbtnStart->click();
  EXPECT_EQ( previewed, &CurrentPrinter() );
  EXPECT_EQ( previewedCopies, 3 );
}
