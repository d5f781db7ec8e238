/*
 * Turns a layer into a list of entries by one of two ways: the engine's feature source, or OGR
 * reading the file itself. Both put the values in the order of the plan's field names, so entries
 * from either way can be compared position by position. Straight from a file, a shape stays as raw
 * bytes until it is asked for or has to be transformed. Both ways report through the shared
 * progress counter and stop early on cancel, leaving the entries read so far in the list.
 */
#include "review/diff_reading.h"

#include "review/shape_compare.h"

#include <gdal.h>
#include <ogr_api.h>
#include <qgsexception.h>
#include <qgsfeatureiterator.h>
#include <qgsfeaturerequest.h>

#include <QDateTime>

namespace
{
// Counts read features in steps, so that the shared counter is touched rarely.
class ProgressCounter
{
  public:
    explicit ProgressCounter( DiffProgress *progress ) : mProgress( progress ) {}
    //! False when the user cancelled.
    bool Step()
    {
      // Only every 256th call touches the shared counter or looks at cancel. With 600 features,
      // Step adds 256 twice and Finish adds the last 88, so the count comes out exact.
      if ( !mProgress || ( ++mRead & 255 ) != 0 )
        return true;
      mProgress->done += 256;
      return !mProgress->cancel;
    }
    bool Finish()
    {
      if ( !mProgress )
        return true;
      mProgress->done += mRead & 255;
      return !mProgress->cancel;
    }

  private:
    DiffProgress *mProgress = nullptr;
    long long mRead = 0;
};

// A shape in the other system: outside that system's area it cannot be on the same
// ground, and counts as none.
void TransformShape( QgsGeometry &shape, const QgsCoordinateTransform &transform )
{
  try
  {
    shape.transform( transform );
  }
  catch ( const QgsCsException & )
  {
    shape = QgsGeometry();
  }
}

// Gives a date, a time or both, depending on the OGR field type, and an invalid value when OGR
// cannot supply the parts. As an example of the zone, 136 is 36 quarter hours past UTC, an offset
// of 32400 seconds or nine hours.
QVariant DateTimeValue( OGRFeatureH feature, int index, int type )
{
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, zone = 0;
  float second = 0;
  if ( !OGR_F_GetFieldAsDateTimeEx( feature, index, &year, &month, &day, &hour, &minute, &second, &zone ) )
    return QVariant();
  const QTime time( hour, minute, static_cast<int>( second ), static_cast<int>( ( second - static_cast<int>( second ) ) * 1000 + 0.5 ) );
  if ( type == OFTDate )
    return QDate( year, month, day );
  if ( type == OFTTime )
    return time;
  // 100 is UTC, each step beside it a quarter hour; 0 and 1 say nothing of the zone
  if ( zone > 1 )
    return QDateTime( QDate( year, month, day ), time, Qt::OffsetFromUTC, ( zone - 100 ) * 15 * 60 );
  return QDateTime( QDate( year, month, day ), time );
}
} // namespace

const QgsGeometry &DiffEntry::Shape() const
{
  // The first call parses and keeps the result, even for an entry without bytes, which gets a null
  // geometry. Though const, that call writes to the entry, so two threads must not make it on the
  // same entry at once.
  if ( !mShape )
  {
    mShape.emplace();
    if ( !wkb.isEmpty() )
      mShape->fromWkb( wkb );
  }
  return *mShape;
}

void DiffEntry::SetShape( const QgsGeometry &shape )
{
  mShape = shape;
  // The bytes describe the shape before the change. Left in place, they would make SameEntryShape
  // compare outdated vertices and HasShape report a shape that was replaced by a null one.
  wkb.clear();
}

bool SameEntryShape( const DiffEntry &a, const DiffEntry &b, double tolerance )
{
  // the same bytes are the same vertices: the common case of an unchanged feature
  if ( !a.wkb.isEmpty() && a.wkb == b.wkb )
    return true;
  // Reached when the bytes differ or when an entry has none, as with those read through the
  // engine. Differing bytes alone do not settle it, since the tolerance still counts.
  return SameShape( a.Shape(), b.Shape(), tolerance );
}

