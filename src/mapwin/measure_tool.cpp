/*
 * Collects clicked points into one measurement and gives its length or area, drawn in the map
 * windows that have a project. MeasureTool turns its window's mouse and key events into calls on
 * the box from Instance(), so clicks in either window extend the same points. Those points are
 * kept in one system, mCrs, taken from the viewer of the first click; points from a viewer in
 * another system are transformed before they are stored. Changes to the points, the hover point or
 * the kind end in Show(), which rebuilds the rubber bands and the result text.
 */
#include "measure_tool.h"

#include "kit/map_viewer.h"
#include "map_window.h"
#include "widgets/error_report.h"
#include "widgets/forms.h"

#include <qgsdistancearea.h>
#include <qgsexception.h>
#include <qgsgeometry.h>
#include <qgsmapcanvas.h>
#include <qgsmapmouseevent.h>
#include <qgsrubberband.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

namespace
{
// Turns null when the box is destroyed, so Instance() then builds a new one instead of returning a
// dangling pointer.
QPointer<TfrmMeasure> gBox;

// Without an ellipsoid QgsDistanceArea measures on the flat map plane, so a system that names none
// still gets one here.
QgsDistanceArea Calculator( const QgsCoordinateReferenceSystem &crs, const QgsCoordinateTransformContext &context )
{
  QgsDistanceArea calculator;
  calculator.setSourceCrs( crs, context );
  // the ellipsoid of the system's datum (GRS 1980 for the Japanese systems)
  calculator.setEllipsoid( crs.ellipsoidAcronym().isEmpty() ? QStringLiteral( "EPSG:7019" ) : crs.ellipsoidAcronym() );
  return calculator;
}

// The fixed English locale gives comma groups and a decimal point whatever the machine's language:
// 1234.5 with 3 decimals becomes 1,234.500.
QString Number( double value, int decimals )
{
  return QLocale( QLocale::English ).toString( value, 'f', decimals );
}
} // namespace

double EllipsoidalLength( const QVector<QgsPointXY> &points, const QgsCoordinateReferenceSystem &crs, const QgsCoordinateTransformContext &context )
{
  if ( points.size() < 2 )
    return 0;
  return Calculator( crs, context ).measureLine( points );
}

// The ring is closed by the calculation, so the first point need not be repeated; fewer than three
// points enclose nothing and give 0.
double EllipsoidalArea( const QVector<QgsPointXY> &points, const QgsCoordinateReferenceSystem &crs, const QgsCoordinateTransformContext &context )
{
  if ( points.size() < 3 )
    return 0;
  return Calculator( crs, context ).measurePolygon( points );
}

QString LengthText( double metres )
{
  if ( metres < 1000 )
    return Number( metres, 3 ) + QStringLiteral( " m" );
  return QStringLiteral( "%1 m（%2 km）" ).arg( Number( metres, 3 ), Number( metres / 1000, 3 ) );
}

QString AreaText( double squareMetres )
{
  if ( squareMetres < 10000 )
    return QStringLiteral( "%1 m²（%2 ha）" ).arg( Number( squareMetres, 3 ), Number( squareMetres / 10000, 4 ) );
  // 25000 reads 25,000.000 m²（2.5000 ha、0.025000 km²）; exactly 10000 already takes this form.
  return QStringLiteral( "%1 m²（%2 ha、%3 km²）" ).arg( Number( squareMetres, 3 ), Number( squareMetres / 10000, 4 ), Number( squareMetres / 1e6, 6 ) );
}

