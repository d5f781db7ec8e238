/*
 * Converts named places to and from a JSON file, and coordinate systems to and from the text
 * stored there. Reading is all or nothing: one bad entry raises AppError and no partial list comes
 * back. Writing replaces the whole file in one step.
 */
#include "view_places.h"

#include "util/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>

namespace
{
QString Unreadable( const QString &path )
{
  return QStringLiteral( "場所のファイル「%1」を読み込めません" ).arg( QDir::toNativeSeparators( path ) );
}

QJsonValue ViewToJson( const std::optional<PlaceView> &view )
{
  if ( !view )
    return QJsonValue::Null;
  return QJsonObject{ { "crs", view->crs },
                      { "xmin", view->extent.xMinimum() },
                      { "ymin", view->extent.yMinimum() },
                      { "xmax", view->extent.xMaximum() },
                      { "ymax", view->extent.yMaximum() } };
}

// false for a value that is neither null nor a whole view
bool ViewFromJson( const QJsonValue &value, std::optional<PlaceView> &view )
{
  view.reset();
  // A missing key counts as null, so a place without "window2" is read as one with no view there.
  if ( value.isNull() || value.isUndefined() )
    return true;
  if ( !value.isObject() )
    return false;
  const QJsonObject object = value.toObject();
  double corner[4];
  const char *keys[] = { "xmin", "ymin", "xmax", "ymax" };
  for ( int i = 0; i < 4; ++i )
  {
    const QJsonValue number = object.value( QLatin1String( keys[i] ) );
    if ( !number.isDouble() || !std::isfinite( number.toDouble() ) )
      return false;
    corner[i] = number.toDouble();
  }
  if ( !object.value( "crs" ).isString() || corner[0] > corner[2] || corner[1] > corner[3] )
    return false;
  // The corners were just checked to be in order, so the rectangle is told not to swap them. Equal
  // corners pass, as a view of no width or height.
  view = PlaceView{ object.value( "crs" ).toString(), QgsRectangle( corner[0], corner[1], corner[2], corner[3], false ) };
  return true;
}
} // namespace

QString PlaceCrsText( const QgsCoordinateReferenceSystem &crs )
{
  if ( !crs.isValid() )
    return QString();
  // An invalid system is kept as empty text, which PlaceCrs turns back into an invalid system.
  return crs.authid().isEmpty() ? crs.toWkt( QgsCoordinateReferenceSystem::WKT_PREFERRED ) : crs.authid();
}

QgsCoordinateReferenceSystem PlaceCrs( const QString &text )
{
  QgsCoordinateReferenceSystem crs;
  if ( !text.isEmpty() )
    crs.createFromUserInput( text );
  return crs;
}

QString ViewPlacesFileName( const QString &projectPath )
{
  // Only the last suffix goes: "town.v2.qgz" gives "town.v2_places.json".
  return projectPath.isEmpty() ? QStringLiteral( "places.json" ) : QFileInfo( projectPath ).completeBaseName() + QStringLiteral( "_places.json" );
}

QList<ViewPlace> ReadViewPlaces( const QString &path )
{
  QFile file( path );
  if ( !file.exists() )
    return {};
  if ( !file.open( QIODevice::ReadOnly ) )
    throw AppError( Unreadable( path ) + QStringLiteral( "\n" ) + file.errorString() );
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson( file.readAll(), &parseError );
  if ( parseError.error != QJsonParseError::NoError )
    throw AppError( Unreadable( path ) + QStringLiteral( "\n" ) + parseError.errorString() );
  if ( !document.isArray() )
    throw AppError( Unreadable( path ) + QStringLiteral( "\n場所の一覧ではありません" ) );
  QList<ViewPlace> places;
  for ( const QJsonValue &value : document.array() )
  {
    // For a value that is no object this is an empty object, which the isObject test below then
    // refuses.
    const QJsonObject object = value.toObject();
    ViewPlace place;
    place.name = object.value( "name" ).toString();
    // The message counts from 1: with two places already read, a bad entry is reported as number
    // 3.
    if ( !value.isObject() || place.name.isEmpty() || !ViewFromJson( object.value( "window1" ), place.window[0] ) ||
         !ViewFromJson( object.value( "window2" ), place.window[1] ) )
      throw AppError( Unreadable( path ) + QStringLiteral( "\n%1 番目の場所が読み取れません" ).arg( places.size() + 1 ) );
    places << place;
  }
  return places;
}

void WriteViewPlaces( const QString &path, const QList<ViewPlace> &places )
{
  QJsonArray array;
  for ( const ViewPlace &place : places )
    array.append( QJsonObject{ { "name", place.name }, { "window1", ViewToJson( place.window[0] ) }, { "window2", ViewToJson( place.window[1] ) } } );
  QSaveFile file( path );
  const QByteArray bytes = QJsonDocument( array ).toJson( QJsonDocument::Indented );
  // The order matters: commit puts the new file in place only after every byte was taken. If any
  // step fails, the temporary file is dropped and the old list stays.
  if ( !file.open( QIODevice::WriteOnly ) || file.write( bytes ) != bytes.size() || !file.commit() )
    throw AppError( QStringLiteral( "「%1」に書き込めません\n%2" ).arg( QDir::toNativeSeparators( path ), file.errorString() ) );
}
