#include "layer_diff.h"

#include <qgsexception.h>
#include <qgsgeometrycollection.h>
#include <qgslinestring.h>
#include <qgspoint.h>
#include <qgspolygon.h>
#include <qgsfeatureiterator.h>
#include <qgsfeaturerequest.h>
#include <qgsvectorlayer.h>
#include <qgsvectorlayerfeatureiterator.h>

#include <QHash>
#include <QSet>

#include <cmath>
#include <future>
#include <optional>
#include <vector>

namespace
{
struct Entry
{
    QgsFeatureId id = FID_NULL;
    QgsGeometry geometry; // in window 1's system
    QgsAttributes values; // the common fields, in one order for both layers
    QVariant key;
    QString keyText; // made while reading, on the reading thread
    bool matched = false;
};

// Reads a source once: the geometry (transformed when needed), the common fields and
// the key. False when cancelled.
bool ReadAll( QgsAbstractFeatureSource &source, const QgsFields &fields, const QStringList &common, const QString &keyField, const QgsCoordinateTransform *transform, std::vector<Entry> &entries,
              DiffProgress *progress )
{
  QList<int> columns;
  for ( const QString &name : common )
    columns << fields.indexFromName( name );
  const int keyColumn = keyField.isEmpty() ? -1 : fields.indexFromName( keyField );
  QgsFeatureRequest request;
  QgsFeatureIterator it = source.getFeatures( request );
  QgsFeature feature;
  long long read = 0;
  while ( it.nextFeature( feature ) )
  {
    Entry entry;
    entry.id = feature.id();
    entry.geometry = feature.geometry();
    if ( transform && !entry.geometry.isNull() )
    {
      try
      {
        entry.geometry.transform( *transform );
      }
      catch ( const QgsCsException & )
      {
        // a shape outside the other system's area cannot be on the same ground
        entry.geometry = QgsGeometry();
      }
    }
    entry.values.reserve( columns.size() );
    for ( const int column : columns )
      entry.values << feature.attribute( column );
    if ( keyColumn >= 0 )
    {
      entry.key = feature.attribute( keyColumn );
      if ( !entry.key.isNull() )
        entry.keyText = entry.key.toString();
    }
    entries.push_back( std::move( entry ) );
    if ( progress && ( ++read & 255 ) == 0 )
    {
      progress->done += 256;
      if ( progress->cancel )
        return false;
    }
  }
  if ( progress )
    progress->done += read & 255;
  return !progress || !progress->cancel;
}

bool IsNullKey( const QVariant &key )
{
  return key.isNull() || !key.isValid();
}

// A shapefile keeps no empty value apart from empty text: the two are one here.
bool IsEmptyValue( const QVariant &value )
{
  return IsNullKey( value ) || ( value.type() == QVariant::String && value.toString().isEmpty() );
}

bool SameValue( const QVariant &a, const QVariant &b )
{
  if ( IsEmptyValue( a ) || IsEmptyValue( b ) )
    return IsEmptyValue( a ) == IsEmptyValue( b );
  return a == b;
}

QStringList ChangedFields( const Entry &before, const Entry &after, const QStringList &common, const QString &keyField, double tolerance )
{
  QStringList changed;
  for ( int i = 0; i < common.size(); ++i )
  {
    if ( common.at( i ) != keyField && !SameValue( before.values.value( i ), after.values.value( i ) ) )
      changed << common.at( i );
  }
  if ( !SameShape( before.geometry, after.geometry, tolerance ) )
    changed << QStringLiteral( "形状" );
  return changed;
}

// Key value -> index into entries, for the keys held once; the others are reported.
QHash<QString, int> IndexByKey( const std::vector<Entry> &entries, QStringList &duplicates, int &nulls )
{
  QHash<QString, int> index;
  QSet<QString> repeated;
  for ( int i = 0; i < static_cast<int>( entries.size() ); ++i )
  {
    if ( IsNullKey( entries[i].key ) )
    {
      ++nulls;
      continue;
    }
    const QString &key = entries[i].keyText;
    if ( index.contains( key ) )
      repeated.insert( key );
    else
      index.insert( key, i );
  }
  for ( const QString &key : repeated )
    index.remove( key );
  duplicates = QStringList( repeated.cbegin(), repeated.cend() );
  duplicates.sort();
  return index;
}
// Vertex by vertex straight from the coordinate arrays of simple shapes; nothing for
// other kinds of geometry (curves, points with other dimensions), which take the
// general path.
std::optional<bool> SameVertices( const QgsAbstractGeometry *a, const QgsAbstractGeometry *b, double limit )
{
  if ( const auto *lineA = qgsgeometry_cast<const QgsLineString *>( a ) )
  {
    const auto *lineB = qgsgeometry_cast<const QgsLineString *>( b );
    if ( !lineB )
      return std::nullopt;
    const int n = lineA->numPoints();
    if ( n != lineB->numPoints() )
      return false;
    const double *xa = lineA->xData();
    const double *ya = lineA->yData();
    const double *xb = lineB->xData();
    const double *yb = lineB->yData();
    for ( int i = 0; i < n; ++i )
    {
      if ( ( xa[i] - xb[i] ) * ( xa[i] - xb[i] ) + ( ya[i] - yb[i] ) * ( ya[i] - yb[i] ) > limit )
        return false;
    }
    return true;
  }
  if ( const auto *polygonA = qgsgeometry_cast<const QgsPolygon *>( a ) )
  {
    const auto *polygonB = qgsgeometry_cast<const QgsPolygon *>( b );
    if ( !polygonB || polygonA->numInteriorRings() != polygonB->numInteriorRings() || !polygonA->exteriorRing() || !polygonB->exteriorRing() )
      return std::nullopt;
    std::optional<bool> same = SameVertices( polygonA->exteriorRing(), polygonB->exteriorRing(), limit );
    for ( int i = 0; same && *same && i < polygonA->numInteriorRings(); ++i )
      same = SameVertices( polygonA->interiorRing( i ), polygonB->interiorRing( i ), limit );
    return same;
  }
  if ( const auto *collectionA = qgsgeometry_cast<const QgsGeometryCollection *>( a ) )
  {
    const auto *collectionB = qgsgeometry_cast<const QgsGeometryCollection *>( b );
    if ( !collectionB || collectionA->numGeometries() != collectionB->numGeometries() )
      return std::nullopt;
    std::optional<bool> same = true;
    for ( int i = 0; same && *same && i < collectionA->numGeometries(); ++i )
      same = SameVertices( collectionA->geometryN( i ), collectionB->geometryN( i ), limit );
    return same;
  }
  if ( const auto *pointA = qgsgeometry_cast<const QgsPoint *>( a ) )
  {
    const auto *pointB = qgsgeometry_cast<const QgsPoint *>( b );
    if ( !pointB )
      return std::nullopt;
    return ( pointA->x() - pointB->x() ) * ( pointA->x() - pointB->x() ) + ( pointA->y() - pointB->y() ) * ( pointA->y() - pointB->y() ) <= limit;
  }
  return std::nullopt;
}

// Heights beside a flat shape: on the ground when each lies within the tolerance of 0.
bool OnTheGround( const QgsAbstractGeometry *shape, double tolerance )
{
  for ( auto vertex = shape->vertices_begin(); vertex != shape->vertices_end(); ++vertex )
  {
    if ( std::abs( ( *vertex ).z() ) > tolerance )
      return false;
  }
  return true;
}

// Two shapes of different types in one form (one format reads every polygon as a
// multi-part, another keeps heights of 0): a multi-part of one part as that part, flat
// beside a flat shape, no measures. False when they cannot be the same: another kind
// of shape, or heights off the ground.
bool MakeComparable( QgsGeometry &a, QgsGeometry &b, double tolerance )
{
  if ( QgsWkbTypes::geometryType( a.wkbType() ) != QgsWkbTypes::geometryType( b.wkbType() ) )
    return false;
  for ( QgsGeometry *shape : { &a, &b } )
  {
    const auto *parts = qgsgeometry_cast<const QgsGeometryCollection *>( shape->constGet() );
    if ( parts && parts->numGeometries() == 1 )
      *shape = QgsGeometry( parts->geometryN( 0 )->clone() );
  }
  const bool heightA = QgsWkbTypes::hasZ( a.wkbType() );
  const bool heightB = QgsWkbTypes::hasZ( b.wkbType() );
  if ( heightA != heightB )
  {
    if ( !OnTheGround( heightA ? a.constGet() : b.constGet(), tolerance ) )
      return false;
    ( heightA ? a : b ).get()->dropZValue();
  }
  for ( QgsGeometry *shape : { &a, &b } )
  {
    if ( QgsWkbTypes::hasM( shape->wkbType() ) )
      shape->get()->dropMValue();
  }
  // a single part beside several: both as multi-parts, to be told apart by place
  if ( QgsWkbTypes::isMultiType( a.wkbType() ) != QgsWkbTypes::isMultiType( b.wkbType() ) )
  {
    a.convertToMultiType();
    b.convertToMultiType();
  }
  return true;
}

bool SameComparableShape( const QgsGeometry &a, const QgsGeometry &b, double tolerance )
{
  // the common case first: the same vertices, each within the tolerance
  const QgsAbstractGeometry *first = a.constGet();
  const QgsAbstractGeometry *second = b.constGet();
  if ( const std::optional<bool> same = SameVertices( first, second, tolerance * tolerance ) )
  {
    if ( *same )
      return true;
  }
  else if ( first->nCoordinates() == second->nCoordinates() )
  {
    const double limit = tolerance * tolerance;
    bool near = true;
    auto i = first->vertices_begin();
    auto j = second->vertices_begin();
    for ( ; near && i != first->vertices_end() && j != second->vertices_end(); ++i, ++j )
    {
      const QgsPoint &p = *i;
      const QgsPoint &q = *j;
      near = ( p.x() - q.x() ) * ( p.x() - q.x() ) + ( p.y() - q.y() ) * ( p.y() - q.y() ) <= limit;
    }
    if ( near )
      return true;
  }
  // other vertices (one more on a straight edge, another start point) on the same line
  const QgsRectangle boxA = a.boundingBox();
  const QgsRectangle boxB = b.boundingBox();
  if ( std::abs( boxA.xMinimum() - boxB.xMinimum() ) > tolerance || std::abs( boxA.yMinimum() - boxB.yMinimum() ) > tolerance ||
       std::abs( boxA.xMaximum() - boxB.xMaximum() ) > tolerance || std::abs( boxA.yMaximum() - boxB.yMaximum() ) > tolerance )
    return false;
  const double distance = a.hausdorffDistance( b );
  return distance >= 0 && distance <= tolerance;
}
} // namespace