TfrmMeasure::TfrmMeasure( QWidget *parent ) : QDialog( parent )
{
  gBox = this;
  setObjectName( "frmMeasure" );
  setWindowTitle( "計測" );
  auto *grid = new QGridLayout( this );
  auto *kinds = new QHBoxLayout;
  rbMeasureDistance = new QRadioButton( "距離", this );
  rbMeasureDistance->setObjectName( "rbMeasureDistance" );
  rbMeasureDistance->setChecked( true );
  rbMeasureArea = new QRadioButton( "面積", this );
  rbMeasureArea->setObjectName( "rbMeasureArea" );
  kinds->addWidget( rbMeasureDistance );
  kinds->addWidget( rbMeasureArea );
  kinds->addStretch( 1 );
  grid->addLayout( kinds, 0, 0 );
  lblMeasureResult = new QLabel( this );
  lblMeasureResult->setObjectName( "lblMeasureResult" );
  lblMeasureResult->setTextInteractionFlags( Qt::TextSelectableByMouse );
  lblMeasureResult->setMinimumWidth( 380 );
  QFont big = lblMeasureResult->font();
  big.setPointSizeF( big.pointSizeF() * 1.2 );
  lblMeasureResult->setFont( big );
  grid->addWidget( lblMeasureResult, 1, 0 );
  auto *hint = new QLabel( "クリックで点を追加、BackSpace で 1 点戻す、Esc で終了", this );
  hint->setObjectName( "lblMeasureHint" );
  grid->addWidget( hint, 2, 0 );
  auto *buttons = new QHBoxLayout;
  buttons->addStretch( 1 );
  bbtnMeasureClear = new QPushButton( "クリア", this );
  bbtnMeasureClear->setObjectName( "bbtnMeasureClear" );
  bbtnMeasureClose = new QPushButton( "閉じる", this );
  bbtnMeasureClose->setObjectName( "bbtnMeasureClose" );
  buttons->addWidget( bbtnMeasureClear );
  buttons->addWidget( bbtnMeasureClose );
  grid->addLayout( buttons, 3, 0 );
  // Enter presses an auto-default button of a dialog, which could clear the measurement by
  // accident.
  for ( QPushButton *button : { bbtnMeasureClear, bbtnMeasureClose } )
    button->setAutoDefault( false );
  // The two radio buttons exclude each other, so a switch either way toggles this one and a single
  // connection serves both.
  connect( rbMeasureDistance, &QRadioButton::toggled, this, Guard( [this] { Show(); } ) );
  connect( bbtnMeasureClear, &QPushButton::clicked, this, Guard( [this] { Clear(); } ) );
  connect( bbtnMeasureClose, &QPushButton::clicked, this, &QDialog::close );
  // Comes last because Show() reads the radio buttons and writes the label.
  Show();
}

// The bands belong to the canvases, not to this dialog, and would outlive it on the maps. If a
// canvas went first, its band is already null, which delete accepts.
TfrmMeasure::~TfrmMeasure()
{
  for ( int n = 1; n <= 2; ++n )
    delete BandOf( n );
}

TfrmMeasure *TfrmMeasure::Instance()
{
  // The result of new needs no storing: the constructor puts the box into gBox, and the main frame
  // owns it as parent.
  if ( !gBox )
    new TfrmMeasure( Forms().mainFrame );
  return gBox;
}

TfrmMeasure::Kind TfrmMeasure::MeasureKind() const
{
  return rbMeasureArea->isChecked() ? Kind::Area : Kind::Distance;
}

// Returns a reference so that callers can replace or null the stored pointer itself.
QgsRubberBand *&TfrmMeasure::BandOf( int n )
{
  return mBands[n == 1 ? 0 : 1];
}

void TfrmMeasure::AddPoint( MapViewer *viewer, const QgsPointXY &point )
{
  // Also holds once RemoveLast() has taken the only point, so the next click may choose another
  // system.
  if ( mFinished || mPoints.isEmpty() )
  {
    mPoints.clear();
    mFinished = false;
    mCrs = viewer->Frame().crs;
    mContext = viewer->Frame().context;
  }
  QgsPointXY local = point;
  if ( viewer->Frame().crs != mCrs )
  {
    try
    {
      local = QgsCoordinateTransform( viewer->Frame().crs, mCrs, mContext ).transform( point );
    }
    catch ( const QgsCsException & )
    {
      return; // outside the system the measurement is in
    }
  }
  mPoints << local;
  // The click takes the hover point's place; if kept, it would follow the new point and distort
  // the last section.
  mHover.reset();
  Show();
}

void TfrmMeasure::Hover( MapViewer *viewer, const QgsPointXY &point )
{
  if ( mFinished || mPoints.isEmpty() )
    return;
  try
  {
    mHover = viewer->Frame().crs == mCrs ? point : QgsCoordinateTransform( viewer->Frame().crs, mCrs, mContext ).transform( point );
  }
  catch ( const QgsCsException & )
  {
    // With no position in mCrs, the line falls back to the clicked points alone.
    mHover.reset();
  }
  Show();
}

void TfrmMeasure::RemoveLast()
{
  if ( mFinished || mPoints.isEmpty() )
    return;
  mPoints.removeLast();
  Show();
}

void TfrmMeasure::Finish()
{
  // Makes Hover() and RemoveLast() do nothing and AddPoint() start over, while the points stay for
  // Show() to draw.
  mFinished = true;
  mHover.reset();
  Show();
}

void TfrmMeasure::Clear()
{
  mPoints.clear();
  mHover.reset();
  mFinished = false;
  Show();
}

double TfrmMeasure::Length() const
{
  // Closes the ring on a copy, leaving mPoints open: a triangle with sides 30, 40 and 50 m gives
  // 120, not 70.
  if ( MeasureKind() == Kind::Area && mPoints.size() >= 3 )
    return EllipsoidalLength( QVector<QgsPointXY>( mPoints ) << mPoints.first(), mCrs, mContext );
  return EllipsoidalLength( mPoints, mCrs, mContext );
}

double TfrmMeasure::Area() const
{
  return EllipsoidalArea( mPoints, mCrs, mContext );
}

