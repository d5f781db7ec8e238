/*
 * Turns typed text into one point on the ground and centres the map of each window that has a
 * project on it. The combo box decides how the text is parsed. GoTo converts the point into each
 * viewer's own system, and only after no conversion has failed does it move the viewers and set
 * the markers. One box serves the program: ShowGoToDialog creates it when needed, and ShowFor
 * rebuilds the list of systems at each showing, because the projects may have changed since.
 */
#include "goto_dialog.h"

#include "check_place_store.h"
#include "kit/map_viewer.h"
#include "map_window.h"
#include "util/coordinate_text.h"
#include "widgets/dialogs.h"
#include "widgets/error_report.h"
#include "widgets/forms.h"
#include "working_layers.h"

#include <qgscoordinatetransform.h>
#include <qgsexception.h>

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <cmath>

namespace
{
// A QPointer turns null by itself when the box is destroyed, for instance together with its
// parent, so ShowGoToDialog then makes a new box instead of using a dangling pointer.
QPointer<TfrmGoTo> gBox;

// Latitude and longitude are read in the Japanese geodetic datum 2011; its difference
// to WGS 84 is a few centimetres.
QgsCoordinateReferenceSystem LatitudeLongitudeCrs()
{
  return QgsCoordinateReferenceSystem( QStringLiteral( "EPSG:6668" ) );
}

QString SystemName( const MapViewer *viewer )
{
  if ( !viewer )
    return QStringLiteral( "プロジェクトなし" );
  const QgsCoordinateReferenceSystem crs = viewer->Frame().crs;
  // A system without an authority code, such as a user-defined one, has an empty authid and is
  // shown by its description.
  return crs.authid().isEmpty() ? crs.description() : crs.authid();
}
} // namespace

TfrmGoTo::TfrmGoTo( QWidget *parent ) : QDialog( parent )
{
  gBox = this;
  setObjectName( "frmGoTo" );
  setWindowTitle( "座標へ移動" );
  auto *grid = new QGridLayout( this );
  grid->addWidget( new QLabel( "座標系", this ), 0, 0 );
  cmbGoToSystem = new QComboBox( this );
  cmbGoToSystem->setObjectName( "cmbGoToSystem" );
  grid->addWidget( cmbGoToSystem, 0, 1, 1, 2 );
  grid->addWidget( new QLabel( "座標", this ), 1, 0 );
  editGoToCoordinates = new QLineEdit( this );
  editGoToCoordinates->setObjectName( "editGoToCoordinates" );
  editGoToCoordinates->setMinimumWidth( 320 );
  editGoToCoordinates->setToolTip( "X, Y（例: -5400.5, -35850）または緯度, 経度（例: 35.6769, 139.7737 / 35°40'36.8\"N 139°46'25.3\"E / "
                                   "北緯35度40分36.8秒 東経139度46分25.3秒）" );
  grid->addWidget( editGoToCoordinates, 1, 1, 1, 2 );
  lblGoToResult = new QLabel( this );
  lblGoToResult->setObjectName( "lblGoToResult" );
  lblGoToResult->setTextInteractionFlags( Qt::TextSelectableByMouse );
  grid->addWidget( lblGoToResult, 2, 0, 1, 3 );
  auto *buttons = new QHBoxLayout;
  buttons->addStretch( 1 );
  bbtnGoToMove = new QPushButton( "移動", this );
  bbtnGoToMove->setObjectName( "bbtnGoToMove" );
  // As the default button it also answers Enter in the coordinate field.
  bbtnGoToMove->setDefault( true );
  bbtnGoToClose = new QPushButton( "閉じる", this );
  bbtnGoToClose->setObjectName( "bbtnGoToClose" );
  buttons->addWidget( bbtnGoToMove );
  buttons->addWidget( bbtnGoToClose );
  grid->addLayout( buttons, 3, 0, 1, 3 );
  connect( bbtnGoToMove, &QPushButton::clicked, this, Guard( [this] { bbtnGoToMoveClick(); } ) );
  connect( bbtnGoToClose, &QPushButton::clicked, this, &QDialog::close );
  ShowSystems();
}

TfrmGoTo::~TfrmGoTo() = default;

void TfrmGoTo::ShowSystems()
{
  // Read before clear(), which resets the index. In the constructor's call the list is still empty
  // and the index is -1, which becomes 0; a later choice of 2 stays 2.
  const int chosen = std::max( 0, cmbGoToSystem->currentIndex() );
  cmbGoToSystem->clear();
  // GoTo reads the combo box index as a System value, so these three entries must keep the enum's
  // order, and a window without a project still needs its entry.
  cmbGoToSystem->addItem( QStringLiteral( "ウィンドウ１の座標系（%1）" ).arg( SystemName( MapWindow::ProjectViewer( 1 ) ) ) );
  cmbGoToSystem->addItem( QStringLiteral( "ウィンドウ２の座標系（%1）" ).arg( SystemName( MapWindow::ProjectViewer( 2 ) ) ) );
  cmbGoToSystem->addItem( QStringLiteral( "緯度経度（度、度分秒）" ) );
  cmbGoToSystem->setCurrentIndex( chosen );
}

