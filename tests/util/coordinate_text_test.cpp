// Coordinates as typed: decimal degrees, degrees-minutes-seconds in the forms people
// write them, map coordinates, and text that is none of these.

#include "util/coordinate_text.h"

#include <gtest/gtest.h>

namespace
{
// One accepted spelling and its expected result in decimal degrees, with south and west negative.
struct LatLonCase
{
    const char *text;
    double latitude;
    double longitude;
};

TEST( CoordinateText, LatitudeAndLongitudeInTheFormsPeopleWrite )
{
  // These come to about 35.676889 and 139.773694, further from the decimal rows' 35.6769 and
  // 139.7737 than the 1e-9 tolerance, so the two kinds of row need their own values.
  const double lat = 35 + 40 / 60.0 + 36.8 / 3600;
  const double lon = 139 + 46 / 60.0 + 25.3 / 3600;
  // Hemisphere letters settle the order whichever value comes first; without them the first is the
  // latitude if it can be one, as in -33.85, -70.5.
  const LatLonCase cases[] = {
      { "35.6769, 139.7737", 35.6769, 139.7737 },
      { "35.6769 139.7737", 35.6769, 139.7737 },
      { "139.7737, 35.6769", 35.6769, 139.7737 }, // a first value beyond 90 is the longitude
      { "３５．６７６９，１３９．７７３７", 35.6769, 139.7737 },
      { "35°40'36.8\"N 139°46'25.3\"E", lat, lon },
      { "139°46'25.3\"E, 35°40'36.8\"N", lat, lon },
      { "N35°40′36.8″ E139°46′25.3″", lat, lon },
      { "北緯35度40分36.8秒 東経139度46分25.3秒", lat, lon },
      { "35度40分36.8秒、139度46分25.3秒", lat, lon },
      { "35:40:36.8 139:46:25.3", lat, lon },
      { "33°51'S 151°12'E", -( 33 + 51 / 60.0 ), 151.2 },
      { "-33.85, -70.5", -33.85, -70.5 },
  };
  for ( const LatLonCase &c : cases )
  {
    QString why;
    const auto parsed = ParseLatitudeLongitude( QString::fromUtf8( c.text ), &why );
    // ASSERT and not EXPECT, because parsed is dereferenced next.
    ASSERT_TRUE( parsed ) << c.text << ": " << why.toStdString();
    EXPECT_NEAR( parsed->first, c.latitude, 1e-9 ) << c.text;
    EXPECT_NEAR( parsed->second, c.longitude, 1e-9 ) << c.text;
  }
}

TEST( CoordinateText, WrongTextSaysWhy )
{
  // In turn: nothing, one value, no number, three values, no possible latitude, longitude beyond
  // 180, 61 minutes, two latitudes, and minutes after fractional degrees.
  for ( const char *text : { "", "35.6", "abc", "35.6 139.7 10", "95, 139", "35, 200", "35°61' 139°", "N35 N139", "35.5°30' 139" } )
  {
    // A fresh string for each text, so an earlier reason can't satisfy the check.
    QString why;
    EXPECT_FALSE( ParseLatitudeLongitude( QString::fromUtf8( text ), &why ) ) << text;
    EXPECT_FALSE( why.isEmpty() ) << text;
  }
}

TEST( CoordinateText, MapCoordinates )
{
  QString why;
  // Outer spaces are ignored, and the pair keeps the typed order with no degree range applied.
  auto parsed = ParseMapCoordinates( " -5400.5, -35850 ", &why );
  ASSERT_TRUE( parsed );
  EXPECT_EQ( parsed->first, -5400.5 );
  EXPECT_EQ( parsed->second, -35850 );
  parsed = ParseMapCoordinates( QString::fromUtf8( "－５４００　－３５８５０" ), &why );
  ASSERT_TRUE( parsed ) << why.toStdString();
  EXPECT_EQ( parsed->first, -5400 );
  for ( const char *text : { "", "-5400", "x 1", "1, 2, 3", "1,," } )
  {
    EXPECT_FALSE( ParseMapCoordinates( QString::fromUtf8( text ), &why ) ) << text;
    EXPECT_FALSE( why.isEmpty() );
  }
}
} // namespace