void TfrmMeasure::Show()
{
  const bool area = MeasureKind() == Kind::Area;
  // The hover point joins this copy only, so the figures shown include the mouse position while
  // Length() and Area() do not.
  QVector<QgsPointXY> points = mPoints;
  if ( mHover )
    points << *mHover;

  // the same ground in both windows, each in its own system
  for ( int n = 1; n <= 2; ++n )
  {
    MapViewer *viewer = MapWindow::ProjectViewer( n );
    QgsRubberBand *&band = BandOf( n );
    if ( !viewer )
    {
      // A window without a project loses its band; a later Show() makes a new one once there is a
      // project.
      delete band;
      band = nullptr;
      continue;
    }
    if ( !band )
    {
      band = new QgsRubberBand( viewer->Canvas(), QgsWkbTypes::LineGeometry );
      band->setColor( QColor( 255, 60, 0, 220 ) );
      band->setFillColor( QColor( 255, 120, 0, 60 ) );
      band->setWidth( 2 );
      // the canvas deletes its items with it
      connect( viewer->Canvas(), &QObject::destroyed, this, [this, n] { BandOf( n ) = nullptr; } );
    }
    // Drops the old points and sets the shape again, as the kind may have changed since the last
    // call.
    band->reset( area ? QgsWkbTypes::PolygonGeometry : QgsWkbTypes::LineGeometry );
    if ( points.isEmpty() )
      continue;
    try
    {
      const QgsCoordinateTransform transform( mCrs, viewer->Frame().crs, mContext );
      // Only the last point asks for a repaint: of five points, four are added silently.
      for ( int i = 0; i < points.size(); ++i )
        band->addPoint( transform.transform( points.at( i ) ), i == points.size() - 1 );
    }
    catch ( const QgsCsException & )
    {
      // One point that cannot be transformed clears this window's whole band rather than leaving
      // part of a shape; the figures still come out, as they are worked out in mCrs.
      band->reset( area ? QgsWkbTypes::PolygonGeometry : QgsWkbTypes::LineGeometry );
    }
  }

  if ( points.size() < 2 )
  {
    lblMeasureResult->setText( area ? QStringLiteral( "面積: 地図をクリックしてください" ) : QStringLiteral( "距離: 地図をクリックしてください" ) );
    return;
  }
  if ( area )
  {
    const double squareMetres = EllipsoidalArea( points, mCrs, mContext );
    const double perimeter = EllipsoidalLength( QVector<QgsPointXY>( points ) << points.first(), mCrs, mContext );
    lblMeasureResult->setText( QStringLiteral( "面積: %1\n周長: %2" ).arg( AreaText( squareMetres ), LengthText( perimeter ) ) );
  }
  else
  {
    const double metres = EllipsoidalLength( points, mCrs, mContext );
    // While the mouse moves, the last point is the hover point: 100 m clicked and the mouse 30 m
    // further on reads 130 m in total and 30 m for this section.
    const double last = EllipsoidalLength( { points.at( points.size() - 2 ), points.last() }, mCrs, mContext );
    lblMeasureResult->setText( QStringLiteral( "距離: %1\n最後の区間: %2" ).arg( LengthText( metres ), LengthText( last ) ) );
  }
}

MeasureTool::MeasureTool( MapWindow *window ) : ClickTool( window->Viewer()->Canvas() ), mWindow( window ) {}

void MeasureTool::activate()
{
  ClickTool::activate();
  TfrmMeasure *box = TfrmMeasure::Instance();
  // Brings the box back if the user closed it earlier.
  box->show();
  box->raise();
}

void MeasureTool::canvasPressEvent( QgsMapMouseEvent *e )
{
  Guarded(
      [&]
      {
        // the right button keeps its context menu
        if ( e->button() == Qt::LeftButton )
          TfrmMeasure::Instance()->AddPoint( mWindow->Viewer(), mWindow->Viewer()->ScreenToMap( e->pos() ) );
      } );
}

// Runs at each mouse move; Hover() returns at once unless a measurement is under way.
void MeasureTool::canvasMoveEvent( QgsMapMouseEvent *e )
{
  Guarded( [&] { TfrmMeasure::Instance()->Hover( mWindow->Viewer(), mWindow->Viewer()->ScreenToMap( e->pos() ) ); } );
}

// Accepted keys stop here; the others are ignored so that Qt can pass them on.
void MeasureTool::keyPressEvent( QKeyEvent *e )
{
  if ( e->key() == Qt::Key_Escape )
  {
    Guarded( [] { TfrmMeasure::Instance()->Finish(); } );
    e->accept();
  }
  else if ( e->key() == Qt::Key_Backspace )
  {
    Guarded( [] { TfrmMeasure::Instance()->RemoveLast(); } );
    e->accept();
  }
  else
    e->ignore();
}