int DiffResult::Count( DiffKind kind ) const
{
  return static_cast<int>( std::count_if( rows.cbegin(), rows.cend(), [kind]( const DiffRow &row ) { return row.kind == kind; } ) );
}

QString DiffKindText( DiffKind kind )
{
  switch ( kind )
  {
    case DiffKind::Added:
      return QStringLiteral( "追加" );
    case DiffKind::Removed:
      return QStringLiteral( "削除" );
    case DiffKind::Changed:
      break;
  }
  return QStringLiteral( "変更" );
}

QStringList CommonFieldNames( const QgsVectorLayer *oldLayer, const QgsVectorLayer *newLayer )
{
  QStringList names;
  const QgsFields newFields = newLayer->fields();
  for ( const QgsField &field : oldLayer->fields() )
  {
    if ( newFields.indexFromName( field.name() ) >= 0 )
      names << field.name();
  }
  return names;
}

DiffInput MakeDiffInput( QgsVectorLayer *oldLayer, QgsVectorLayer *newLayer, const QString &keyField, double tolerance )
{
  DiffInput input;
  input.oldSource = std::make_shared<QgsVectorLayerFeatureSource>( oldLayer );
  input.newSource = std::make_shared<QgsVectorLayerFeatureSource>( newLayer );
  input.oldFields = oldLayer->fields();
  input.newFields = newLayer->fields();
  input.featureCount = std::max<long long>( 0, oldLayer->featureCount() ) + std::max<long long>( 0, newLayer->featureCount() );
  input.newToOld = QgsCoordinateTransform( newLayer->crs(), oldLayer->crs(), oldLayer->transformContext() );
  input.keyField = keyField;
  input.tolerance = tolerance;
  for ( const QgsVectorLayer *layer : { oldLayer, newLayer } )
  {
    for ( const int index : layer->primaryKeyAttributes() )
    {
      const QString name = layer->fields().at( index ).name();
      if ( name != keyField && !input.ignoredFields.contains( name ) )
        input.ignoredFields << name;
    }
  }
  return input;
}

