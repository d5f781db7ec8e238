#pragma once

// Coordinates as people type them: two numbers of a map system, or a latitude and a
// longitude in decimal degrees or in degrees, minutes and seconds.

#include <QString>
#include <optional>
#include <utility>

//! x and y of a map system: two numbers apart by a comma or spaces ("-5400.5, -35850",
//! full-width digits too). Nothing, with the reason in *why, for other text.
std::optional<std::pair<double, double>> ParseMapCoordinates( const QString &text, QString *why );

//! Latitude and longitude in degrees from "35.6769, 139.7737", "35°40'36.8\"N
//! 139°46'25.3\"E", "北緯35度40分36.8秒 東経139度46分25.3秒", "35:40:36.8 139:46:25.3" and
//! the like. The latitude comes first unless letters (N S E W, 北緯 南緯 東経 西経) or a
//! first value beyond 90 degrees say otherwise. Nothing, with the reason in *why, for
//! text that is none of these or lies outside the globe.
std::optional<std::pair<double, double>> ParseLatitudeLongitude( const QString &text, QString *why );
