/*
 * Works out a map's true scale by measuring the extent's width on the ellipsoid and dividing it by
 * the width at which it is shown. EngineScaleCorrection divides that result by the engine's own
 * denominator to get a factor, and falls back to 1 where GroundScaleDenominator returns 0.
 */
#include "ground_scale.h"

#include <qgsdistancearea.h>
#include <qgsexception.h>
#include <qgspointxy.h>

#include <cmath>

double GroundScaleDenominator( const QgsRectangle &extent, const QgsCoordinateReferenceSystem &crs, const QgsCoordinateTransformContext &context,
                               double shownWidthMeters )
{
  // Written as a negated comparison so that NaN is rejected along with zero and negative widths.
  if ( !crs.isValid() || extent.isEmpty() || !( shownWidthMeters > 0 ) )
    return 0;
  QgsDistanceArea measure;
  measure.setSourceCrs( crs, context );
  const QString ellipsoid = crs.ellipsoidAcronym();
  measure.setEllipsoid( ellipsoid.isEmpty() ? QStringLiteral( "EPSG:7030" ) : ellipsoid );
  const double middle = extent.center().y();
  double meters = 0;
  try
  {
    meters = measure.measureLine( QgsPointXY( extent.xMinimum(), middle ), QgsPointXY( extent.xMaximum(), middle ) );
    meters = measure.convertLengthMeasurement( meters, QgsUnitTypes::DistanceMeters );
  }
  catch ( const QgsCsException & )
  {
    return 0;
  }
  // 1000 m of ground shown 0.25 m wide gives 4000, that is 1:4000.
  return std::isfinite( meters ) && meters > 0 ? meters / shownWidthMeters : 0;
}

double EngineScaleCorrection( const QgsRectangle &extent, const QgsCoordinateReferenceSystem &crs, const QgsCoordinateTransformContext &context,
                              double shownWidthMeters, double engineDenominator )
{
  // projected systems the engine measures right, in their own units
  if ( !crs.isGeographic() || !( engineDenominator > 0 ) )
    return 1;
  const double ground = GroundScaleDenominator( extent, crs, context, shownWidthMeters );
  // A true 4000 against an engine value of 3200 gives 1.25.
  return ground > 0 ? ground / engineDenominator : 1;
}