bool SameShape( const QgsGeometry &a, const QgsGeometry &b, double tolerance )
{
  if ( a.isNull() || b.isNull() )
    return a.isNull() == b.isNull();
  if ( a.wkbType() != b.wkbType() )
  {
    QgsGeometry first = a;
    QgsGeometry second = b;
    return MakeComparable( first, second, tolerance ) && SameComparableShape( first, second, tolerance );
  }
  return SameComparableShape( a, b, tolerance );
}

DiffResult CompareLayers( const DiffInput &input, DiffProgress *progress )
{
  DiffResult result;
  QStringList common;
  for ( const QgsField &field : input.oldFields )
  {
    if ( input.newFields.indexFromName( field.name() ) >= 0 && !input.ignoredFields.contains( field.name() ) )
      common << field.name();
  }
  if ( progress )
    progress->total = input.featureCount;

  std::vector<Entry> before;
  std::vector<Entry> after;
  const bool transform = input.newToOld.isValid() && !input.newToOld.isShortCircuited();
  // the two layers are read at once, each on a core of its own
  std::future<bool> newRead = std::async( std::launch::async, [&] {
    return ReadAll( *input.newSource, input.newFields, common, input.keyField, transform ? &input.newToOld : nullptr, after, progress );
  } );
  const bool oldRead = ReadAll( *input.oldSource, input.oldFields, common, input.keyField, nullptr, before, progress );
  if ( !newRead.get() || !oldRead )
  {
    result.cancelled = true;
    return result;
  }

  const auto changed = [&]( const Entry &old, const Entry &now, const QString &key ) {
    const QStringList fields = ChangedFields( old, now, common, input.keyField, input.tolerance );
    if ( !fields.isEmpty() )
      result.rows.append( { DiffKind::Changed, old.id, now.id, key, fields, now.geometry } );
  };

  if ( !input.keyField.isEmpty() )
  {
    const QHash<QString, int> oldIndex = IndexByKey( before, result.duplicateOldKeys, result.nullOldKeys );
    const QHash<QString, int> newIndex = IndexByKey( after, result.duplicateNewKeys, result.nullNewKeys );
    const QSet<QString> oldRepeated( result.duplicateOldKeys.cbegin(), result.duplicateOldKeys.cend() );
    const QSet<QString> newRepeated( result.duplicateNewKeys.cbegin(), result.duplicateNewKeys.cend() );
    // in the new layer's order: added and changed; then what the old one lost
    for ( const Entry &now : after )
    {
      if ( IsNullKey( now.key ) )
        continue;
      const QString &key = now.keyText;
      if ( newRepeated.contains( key ) || oldRepeated.contains( key ) )
        continue;
      const auto found = oldIndex.constFind( key );
      if ( found == oldIndex.constEnd() )
        result.rows.append( { DiffKind::Added, FID_NULL, now.id, key, {}, now.geometry } );
      else
      {
        before[*found].matched = true;
        changed( before[*found], now, key );
      }
    }
    for ( const Entry &old : before )
    {
      if ( old.matched || IsNullKey( old.key ) )
        continue;
      const QString &key = old.keyText;
      if ( !oldRepeated.contains( key ) && !newRepeated.contains( key ) && !newIndex.contains( key ) )
        result.rows.append( { DiffKind::Removed, old.id, FID_NULL, key, {}, old.geometry } );
    }
    return result;
  }

  // without a key a feature's place is its identity: its partner lies on the same
  // ground, so the lower-left corners of the two boxes lie within the tolerance, in the
  // same or a neighbouring cell of a grid twice as fine as the tolerance
  const double cell = std::max( input.tolerance * 2, 1e-6 );
  const auto cellOf = [cell]( double value ) { return static_cast<qint64>( std::floor( value / cell ) ); };
  QHash<QPair<qint64, qint64>, QVector<int>> grid;
  std::vector<QgsRectangle> boxes( before.size() );
  grid.reserve( static_cast<int>( before.size() ) );
  for ( int i = 0; i < static_cast<int>( before.size() ); ++i )
  {
    if ( before[i].geometry.isNull() )
      continue;
    boxes[i] = before[i].geometry.boundingBox();
    grid[qMakePair( cellOf( boxes[i].xMinimum() ), cellOf( boxes[i].yMinimum() ) )].append( i );
  }
  const auto near = [&input]( const QgsRectangle &a, const QgsRectangle &b ) {
    return std::abs( a.xMinimum() - b.xMinimum() ) <= input.tolerance && std::abs( a.yMinimum() - b.yMinimum() ) <= input.tolerance &&
           std::abs( a.xMaximum() - b.xMaximum() ) <= input.tolerance && std::abs( a.yMaximum() - b.yMaximum() ) <= input.tolerance;
  };
  for ( const Entry &now : after )
  {
    int partner = -1;
    if ( !now.geometry.isNull() )
    {
      const QgsRectangle box = now.geometry.boundingBox();
      const qint64 cx = cellOf( box.xMinimum() );
      const qint64 cy = cellOf( box.yMinimum() );
      QVector<int> candidates;
      for ( qint64 dx = -1; dx <= 1; ++dx )
      {
        for ( qint64 dy = -1; dy <= 1; ++dy )
        {
          const auto found = grid.constFind( qMakePair( cx + dx, cy + dy ) );
          if ( found != grid.constEnd() )
            candidates += *found;
        }
      }
      std::sort( candidates.begin(), candidates.end() );
      for ( const int candidate : candidates )
      {
        Entry &old = before[static_cast<size_t>( candidate )];
        if ( old.matched || !near( boxes[static_cast<size_t>( candidate )], box ) || !SameShape( old.geometry, now.geometry, input.tolerance ) )
          continue;
        // of several shapes on one place, one with the same values first
        const bool same = ChangedFields( old, now, common, QString(), input.tolerance ).isEmpty();
        if ( partner < 0 || same )
          partner = candidate;
        if ( same )
          break;
      }
    }
    if ( partner < 0 )
      result.rows.append( { DiffKind::Added, FID_NULL, now.id, QString(), {}, now.geometry } );
    else
    {
      before[static_cast<size_t>( partner )].matched = true;
      changed( before[static_cast<size_t>( partner )], now, QString() );
    }
    if ( progress && progress->cancel )
    {
      result.cancelled = true;
      return result;
    }
  }
  for ( const Entry &old : before )
  {
    if ( !old.matched )
      result.rows.append( { DiffKind::Removed, old.id, FID_NULL, QString(), {}, old.geometry } );
  }
  return result;
}
