/*
 * Keeps check places as rows of one GeoPackage point layer and turns them into CSV text for
 * export. PlaceOf and FillFeature translate between a CheckPlace and a GDAL feature in opposite
 * directions, so a field added to one belongs in the other and in kFields. The writing methods
 * hand a lambda to Transaction, which opens or creates the file, runs the lambda on the layer,
 * then commits or rolls back. A lambda reports failure by returning false with the reason left in
 * GDAL's last error, from where Fail takes it into an AppError.
 */
#include "check_place_store.h"
#include "kit/quiet_gdal.h"
#include "platform/file_errors.h"

#include "util/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace
{
// Lets unique_ptr own a GDAL dataset handle. Closing also writes out what GDAL still holds in
// memory, so the end of a Dataset's scope is a step of the work and not just cleanup.
struct DatasetCloser
{
    void operator()( void *dataset ) const { GDALClose( dataset ); }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

// For features handed over by GDAL or created here. They are copies independent of the layer's
// reading position, but their definition belongs to the layer, so they must go before the dataset
// closes.
struct FeatureDestroyer
{
    void operator()( void *feature ) const { OGR_F_Destroy( feature ); }
};
using Feature = std::unique_ptr<void, FeatureDestroyer>;

// Gives back one reference instead of destroying the object, so a layer that took its own
// reference to the system keeps it.
struct SpatialReferenceRelease
{
    void operator()( void *srs ) const { OSRRelease( srs ); }
};

// Reads GDAL's last error before anything else, because throwing unwinds the callers' handles and
// closing those may replace the message. Call it directly after the failing step for the same
// reason.
[[noreturn]] void Fail( const QString &path, const QString &what )
{
  const QString reason = QString::fromUtf8( CPLGetLastErrorMsg() );
  // Both values go into one arg() call, so a file name that itself contains "%2" is not taken for
  // a placeholder.
  QString text = QStringLiteral( "チェック箇所ファイル「%1」%2" ).arg( QDir::toNativeSeparators( path ), what );
  if ( !reason.isEmpty() )
    text += QStringLiteral( "\n" ) + reason;
  throw AppError( text );
}

// One attribute column of the layer, as both AddLayer and OpenForWriting create it.
struct FieldSpec
{
    const char *name;
    OGRFieldType type;
};

// The names must match the strings looked up in PlaceOf and FillFeature. A new entry here also
// reaches existing files, because OpenForWriting compares their columns with this table; until
// then readers must cope with its absence. x1 and y1 repeat the point geometry as plain columns.
const FieldSpec kFields[] = {
    { "number", OFTInteger }, { "time", OFTDateTime },   { "x1", OFTReal },         { "y1", OFTReal },     { "x2", OFTReal },
    { "y2", OFTReal },        { "project1", OFTString }, { "project2", OFTString }, { "note", OFTString },
    // added for shared lists: files written before lack them until their next write
    { "uid", OFTString },     { "author", OFTString },   { "pending", OFTInteger },
};

// Gives an invalid QDateTime for a missing column, a null value or an unreadable one, which
// FillFeature in turn writes back as null.
QDateTime FeatureTime( OGRFeatureH feature, int field )
{
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, zone = 0;
  float second = 0;
  if ( field < 0 || !OGR_F_IsFieldSetAndNotNull( feature, field ) ||
       !OGR_F_GetFieldAsDateTimeEx( feature, field, &year, &month, &day, &hour, &minute, &second, &zone ) )
    return QDateTime();
  const QDate date( year, month, day );
  // GDAL delivers seconds with their fraction: 12.5 becomes 12 seconds and 500 milliseconds.
  const QTime time( hour, minute, int( second ), int( ( second - int( second ) ) * 1000 ) );
  // 100 is UTC, each step above or below a quarter hour east or west; 0 and 1 local
  if ( zone >= 2 )
    return QDateTime( date, time, Qt::OffsetFromUTC, ( zone - 100 ) * 15 * 60 ).toLocalTime();
  // For example zone 136 above gives (136 - 100) * 15 * 60 = 32400 seconds, nine hours east of
  // UTC. Values without a usable zone are taken as this computer's local time.
  return QDateTime( date, time, Qt::LocalTime );
}

// The index is negative when the file lacks the column, which happens in Read since it opens files
// without adding columns. That test has to come before GDAL is asked about the field.
QString FieldText( OGRFeatureH feature, int field )
{
  if ( field < 0 || !OGR_F_IsFieldSetAndNotNull( feature, field ) )
    return QString();
  return QString::fromUtf8( OGR_F_GetFieldAsString( feature, field ) );
}

// Tells "no value" apart from a stored 0, which is a valid coordinate; PlaceOf needs this to
// decide whether point2 exists.
std::optional<double> FieldNumber( OGRFeatureH feature, int field )
{
  if ( field < 0 || !OGR_F_IsFieldSetAndNotNull( feature, field ) )
    return std::nullopt;
  return OGR_F_GetFieldAsDouble( feature, field );
}

// Builds an entry from a row, tolerating columns that older files lack. The caller keeps ownership
// of the feature.
CheckPlace PlaceOf( OGRFeatureH feature )
{
  const auto index = [feature]( const char *name ) { return OGR_F_GetFieldIndex( feature, name ); };
  CheckPlace place;
  place.number = OGR_F_GetFieldAsInteger( feature, index( "number" ) );
  place.time = FeatureTime( feature, index( "time" ) );
  // The geometry wins over the x1 and y1 columns, which serve as a fallback for a row without a
  // point. If the two disagree, the next FillFeature brings the columns in line, as it writes both
  // from point1.
  if ( OGRGeometryH geometry = OGR_F_GetGeometryRef( feature ); geometry && !OGR_G_IsEmpty( geometry ) )
    place.point1 = QgsPointXY( OGR_G_GetX( geometry, 0 ), OGR_G_GetY( geometry, 0 ) );
  else
    place.point1 = QgsPointXY( FieldNumber( feature, index( "x1" ) ).value_or( 0 ), FieldNumber( feature, index( "y1" ) ).value_or( 0 ) );
  const std::optional<double> x2 = FieldNumber( feature, index( "x2" ) );
  const std::optional<double> y2 = FieldNumber( feature, index( "y2" ) );
  // Half a pair is no position, so one missing coordinate leaves point2 empty.
  if ( x2 && y2 )
    place.point2 = QgsPointXY( *x2, *y2 );
  place.project1 = FieldText( feature, index( "project1" ) );
  place.project2 = FieldText( feature, index( "project2" ) );
  place.note = FieldText( feature, index( "note" ) );
  place.id = FieldText( feature, index( "uid" ) );
  place.author = FieldText( feature, index( "author" ) );
  // A file without the column, or a row with null in it, reads as 0, which is CheckPending::None.
  const int pending = index( "pending" ) < 0 ? 0 : OGR_F_GetFieldAsInteger( feature, index( "pending" ) );
  // The range is tested before the cast so that a foreign number, say 7, leaves the default None
  // instead of an enum value no code handles. An enumerator added after Remove needs this bound
  // moved.
  if ( pending >= 0 && pending <= static_cast<int>( CheckPending::Remove ) )
    place.pending = static_cast<CheckPending>( pending );
  return place;
}

// Overwrites the attributes and the geometry of a new or an existing feature. It relies on the
// layer having the columns of kFields, which OpenForWriting sees to before a change runs.
void FillFeature( OGRFeatureH feature, const CheckPlace &place )
{
  const auto index = [feature]( const char *name ) { return OGR_F_GetFieldIndex( feature, name ); };
  OGR_F_SetFieldInteger( feature, index( "number" ), place.number );
  if ( place.time.isValid() )
  {
    // Stored in UTC with zone flag 100, so the same instant comes back on a computer in another
    // zone: 09:30 at nine hours east is written as 00:30.
    const QDateTime utc = place.time.toUTC();
    OGR_F_SetFieldDateTimeEx( feature, index( "time" ), utc.date().year(), utc.date().month(), utc.date().day(), utc.time().hour(), utc.time().minute(),
                              float( utc.time().second() + utc.time().msec() / 1000.0 ), 100 );
  }
  else
    OGR_F_SetFieldNull( feature, index( "time" ) );
  OGR_F_SetFieldDouble( feature, index( "x1" ), place.point1.x() );
  OGR_F_SetFieldDouble( feature, index( "y1" ), place.point1.y() );
  if ( place.point2 )
  {
    OGR_F_SetFieldDouble( feature, index( "x2" ), place.point2->x() );
    OGR_F_SetFieldDouble( feature, index( "y2" ), place.point2->y() );
  }
  else
  {
    // Store passes in features already filled from the file, so an absent point2 must be cleared
    // explicitly or the old coordinates would survive the update. The null time above has the same
    // reason.
    OGR_F_SetFieldNull( feature, index( "x2" ) );
    OGR_F_SetFieldNull( feature, index( "y2" ) );
  }
  OGR_F_SetFieldString( feature, index( "project1" ), place.project1.toUtf8().constData() );
  OGR_F_SetFieldString( feature, index( "project2" ), place.project2.toUtf8().constData() );
  OGR_F_SetFieldString( feature, index( "note" ), place.note.toUtf8().constData() );
  OGR_F_SetFieldString( feature, index( "uid" ), place.id.toUtf8().constData() );
  OGR_F_SetFieldString( feature, index( "author" ), place.author.toUtf8().constData() );
  OGR_F_SetFieldInteger( feature, index( "pending" ), static_cast<int>( place.pending ) );
  OGRGeometryH point = OGR_G_CreateGeometry( wkbPoint );
  OGR_G_SetPoint_2D( point, 0, place.point1.x(), place.point1.y() );
  // The feature takes ownership of the point here, so it must not be destroyed separately.
  OGR_F_SetGeometryDirectly( feature, point );
}

// The list's layer with its fields, in a file that has none yet.
OGRLayerH AddLayer( GDALDatasetH dataset, const QString &path, const QgsCoordinateReferenceSystem &crs )
{
  // Stays null for an invalid system or one GDAL cannot interpret; the layer is then created
  // without a coordinate system instead of failing.
  std::unique_ptr<void, SpatialReferenceRelease> srs;
  if ( crs.isValid() )
  {
    srs.reset( OSRNewSpatialReference( nullptr ) );
    const QByteArray wkt = crs.toWkt( QgsCoordinateReferenceSystem::WKT_PREFERRED_GDAL ).toUtf8();
    if ( OSRSetFromUserInput( srs.get(), wkt.constData() ) != OGRERR_NONE )
      srs.reset();
    else
      OSRSetAxisMappingStrategy( srs.get(), OAMS_TRADITIONAL_GIS_ORDER );
  }
  // a few dozen points need no spatial index, and one less table to keep in step
  const char *const options[] = { "SPATIAL_INDEX=NO", "FID=fid", nullptr };
  OGRLayerH layer = GDALDatasetCreateLayer( dataset, CheckPlaceFile::LayerName().toUtf8().constData(), srs.get(), wkbPoint, const_cast<char **>( options ) );
  if ( !layer )
    Fail( path, QStringLiteral( "にレイヤーを作れません" ) );
  for ( const FieldSpec &spec : kFields )
  {
    // The layer copies the definition, so it is destroyed right after use, and before the check,
    // because Fail throws and would otherwise leak it.
    OGRFieldDefnH field = OGR_Fld_Create( spec.name, spec.type );
    const OGRErr result = OGR_L_CreateField( layer, field, TRUE );
    OGR_Fld_Destroy( field );
    if ( result != OGRERR_NONE )
      Fail( path, QStringLiteral( "にレイヤーを作れません" ) );
  }
  return layer;
}

// A new file is made whole under another name and then renamed into place: a program
// ended halfway leaves no stump that could never be opened again.
void CreateFile( const QString &path, const QgsCoordinateReferenceSystem &crs )
{
  const QFileInfo info( path );
  // In the same folder as the target, so the rename stays within one file system and moves no
  // data.
  const QString making = info.dir().filePath( QStringLiteral( ".%1.new.gpkg" ).arg( info.fileName() ) );
  // Clears what an interrupted attempt left. The SQLite side files go too, since a stale journal
  // could be taken for that of the new database.
  for ( const char *part : { "", "-journal", "-wal", "-shm" } )
    QFile::remove( making + QLatin1String( part ) );
  {
    GDALDriverH driver = GDALGetDriverByName( "GPKG" );
    Dataset dataset( driver ? GDALCreate( driver, making.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr ) : nullptr );
    if ( !dataset )
      Fail( path, QStringLiteral( "に書き込めません" ) );
    AddLayer( dataset.get(), path, crs );
  }
  // someone else's file made meanwhile is kept
  if ( QFileInfo::exists( path ) || std::rename( making.toLocal8Bit().constData(), path.toLocal8Bit().constData() ) != 0 )
    QFile::remove( making );
}

// The file opened for writing, with its layer; both created when missing.
struct WritableFile
{
    Dataset dataset;
    // Belongs to dataset and is valid only while that is open, so the two travel together.
    OGRLayerH layer = nullptr;
};

// Runs before Transaction starts its transaction, so columns added to an older file stay even when
// the change itself is rolled back. They hold null for existing rows, which the Field helpers read
// as no value.
WritableFile OpenForWriting( const QString &path, const QgsCoordinateReferenceSystem &crs )
{
  if ( !QFileInfo::exists( path ) )
    CreateFile( path, crs );
  WritableFile file;
  // Restricts opening to the GeoPackage driver, so a file of another format under this name is
  // refused.
  const char *const drivers[] = { "GPKG", nullptr };
  file.dataset.reset( GDALOpenEx( path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers, nullptr, nullptr ) );
  if ( !file.dataset )
    Fail( path, QStringLiteral( "に書き込めません" ) );
  file.layer = GDALDatasetGetLayerByName( file.dataset.get(), CheckPlaceFile::LayerName().toUtf8().constData() );
  if ( !file.layer )
  {
    // A GeoPackage without this layer gets one beside whatever else it holds. AddLayer creates the
    // full set of columns, so the check below is not needed.
    file.layer = AddLayer( file.dataset.get(), path, crs );
    return file;
  }
  // a file of an earlier version gets the fields it lacks
  OGRFeatureDefnH definition = OGR_L_GetLayerDefn( file.layer );
  for ( const FieldSpec &spec : kFields )
  {
    // Columns are matched by name, so their order in the file and extra columns of other origin do
    // not matter.
    if ( OGR_FD_GetFieldIndex( definition, spec.name ) >= 0 )
      continue;
    OGRFieldDefnH field = OGR_Fld_Create( spec.name, spec.type );
    const OGRErr result = OGR_L_CreateField( file.layer, field, TRUE );
    OGR_Fld_Destroy( field );
    if ( result != OGRERR_NONE )
      Fail( path, QStringLiteral( "に書き込めません" ) );
  }
  return file;
}

// Runs change inside one transaction of the file; nothing of it stays when it fails.
template <typename Change> void Transaction( const QString &path, const QgsCoordinateReferenceSystem &crs, Change change )
{
  // Declared before the file so that it is destroyed last and still covers the closing of the
  // dataset.
  QuietGdal quiet;
  WritableFile file = OpenForWriting( path, crs );
  if ( GDALDatasetStartTransaction( file.dataset.get(), FALSE ) != OGRERR_NONE )
    Fail( path, QStringLiteral( "に書き込めません" ) );
  // change takes the layer and returns whether it succeeded. False and an exception both end in a
  // rollback; the difference is that an exception passes on unchanged while false becomes an
  // AppError built by Fail.
  bool done = false;
  try
  {
    done = change( file.layer );
  }
  catch ( ... )
  {
    GDALDatasetRollbackTransaction( file.dataset.get() );
    throw;
  }
  if ( !done )
  {
    // The rollback makes GDAL calls of its own that can replace the last message, so the reason is
    // saved first and put back for Fail to read.
    const QString reason = QString::fromUtf8( CPLGetLastErrorMsg() );
    GDALDatasetRollbackTransaction( file.dataset.get() );
    CPLErrorSetState( CE_Failure, CPLE_AppDefined, reason.toUtf8().constData() );
    Fail( path, QStringLiteral( "に書き込めません" ) );
  }
  if ( GDALDatasetCommitTransaction( file.dataset.get() ) != OGRERR_NONE )
    Fail( path, QStringLiteral( "に書き込めません" ) );
}

// The feature holding that number, or none.
Feature FindNumber( OGRLayerH layer, int number )
{
  // If several rows share the number, the first one read is returned.
  OGR_L_SetAttributeFilter( layer, QStringLiteral( "number = %1" ).arg( number ).toUtf8().constData() );
  OGR_L_ResetReading( layer );
  Feature feature( OGR_L_GetNextFeature( layer ) );
  // The filter sits on the layer, not on the query; left in place it would hide other rows from
  // whatever reads the layer next.
  OGR_L_SetAttributeFilter( layer, nullptr );
  return feature;
}

// The feature of that id, or none.
Feature FindId( OGRLayerH layer, const QString &id )
{
  QString literal = id;
  // Doubling the quote keeps it inside the SQL string: the id a'b becomes 'a''b'. Rows from older
  // files with a null uid match no id, not even an empty one.
  literal.replace( QLatin1String( "'" ), QLatin1String( "''" ) );
  OGR_L_SetAttributeFilter( layer, QStringLiteral( "uid = '%1'" ).arg( literal ).toUtf8().constData() );
  OGR_L_ResetReading( layer );
  Feature feature( OGR_L_GetNextFeature( layer ) );
  OGR_L_SetAttributeFilter( layer, nullptr );
  return feature;
}

// Leaves the row id unset so that the file assigns one. Nothing checks for an entry of the same
// number or id; Store looks first because it must not add a second one.
bool AddFeature( OGRLayerH layer, const CheckPlace &place )
{
  Feature feature( OGR_F_Create( OGR_L_GetLayerDefn( layer ) ) );
  FillFeature( feature.get(), place );
  return OGR_L_CreateFeature( layer, feature.get() ) == OGRERR_NONE;
}

// Quotes a field just when it holds a comma, a quote or a line break, and doubles inner quotes: a
// "b", c becomes "a ""b"", c". Line breaks in a note stay inside the quoted field.
QString CsvField( const QString &text )
{
  if ( !text.contains( QLatin1Char( ',' ) ) && !text.contains( QLatin1Char( '"' ) ) && !text.contains( QLatin1Char( '\n' ) ) &&
       !text.contains( QLatin1Char( '\r' ) ) )
    return text;
  QString quoted = text;
  quoted.replace( QLatin1String( "\"" ), QLatin1String( "\"\"" ) );
  return QLatin1Char( '"' ) + quoted + QLatin1Char( '"' );
}

} // namespace

// The choice goes by size alone, without regard to sign or map system: 139.7 gives 139.7000000 and
// -35000.5 gives -35000.500. A metric coordinate within 360 of the origin therefore also shows
// seven decimals.
QString CheckPlaceCoordinateText( double value )
{
  return QString::number( value, 'f', std::abs( value ) <= 360 ? 7 : 3 );
}

// Drops just the last suffix, so plan.v2.qgz gives plan.v2_checks.gpkg. A relative project path is
// resolved against the current folder.
QString CheckPlaceFilePath( const QString &projectPath )
{
  if ( projectPath.isEmpty() )
    return QString();
  const QFileInfo info( projectPath );
  return info.absoluteDir().filePath( info.completeBaseName() + QStringLiteral( "_checks.gpkg" ) );
}

QString SharedCheckPlaceFilePath( const QString &projectPath, const QString &listName )
{
  if ( projectPath.isEmpty() )
    return QString();
  // Trimming comes first, so blanks and tabs at the ends vanish while a tab inside the name
  // becomes an underscore. The name A/B turns into A_B and cannot lead into another folder.
  QString name = listName.trimmed();
  for ( QChar &c : name )
  {
    if ( c < QChar( 0x20 ) || QStringLiteral( "/\\:*?\"<>|" ).contains( c ) )
      c = QLatin1Char( '_' );
  }
  const QFileInfo info( projectPath );
  return info.absoluteDir().filePath( info.completeBaseName() + QStringLiteral( "_checks_" ) + name + QStringLiteral( ".gpkg" ) );
}

CheckPlaceFile::CheckPlaceFile( const QString &path, const QgsCoordinateReferenceSystem &crs ) : mPath( path ), mCrs( crs ) {}

// Existing files are searched for this name. If it changed, Read would find no entries in them and
// the next write would add a second, empty layer.
QString CheckPlaceFile::LayerName()
{
  return QStringLiteral( "check_places" );
}

// Opens the file without Transaction and leaves its columns as they are, so PlaceOf has to handle
// the older layouts.
QList<CheckPlace> CheckPlaceFile::Read() const
{
  QList<CheckPlace> places;
  if ( !QFileInfo::exists( mPath ) )
    return places;
  QuietGdal quiet;
  const char *const drivers[] = { "GPKG", nullptr };
  Dataset dataset( GDALOpenEx( mPath.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr ) );
  // a write cut short (the program killed, the power gone) leaves SQLite's journal
  // behind, and only a connection that may write can roll it back
  if ( !dataset && QFileInfo::exists( mPath + QStringLiteral( "-journal" ) ) )
    dataset.reset( GDALOpenEx( mPath.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers, nullptr, nullptr ) );
  if ( !dataset )
    Fail( mPath, QStringLiteral( "を読み込めません" ) );
  OGRLayerH layer = GDALDatasetGetLayerByName( dataset.get(), LayerName().toUtf8().constData() );
  if ( !layer )
    return places;
  OGR_L_ResetReading( layer );
  // The loop ends at the null feature GDAL returns after the last row; each feature is freed
  // before the next is fetched.
  while ( Feature feature{ OGR_L_GetNextFeature( layer ) } )
    places << PlaceOf( feature.get() );
  // Entries of equal number keep their order in the file. Unsent entries of a shared list have
  // negative numbers and so come first: -2, -1, 5.
  std::stable_sort( places.begin(), places.end(), []( const CheckPlace &a, const CheckPlace &b ) { return a.number < b.number; } );
  return places;
}

void CheckPlaceFile::Insert( const CheckPlace &place ) const
{
  Transaction( mPath, mCrs, [&]( OGRLayerH layer ) { return AddFeature( layer, place ); } );
}

// Changes the note and leaves the other columns, pending included, as they were read. A caller
// that must mark the entry as changed has to use Store.
void CheckPlaceFile::SetNote( int number, const QString &note ) const
{
  Transaction( mPath, mCrs,
               [&]( OGRLayerH layer )
               {
                 Feature feature = FindNumber( layer, number );
                 if ( !feature )
                 {
                   // A missing number is no GDAL error, so a reason is set here; Transaction
                   // carries it past the rollback and it appears as the second line of the
                   // AppError.
                   CPLErrorSetState( CE_Failure, CPLE_AppDefined, QStringLiteral( "番号 %1 がありません" ).arg( number ).toUtf8().constData() );
                   return false;
                 }
                 OGR_F_SetFieldString( feature.get(), OGR_F_GetFieldIndex( feature.get(), "note" ), note.toUtf8().constData() );
                 return OGR_L_SetFeature( layer, feature.get() ) == OGRERR_NONE;
               } );
}

void CheckPlaceFile::Remove( int number ) const
{
  // Without this return, Transaction would create a new file just to find nothing in it.
  if ( !QFileInfo::exists( mPath ) )
    return;
  Transaction( mPath, mCrs,
               [&]( OGRLayerH layer )
               {
                 Feature feature = FindNumber( layer, number );
                 return !feature || OGR_L_DeleteFeature( layer, OGR_F_GetFID( feature.get() ) ) == OGRERR_NONE;
               } );
}

void CheckPlaceFile::ReplaceAll( const QList<CheckPlace> &places ) const
{
  Transaction( mPath, mCrs,
               [&]( OGRLayerH layer )
               {
                 // The row ids are gathered before the first deletion, so that the table does not
                 // change under a running read.
                 QList<GIntBig> old;
                 OGR_L_ResetReading( layer );
                 while ( Feature feature{ OGR_L_GetNextFeature( layer ) } )
                   old << OGR_F_GetFID( feature.get() );
                 for ( GIntBig fid : old )
                 {
                   if ( OGR_L_DeleteFeature( layer, fid ) != OGRERR_NONE )
                     return false;
                 }
                 for ( const CheckPlace &place : places )
                 {
                   if ( !AddFeature( layer, place ) )
                     return false;
                 }
                 return true;
               } );
}

void CheckPlaceFile::Store( const QList<CheckPlace> &places, const QStringList &removedIds ) const
{
  // Nothing to do must not create the file, which Transaction would.
  if ( places.isEmpty() && removedIds.isEmpty() )
    return;
  Transaction( mPath, mCrs,
               [&]( OGRLayerH layer )
               {
                 for ( const CheckPlace &place : places )
                 {
                   // Looked up for every entry, including ones added earlier in this loop, so of
                   // two entries with the same id the later one's values remain.
                   Feature feature = FindId( layer, place.id );
                   if ( !feature )
                   {
                     if ( !AddFeature( layer, place ) )
                       return false;
                     continue;
                   }
                   FillFeature( feature.get(), place );
                   // Updates the row in place under its existing row id, unlike ReplaceAll, which
                   // deletes and adds anew.
                   if ( OGR_L_SetFeature( layer, feature.get() ) != OGRERR_NONE )
                     return false;
                 }
                 // Removals follow the writes, so an id present in both lists ends up removed. An
                 // id the file does not hold is passed over.
                 for ( const QString &id : removedIds )
                 {
                   Feature feature = FindId( layer, id );
                   if ( feature && OGR_L_DeleteFeature( layer, OGR_F_GetFID( feature.get() ) ) != OGRERR_NONE )
                     return false;
                 }
                 return true;
               } );
}

QString CheckPlacesCsvText( const QList<CheckPlace> &places )
{
  const QString crlf = QStringLiteral( "\r\n" );
  QString text = QStringLiteral( "番号,日時,X1,Y1,X2,Y2,プロジェクト1,プロジェクト2,メモ" ) + crlf;
  for ( const CheckPlace &place : places )
  {
    // The order must follow the header line above. Absent values become empty fields, so a row
    // keeps its nine columns. id, author and pending are not exported.
    const QStringList fields = {
        place.number > 0 ? QString::number( place.number ) : QString(), // not yet numbered by a shared list
        place.time.isValid() ? place.time.toLocalTime().toString( QStringLiteral( "yyyy/MM/dd HH:mm:ss" ) ) : QString(),
        CheckPlaceCoordinateText( place.point1.x() ),
        CheckPlaceCoordinateText( place.point1.y() ),
        place.point2 ? CheckPlaceCoordinateText( place.point2->x() ) : QString(),
        place.point2 ? CheckPlaceCoordinateText( place.point2->y() ) : QString(),
        CsvField( place.project1 ),
        CsvField( place.project2 ),
        CsvField( place.note ),
    };
    text += fields.join( QLatin1Char( ',' ) ) + crlf;
  }
  return text;
}

void WriteCheckPlacesCsv( const QString &path, const QList<CheckPlace> &places )
{
  QFile file( path );
  if ( !file.open( QIODevice::WriteOnly | QIODevice::Truncate ) )
    throw AppError( QStringLiteral( "「%1」に書き込めません\n%2" ).arg( QDir::toNativeSeparators( path ), FileFailureReason( file, path, true ) ) );
  // the mark lets spreadsheet programs read the Japanese text as UTF-8
  const QByteArray bytes = QByteArray( "\xEF\xBB\xBF" ) + CheckPlacesCsvText( places ).toUtf8();
  // write() may just fill Qt's buffer; the flush brings a full disk to light here, while it can
  // still be reported, and not in the destructor, which reports nothing.
  if ( file.write( bytes ) != bytes.size() || !file.flush() )
    throw AppError( QStringLiteral( "「%1」に書き込めません\n%2" ).arg( QDir::toNativeSeparators( path ), FileFailureReason( file, path, true ) ) );
}
