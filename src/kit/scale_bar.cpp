/*
 * Draws a scale bar whose length is recomputed from the viewer's zoom at every repaint, so no
 * length is stored. A change of the viewer's visible extent schedules a repaint; painting asks for
 * the bar length, converts it back to pixels and adds the label. A length of 0 means there is
 * nothing to show, and both label and painting stop on it.
 */
#include "scale_bar.h"

#include "map_viewer.h"

#include <qgsmapcanvas.h>
#include <qgsunittypes.h>

#include <QPainter>
#include <cmath>

ScaleBar::ScaleBar( QWidget *parent )
  : QWidget( parent )
{
  setMinimumHeight( 28 );
}

void ScaleBar::SetViewer( MapViewer *viewer )
{
  // Without this, setting the same viewer twice would connect it twice.
  if ( mViewer )
    disconnect( mViewer, nullptr, this, nullptr );
  mViewer = viewer;
  if ( mViewer )
    connect( mViewer, &MapViewer::visibleExtentChanged, this, qOverload<>( &QWidget::update ) );
  update();
}

double ScaleBar::RoundLength( double maxLength )
{
  // The negated test also turns NaN away, and a widget narrower than its margins, which gives a
  // negative length.
  if ( !( maxLength > 0 ) )
    return 0;
  // For 370 the power is 100: 500 is too long, 200 fits and is returned.
  const double power = std::pow( 10.0, std::floor( std::log10( maxLength ) ) );
  for ( double step : { 5.0, 2.0, 1.0 } )
  {
    if ( step * power <= maxLength )
      return step * power;
  }
  // Reached only when floating-point rounding leaves power slightly above maxLength.
  return power;
}

double ScaleBar::BarLength() const
{
  if ( !mViewer || mViewer->IsEmpty() || mViewer->Zoom() <= 0 )
    return 0;
  // at most two thirds of the width, less the margins
  return RoundLength( ( width() - 20 ) * 2.0 / 3.0 / mViewer->Zoom() );
}

QString ScaleBar::BarLabel() const
{
  const double length = BarLength();
  if ( length <= 0 )
    return QString();
  const QgsUnitTypes::DistanceUnit units = mViewer->Canvas()->mapUnits();
  if ( units == QgsUnitTypes::DistanceMeters )
    return length >= 1000 ? QStringLiteral( "%1 km" ).arg( length / 1000 ) : QStringLiteral( "%1 m" ).arg( length );
  const QString unit = QgsUnitTypes::toAbbreviatedString( units );
  return unit.isEmpty() ? QString::number( length ) : QStringLiteral( "%1 %2" ).arg( length ).arg( unit );
}

void ScaleBar::paintEvent( QPaintEvent * )
{
  const double length = BarLength();
  if ( length <= 0 )
    return;
  QPainter painter( this );
  const int barPixels = qRound( length * mViewer->Zoom() );
  const int left = 10;
  const int baseline = height() - 6;
  painter.setPen( QPen( Qt::black, 1 ) );
  painter.fillRect( left, baseline - 4, barPixels / 2, 4, Qt::black );
  painter.drawRect( left, baseline - 4, barPixels, 4 );
  painter.drawText( QRect( left, 0, barPixels + 60, baseline - 6 ), Qt::AlignLeft | Qt::AlignBottom, BarLabel() );
}