bool ReadThroughEngine( QgsAbstractFeatureSource &source, const QgsFields &fields, const ReadPlan &plan, std::vector<DiffEntry> &entries )
{
  QList<int> columns;
  for ( const QString &name : plan.fields )
    columns << fields.indexFromName( name );
  // -1 stands for no key; the key members then keep their defaults. A null key value also leaves
  // the text empty and the hash 0.
  const int keyColumn = plan.keyField.isEmpty() ? -1 : fields.indexFromName( plan.keyField );
  QgsFeatureIterator it = source.getFeatures( QgsFeatureRequest() );
  QgsFeature feature;
  ProgressCounter counter( plan.progress );
  while ( it.nextFeature( feature ) )
  {
    entries.emplace_back();
    DiffEntry &entry = entries.back();
    entry.id = feature.id();
    QgsGeometry shape = feature.geometry();
    if ( plan.transform && !shape.isNull() )
      TransformShape( shape, *plan.transform );
    if ( !shape.isNull() )
      entry.box = shape.boundingBox();
    entry.SetShape( shape );
    entry.values.reserve( columns.size() );
    for ( const int column : columns )
      entry.values << feature.attribute( column );
    if ( keyColumn >= 0 )
    {
      entry.key = feature.attribute( keyColumn );
      if ( !entry.key.isNull() )
      {
        entry.keyText = entry.key.toString();
        entry.keyHash = qHash( entry.keyText );
      }
    }
    if ( !counter.Step() )
      return false;
  }
  return counter.Finish();
}

std::unique_ptr<FileTableReader> FileTableReader::Open( const DiffFile &file, const ReadPlan &plan )
{
  // Held by the smart pointer from the start, so each early return below also closes the dataset.
  std::unique_ptr<FileTableReader> reader( new FileTableReader );
  reader->mDataset = GDALOpenEx( file.path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr );
  if ( !reader->mDataset )
    return nullptr;
  reader->mLayer = file.layerName.isEmpty() ? GDALDatasetGetLayer( reader->mDataset, file.layerIndex )
                                            : GDALDatasetGetLayerByName( reader->mDataset, file.layerName.toUtf8().constData() );
  // the engine decodes other encodings itself; its text must be the text compared
  if ( !reader->mLayer || !OGR_L_TestCapability( reader->mLayer, OLCStringsAsUTF8 ) )
    return nullptr;
  OGRFeatureDefnH definition = OGR_L_GetLayerDefn( reader->mLayer );
  const QString fidName = QString::fromUtf8( OGR_L_GetFIDColumn( reader->mLayer ) );
  // Finds a field by name. A table's feature number column is not among its OGR fields, so a name
  // that matches it, in either case, is accepted with index -1, which ValueOf reads as the feature
  // number. Any other unknown name makes Open return null.
  const auto columnOf = [&]( const QString &name, Column &column )
  {
    column.index = OGR_FD_GetFieldIndex( definition, name.toUtf8().constData() );
    if ( column.index < 0 )
      return !fidName.isEmpty() && name.compare( fidName, Qt::CaseInsensitive ) == 0;
    OGRFieldDefnH field = OGR_FD_GetFieldDefn( definition, column.index );
    column.type = OGR_Fld_GetType( field );
    column.subType = OGR_Fld_GetSubType( field );
    return true;
  };
  for ( const QString &name : plan.fields )
  {
    Column column;
    if ( !columnOf( name, column ) )
      return nullptr;
    reader->mColumns << column;
  }
  reader->mHasKey = !plan.keyField.isEmpty();
  if ( reader->mHasKey && !columnOf( plan.keyField, reader->mKey ) )
    return nullptr;
  return reader;
}

FileTableReader::~FileTableReader()
{
  // The layer handle belongs to the dataset and goes with it.
  if ( mDataset )
    GDALClose( mDataset );
}