void TfrmGoTo::ShowFor( int n )
{
  ShowSystems();
  // Has to follow ShowSystems, which puts the previous choice back.
  cmbGoToSystem->setCurrentIndex( n == 1 ? Window1 : Window2 );
  show();
  raise();
  activateWindow();
  editGoToCoordinates->setFocus();
  editGoToCoordinates->selectAll();
}

void TfrmGoTo::bbtnGoToMoveClick()
{
  GoTo();
}

bool TfrmGoTo::GoTo()
{
  const int system = cmbGoToSystem->currentIndex();
  QString why;
  std::optional<QgsPointXY> point;
  QgsCoordinateReferenceSystem crs;
  if ( system == LatitudeLongitude )
  {
    // The parser gives latitude first, while a QgsPointXY takes x, the longitude, first: "35.6769,
    // 139.7737" becomes x 139.7737, y 35.6769.
    if ( const auto parsed = ParseLatitudeLongitude( editGoToCoordinates->text(), &why ) )
      point = QgsPointXY( parsed->second, parsed->first );
    crs = LatitudeLongitudeCrs();
  }
  else
  {
    const MapViewer *viewer = MapWindow::ProjectViewer( system == Window1 ? 1 : 2 );
    if ( !viewer )
    {
      ShowWarning( this, QStringLiteral( "ウィンドウ%1にプロジェクトがありません" ).arg( system == Window1 ? 1 : 2 ) );
      return false;
    }
    crs = viewer->Frame().crs;
    // a window in degrees takes latitude and longitude as people write them
    if ( crs.isGeographic() )
    {
      if ( const auto parsed = ParseLatitudeLongitude( editGoToCoordinates->text(), &why ) )
        point = QgsPointXY( parsed->second, parsed->first );
    }
    else if ( const auto parsed = ParseMapCoordinates( editGoToCoordinates->text(), &why ) )
      point = QgsPointXY( parsed->first, parsed->second );
  }
  if ( !point )
  {
    ShowWarning( this, QStringLiteral( "座標を読み取れません: 「%1」\n%2" ).arg( editGoToCoordinates->text(), why ) );
    return false;
  }

  // the ground in each window's own system first: a place one of them cannot show
  // moves neither
  QgsPointXY local[2];
  QStringList shown;
  // First pass: only computes. A window without a project is skipped here and again in the second
  // pass, so its unset entry in local is not used.
  for ( int n = 1; n <= 2; ++n )
  {
    MapViewer *viewer = MapWindow::ProjectViewer( n );
    if ( !viewer )
      continue;
    try
    {
      const QgsCoordinateTransform transform( crs, viewer->Frame().crs, viewer->Frame().context );
      local[n - 1] = transform.transform( *point );
      // a projection far outside its zone gives numbers that lead nowhere near the
      // place: only a point that comes back to where it started is the same ground
      const QgsPointXY back = transform.transform( local[n - 1], Qgis::TransformDirection::Reverse );
      // The way back ends in the system of the typed text, so the tolerance is in that system's
      // units: 1e-7 degrees is about 1 cm on the ground, as is 1e-2 in a system in metres.
      const double tolerance = crs.isGeographic() ? 1e-7 : 1e-2;
      // The finite tests are needed beside the distance: a comparison with NaN is false, so NaN
      // would pass it. Throwing sends these cases to the same message as a failed transformation.
      if ( !std::isfinite( local[n - 1].x() ) || !std::isfinite( local[n - 1].y() ) || back.distance( *point ) > tolerance )
        throw QgsCsException( QStringLiteral( "not the same ground" ) );
    }
    catch ( const QgsCsException & )
    {
      ShowWarning( this, QStringLiteral( "その地点はウィンドウ%1の座標系（%2）に変換できません" ).arg( n ).arg( SystemName( viewer ) ) );
      // No viewer has been touched yet, so leaving here keeps both views and markers as they were,
      // even when the other window's conversion succeeded.
      return false;
    }
    shown
        << QStringLiteral( "ウィンドウ%1: %2, %3" ).arg( n ).arg( CheckPlaceCoordinateText( local[n - 1].x() ), CheckPlaceCoordinateText( local[n - 1].y() ) );
  }
  // Second pass: no conversion has failed, so the views may now change.
  for ( int n = 1; n <= 2; ++n )
  {
    if ( MapViewer *viewer = MapWindow::ProjectViewer( n ) )
    {
      viewer->SetCenter( local[n - 1] );
      MoveScopeMarker( viewer, local[n - 1].x(), local[n - 1].y() );
    }
  }
  lblGoToResult->setText( shown.join( QStringLiteral( "　" ) ) );
  return true;
}

void ShowGoToDialog( int n )
{
  // The result of new is not stored here because the constructor sets gBox itself. The main frame,
  // as parent, owns the box.
  if ( !gBox )
    new TfrmGoTo( Forms().mainFrame );
  gBox->ShowFor( n );
}
