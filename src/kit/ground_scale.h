#pragma once

#include <qgscoordinatereferencesystem.h>
#include <qgscoordinatetransformcontext.h>
#include <qgsrectangle.h>

//! The scale denominator of extent when it is shown shownWidthMeters wide (on screen or
//! paper), its width measured on the system's ellipsoid along its horizontal middle.
//! For a system in degrees this is the true scale: the engine estimates the length of
//! a degree with a formula that, at 35 degrees north, gives a quarter too little.
//! 0 when it cannot be measured.
double GroundScaleDenominator( const QgsRectangle &extent, const QgsCoordinateReferenceSystem &crs, const QgsCoordinateTransformContext &context,
                               double shownWidthMeters );

//! How many times the engine's scale denominator the true one is for extent: 1 for a
//! projected system or when nothing can be measured.
double EngineScaleCorrection( const QgsRectangle &extent, const QgsCoordinateReferenceSystem &crs, const QgsCoordinateTransformContext &context,
                              double shownWidthMeters, double engineDenominator );