namespace
{
// A field's value in the form the engine gives it.
template <typename Column> QVariant ValueOf( OGRFeatureH feature, const Column &column )
{
  if ( column.index < 0 )
    return QVariant( static_cast<qlonglong>( OGR_F_GetFID( feature ) ) );
  // Unset and null fields both become an invalid value, so the comparison sees no difference
  // between them.
  if ( !OGR_F_IsFieldSetAndNotNull( feature, column.index ) )
    return QVariant();
  switch ( column.type )
  {
  case OFTInteger:
    if ( column.subType == OFSTBoolean )
      return QVariant( OGR_F_GetFieldAsInteger( feature, column.index ) != 0 );
    return QVariant( OGR_F_GetFieldAsInteger( feature, column.index ) );
  case OFTInteger64:
    return QVariant( static_cast<qlonglong>( OGR_F_GetFieldAsInteger64( feature, column.index ) ) );
  case OFTReal:
    return QVariant( OGR_F_GetFieldAsDouble( feature, column.index ) );
  case OFTDate:
  case OFTTime:
  case OFTDateTime:
    return DateTimeValue( feature, column.index, column.type );
  case OFTBinary:
  {
    int size = 0;
    const GByte *bytes = OGR_F_GetFieldAsBinary( feature, column.index, &size );
    // Copies the bytes, because OGR's buffer belongs to the feature, which Read destroys after
    // each round.
    return QByteArray( reinterpret_cast<const char *>( bytes ), size );
  }
  default:
    // text, and lists as OGR writes them: both layers come through here alike
    return QString::fromUtf8( OGR_F_GetFieldAsString( feature, column.index ) );
  }
}
} // namespace

// The columns and key were settled by the plan given to Open; from this one only the transform and
// the progress are used.
bool FileTableReader::Read( const ReadPlan &plan, std::vector<DiffEntry> &entries )
{
  // FALSE asks for the count only if it is cheap to get. A negative answer means unknown, and the
  // list then grows as it is read.
  const GIntBig count = OGR_L_GetFeatureCount( mLayer, FALSE );
  if ( count > 0 )
    entries.reserve( entries.size() + static_cast<size_t>( count ) );
  ProgressCounter counter( plan.progress );
  OGR_L_ResetReading( mLayer );
  while ( OGRFeatureH feature = OGR_L_GetNextFeature( mLayer ) )
  {
    entries.emplace_back();
    DiffEntry &entry = entries.back();
    entry.id = OGR_F_GetFID( feature );
    OGRGeometryH shape = OGR_F_GetGeometryRef( feature );
    if ( shape && !OGR_G_IsEmpty( shape ) )
    {
      entry.wkb.resize( OGR_G_WkbSize( shape ) );
      // One fixed byte order and the ISO form for both layers let equal shapes be recognised by
      // comparing bytes.
      OGR_G_ExportToIsoWkb( shape, wkbNDR, reinterpret_cast<unsigned char *>( entry.wkb.data() ) );
      if ( plan.transform )
      {
        QgsGeometry moved = entry.Shape();
        TransformShape( moved, *plan.transform );
        // Drops the bytes as well, so transformed entries are compared by geometry. A failed
        // transform leaves no shape and a default box.
        entry.SetShape( moved );
        if ( !moved.isNull() )
          entry.box = moved.boundingBox();
      }
      else
      {
        OGREnvelope envelope;
        OGR_G_GetEnvelope( shape, &envelope );
        entry.box = QgsRectangle( envelope.MinX, envelope.MinY, envelope.MaxX, envelope.MaxY, false );
      }
    }
    entry.values.reserve( mColumns.size() );
    for ( const Column &column : qAsConst( mColumns ) )
      entry.values << ValueOf( feature, column );
    if ( mHasKey )
    {
      entry.key = ValueOf( feature, mKey );
      if ( !entry.key.isNull() )
      {
        entry.keyText = entry.key.toString();
        entry.keyHash = qHash( entry.keyText );
      }
    }
    // Must come before the cancel check, whose early return would otherwise leak the feature. The
    // borrowed shape handle dies here too.
    OGR_F_Destroy( feature );
    if ( !counter.Step() )
      return false;
  }
  return counter.Finish();
}
