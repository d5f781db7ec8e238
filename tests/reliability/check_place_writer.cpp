// A child process that adds one check place after another to a check-place list until
// it is killed. It prints each entry it has written; "ready" comes before the first.

#include "mapwin/check_place_store.h"

#include <gdal.h>

#include <QCoreApplication>
#include <QString>

#include <cstdio>

int main( int argc, char *argv[] )
{
  QCoreApplication app( argc, argv );
  if ( argc != 2 )
    return 2;
  const QString path = QString::fromLocal8Bit( argv[1] );
  GDALAllRegister();
  // no map system: that needs the map engine started, and is not what is tested
  const CheckPlaceFile file( path );
  std::printf( "ready\n" );
  std::fflush( stdout );
  for ( int number = file.Read().size() + 1;; ++number )
  {
    CheckPlace place;
    place.number = number;
    place.time = QDateTime::currentDateTime();
    place.point1 = QgsPointXY( number, -number );
    place.point2 = QgsPointXY( -number, number );
    place.project1 = QStringLiteral( "old.ttkproject" );
    place.project2 = QStringLiteral( "new.ttkproject" );
    place.note = QStringLiteral( "確認 %1" ).arg( number );
    file.Insert( place );
    std::printf( "inserted %d\n", number );
    std::fflush( stdout );
  }
}
