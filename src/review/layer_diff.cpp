/*
 * Compares two vector layers and lists the features added, removed and changed between them.
 * MakeDiffInput gathers from the live layers what the comparison needs; CompareLayers then works
 * from that input alone, reading both layers into entry vectors and pairing the entries. With a
 * key field the pairing goes through a KeyIndex on each side; without one, a CellIndex over the
 * old entries proposes partners by position. Both indexes store positions into those vectors in a
 * FlatTable, so the vectors must not grow or be reordered once an index exists. The matched flag
 * on old entries links the pass over the new layer to the later search for removed features.
 */
#include "layer_diff.h"

#include "review/diff_reading.h"

#include <qgsexception.h>
#include <qgsfeatureiterator.h>
#include <qgsfeaturerequest.h>
#include <qgsgeometrycollection.h>
#include <qgslinestring.h>
#include <qgspoint.h>
#include <qgspolygon.h>
#include <qgsproviderregistry.h>
#include <qgsvectorlayer.h>
#include <qgsvectorlayerfeatureiterator.h>
#include <qgsvectorlayerjoinbuffer.h>

#include <cmath>
#include <future>
#include <optional>
#include <tuple>
#include <vector>

namespace
{
// Empty text that is not null still counts as a key here, while IsEmptyValue treats it as no
// value.
bool IsNullKey( const QVariant &key )
{
  return key.isNull() || !key.isValid();
}

// A shapefile keeps no empty value apart from empty text: the two are one here.
bool IsEmptyValue( const QVariant &value )
{
  return IsNullKey( value ) || ( value.type() == QVariant::String && value.toString().isEmpty() );
}

// Null and empty text are equal to each other, but an empty value differs from any real one, so
// null against 0 is a change.
bool SameValue( const QVariant &a, const QVariant &b )
{
  if ( IsEmptyValue( a ) || IsEmptyValue( b ) )
    return IsEmptyValue( a ) == IsEmptyValue( b );
  return a == b;
}

// Position i in an entry's values belongs to common.at( i ), so both entries must have been read
// with this same list. An empty keyField exempts no field.
QStringList ChangedValues( const DiffEntry &before, const DiffEntry &after, const QStringList &common, const QString &keyField )
{
  QStringList changed;
  for ( int i = 0; i < common.size(); ++i )
  {
    if ( common.at( i ) != keyField && !SameValue( before.values.value( i ), after.values.value( i ) ) )
      changed << common.at( i );
  }
  return changed;
}

// An empty result means the two entries are the same. The key field is left out because the
// entries were paired by it.
QStringList ChangedFields( const DiffEntry &before, const DiffEntry &after, const QStringList &common, const QString &keyField, double tolerance )
{
  QStringList changed = ChangedValues( before, after, common, keyField );
  if ( !SameEntryShape( before, after, tolerance ) )
    changed << QStringLiteral( "形状" );
  return changed;
}

// An open-addressing table of positions by a 64-bit hash: no allocation per key, which
// with hundreds of thousands of keys costs more than the comparison itself.
class FlatTable
{
  public:
    // Doubles from 16 to a power of two that is at least twice the count: 100 entries give 256
    // slots. The table does not grow later, so no more than count distinct positions may be set;
    // at least half the slots then stay free, which is what ends the probing in Slot.
    explicit FlatTable( size_t count )
    {
      size_t capacity = 16;
      while ( capacity < count * 2 )
        capacity <<= 1;
      mSlots.assign( capacity, -1 );
      mMask = capacity - 1;
    }
    size_t Capacity() const { return mSlots.size(); }
    //! The slot of the position for which same() holds, else the free slot for it.
    template <typename Same> size_t Slot( quint64 hash, Same same ) const
    {
      // The mask keeps just the low bits, so the high bits are folded down first; otherwise hashes
      // that differ only high up would share a slot.
      hash ^= hash >> 33;
      hash *= 0xff51afd7ed558ccdULL;
      hash ^= hash >> 33;
      size_t slot = hash & mMask;
      // Linear probing that wraps round at the end of the table. It stops at a free slot or at the
      // position that same() accepts, so the caller must read At to tell the two apart.
      while ( mSlots[slot] >= 0 && !same( mSlots[slot] ) )
        slot = ( slot + 1 ) & mMask;
      return slot;
    }
    int At( size_t slot ) const { return mSlots[slot]; }
    void Set( size_t slot, int position ) { mSlots[slot] = position; }

  private:
    // Positions into the owner's vector; -1 marks a free slot.
    std::vector<int> mSlots;
    size_t mMask = 0;
};

// The entries of one layer by key; keys held more than once are reported, not matched.
class KeyIndex
{
  public:
    static constexpr int kAbsent = -1;
    static constexpr int kRepeated = -2;

    // The entries are held by reference and must outlive the index. The first entry with a key
    // keeps the slot; a second one flags the slot and lists the key text, and further ones add
    // nothing, so three features with key 7 report it once. Null keys are counted and not entered.
    KeyIndex( const std::vector<DiffEntry> &entries, QStringList &duplicates, int &nulls )
        : mEntries( entries ), mTable( entries.size() ), mRepeated( mTable.Capacity(), false )
    {
      for ( int i = 0; i < static_cast<int>( entries.size() ); ++i )
      {
        if ( IsNullKey( entries[i].key ) )
        {
          ++nulls;
          continue;
        }
        const size_t slot = SlotOf( entries[i] );
        if ( mTable.At( slot ) < 0 )
          mTable.Set( slot, i );
        else if ( !mRepeated[slot] )
        {
          mRepeated[slot] = true;
          duplicates << entries[i].keyText;
        }
      }
      duplicates.sort();
    }
    //! The entry with the key of probe: its position, kAbsent or kRepeated.
    int Find( const DiffEntry &probe ) const
    {
      const size_t slot = SlotOf( probe );
      const int at = mTable.At( slot );
      return at < 0 ? kAbsent : mRepeated[slot] ? kRepeated : at;
    }

  private:
    // The stored hashes are compared before the texts, so the string comparison runs only when the
    // hashes agree.
    size_t SlotOf( const DiffEntry &probe ) const
    {
      return mTable.Slot( probe.keyHash,
                          [&]( int at )
                          {
                            const DiffEntry &entry = mEntries[static_cast<size_t>( at )];
                            return entry.keyHash == probe.keyHash && entry.keyText == probe.keyText;
                          } );
    }
    const std::vector<DiffEntry> &mEntries;
    FlatTable mTable;
    // One flag per slot of mTable, sized from its capacity, so it has to be declared after mTable.
    std::vector<bool> mRepeated;
};

// The entries of one layer by the grid cell of their boxes' lower-left corners.
class CellIndex
{
  public:
    CellIndex( const std::vector<DiffEntry> &entries, double cell ) : mCell( cell ), mTable( entries.size() )
    {
      for ( int i = 0; i < static_cast<int>( entries.size() ); ++i )
      {
        if ( entries[i].HasShape() )
          mOrder.push_back( { CellOf( entries[i].box.xMinimum() ), CellOf( entries[i].box.yMinimum() ), i } );
      }
      // Brings the entries of one cell together, so that the table needs only the start of each
      // run. This must come before the slots are set, since SlotOf compares against mOrder.
      std::sort( mOrder.begin(), mOrder.end(), []( const Item &a, const Item &b ) { return std::tie( a.x, a.y, a.index ) < std::tie( b.x, b.y, b.index ); } );
      for ( int i = 0; i < static_cast<int>( mOrder.size() ); ++i )
      {
        if ( i == 0 || mOrder[i].x != mOrder[i - 1].x || mOrder[i].y != mOrder[i - 1].y )
          mTable.Set( SlotOf( mOrder[i].x, mOrder[i].y ), i );
      }
    }
    // Rounds down rather than towards zero, so cells left of the origin keep their full width:
    // with a cell of 0.02, the value -0.01 falls in cell -1, not in cell 0.
    qint64 CellOf( double value ) const { return static_cast<qint64>( std::floor( value / mCell ) ); }
    //! Appends the entries whose corners lie in cell (x, y).
    void Collect( qint64 x, qint64 y, std::vector<int> &found ) const
    {
      // Walks the run from its first item until the cell changes. A cell without entries gives -1
      // and the loop does not start.
      for ( int at = mTable.At( SlotOf( x, y ) ); at >= 0 && at < static_cast<int>( mOrder.size() ) && mOrder[at].x == x && mOrder[at].y == y; ++at )
        found.push_back( mOrder[at].index );
    }

  private:
    struct Item
    {
        qint64 x;
        qint64 y;
        int index;
    };
    size_t SlotOf( qint64 x, qint64 y ) const
    {
      return mTable.Slot( static_cast<quint64>( x ) * 0x9e3779b97f4a7c15ULL ^ static_cast<quint64>( y ),
                          [&]( int at ) { return mOrder[at].x == x && mOrder[at].y == y; } );
    }
    double mCell;
    std::vector<Item> mOrder;
    FlatTable mTable;
};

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
  // Leaves the switch for the return below, so a value outside the enumerators gets a text as
  // well.
  case DiffKind::Changed:
    break;
  }
  return QStringLiteral( "変更" );
}

// Compares names alone, so the two fields may differ in type. Unlike the list CompareLayers
// builds, this one keeps the ignored fields.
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

namespace
{
// The file table behind a layer, when the layer shows it as it stands.
std::optional<DiffFile> PlainFileOf( const QgsVectorLayer *layer )
{
  // A filter, unsaved edits or joins make the layer show something other than what its file holds,
  // so such a layer has to be read through the engine.
  if ( layer->providerType() != QLatin1String( "ogr" ) || !layer->subsetString().isEmpty() || layer->isModified() || !layer->vectorJoins().isEmpty() )
    return std::nullopt;
  const QgsFields fields = layer->fields();
  for ( int i = 0; i < fields.count(); ++i )
  {
    // Joined, calculated and newly added fields do not come from the provider, so the file would
    // not supply them.
    if ( fields.fieldOrigin( i ) != QgsFields::OriginProvider )
      return std::nullopt;
  }
  const QVariantMap parts = QgsProviderRegistry::instance()->decodeUri( layer->providerType(), layer->source() );
  // a table split by geometry type, or filtered in its address, is not the whole file table
  if ( !parts.value( QStringLiteral( "geometryType" ) ).toString().isEmpty() || !parts.value( QStringLiteral( "subset" ) ).toString().isEmpty() )
    return std::nullopt;
  DiffFile file;
  file.path = parts.value( QStringLiteral( "path" ) ).toString();
  file.layerName = parts.value( QStringLiteral( "layerName" ) ).toString();
  file.layerIndex = parts.value( QStringLiteral( "layerId" ), 0 ).toInt();
  if ( file.path.isEmpty() )
    return std::nullopt;
  return file;
}
} // namespace

// Reads the live layers, neither of which may be null. The transform runs from the new layer's
// system to the old one's, and the tolerance is in the old layer's units.
DiffInput MakeDiffInput( QgsVectorLayer *oldLayer, QgsVectorLayer *newLayer, const QString &keyField, double tolerance )
{
  DiffInput input;
  input.oldSource = std::make_shared<QgsVectorLayerFeatureSource>( oldLayer );
  input.newSource = std::make_shared<QgsVectorLayerFeatureSource>( newLayer );
  input.oldFields = oldLayer->fields();
  input.newFields = newLayer->fields();
  // A provider that cannot tell its count returns a negative number, which counts as 0 here: -1
  // and 500 give 500.
  input.featureCount = std::max<long long>( 0, oldLayer->featureCount() ) + std::max<long long>( 0, newLayer->featureCount() );
  input.newToOld = QgsCoordinateTransform( newLayer->crs(), oldLayer->crs(), oldLayer->transformContext() );
  input.oldFile = PlainFileOf( oldLayer );
  input.newFile = PlainFileOf( newLayer );
  if ( !input.oldFile || !input.newFile )
  {
    input.oldFile.reset();
    input.newFile.reset();
  }
  input.keyField = keyField;
  input.tolerance = tolerance;
  for ( const QgsVectorLayer *layer : { oldLayer, newLayer } )
  {
    for ( const int index : layer->primaryKeyAttributes() )
    {
      const QString name = layer->fields().at( index ).name();
      // The chosen key stays out of this list even when it is a primary key, since the features
      // are matched by it. A primary key of either layer is enough to exclude that name on both
      // sides.
      if ( name != keyField && !input.ignoredFields.contains( name ) )
        input.ignoredFields << name;
    }
  }
  return input;
}


// Progress may be null. A read that is cancelled returns no rows, while a cancel during matching
// by place returns the rows found so far, so callers must check cancelled before trusting the
// rows.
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

  std::vector<DiffEntry> before;
  std::vector<DiffEntry> after;
  // When the systems agree, or the transform is not valid, the new layer's coordinates are taken
  // as they stand.
  const bool transform = input.newToOld.isValid() && !input.newToOld.isShortCircuited();
  ReadPlan oldPlan{ common, input.keyField, nullptr, progress };
  ReadPlan newPlan{ common, input.keyField, transform ? &input.newToOld : nullptr, progress };
  // both tables straight from their files, or both through the engine
  std::unique_ptr<FileTableReader> oldFile;
  std::unique_ptr<FileTableReader> newFile;
  if ( input.oldFile && input.newFile )
  {
    oldFile = FileTableReader::Open( *input.oldFile, oldPlan );
    newFile = oldFile ? FileTableReader::Open( *input.newFile, newPlan ) : nullptr;
    // If the second file does not open, the first reader is dropped too, and both layers go
    // through the engine.
    if ( !newFile )
      oldFile.reset();
  }
  if ( !oldFile )
  {
    // Half the combined count is only a first guess at each layer's size; the vectors still grow
    // if one layer is larger.
    before.reserve( static_cast<size_t>( input.featureCount / 2 ) );
    after.reserve( static_cast<size_t>( input.featureCount / 2 ) );
  }
  // the two layers are read at once, each on a core of its own
  std::future<bool> newRead = std::async(
      std::launch::async, [&] { return newFile ? newFile->Read( newPlan, after ) : ReadThroughEngine( *input.newSource, input.newFields, newPlan, after ); } );
  const bool oldRead = oldFile ? oldFile->Read( oldPlan, before ) : ReadThroughEngine( *input.oldSource, input.oldFields, oldPlan, before );
  // get() stands first so that the other thread is waited for even when the old read has failed.
  // It also rethrows an exception raised in that thread.
  if ( !newRead.get() || !oldRead )
  {
    result.cancelled = true;
    return result;
  }

  const auto changed = [&]( const DiffEntry &old, const DiffEntry &now, const QString &key )
  {
    const QStringList fields = ChangedFields( old, now, common, input.keyField, input.tolerance );
    if ( !fields.isEmpty() )
      result.rows.append( { DiffKind::Changed, old.id, now.id, key, fields, now.Shape() } );
  };

  if ( !input.keyField.isEmpty() )
  {
    const KeyIndex oldIndex( before, result.duplicateOldKeys, result.nullOldKeys );
    const KeyIndex newIndex( after, result.duplicateNewKeys, result.nullNewKeys );
    // in the new layer's order: added and changed; then what the old one lost
    for ( const DiffEntry &now : after )
    {
      // A null key would find nothing in the old index and be taken for an added feature, so it
      // has to be skipped before the lookup. With old keys 1, 2, 2, 3 and new keys 2, 3, 4, the
      // result is 4 added, 1 removed, 3 compared, and no row for 2.
      if ( IsNullKey( now.key ) || newIndex.Find( now ) == KeyIndex::kRepeated )
        continue;
      const int found = oldIndex.Find( now );
      if ( found == KeyIndex::kAbsent )
        result.rows.append( { DiffKind::Added, FID_NULL, now.id, now.keyText, {}, now.Shape() } );
      else if ( found != KeyIndex::kRepeated )
      {
        // Set even when nothing has changed, so that the loop over the old entries passes this one
        // by.
        before[static_cast<size_t>( found )].matched = true;
        changed( before[static_cast<size_t>( found )], now, now.keyText );
      }
    }
    for ( const DiffEntry &old : before )
    {
      if ( old.matched || IsNullKey( old.key ) )
        continue;
      // A key repeated in the new layer gives kRepeated rather than kAbsent, so its old feature is
      // not reported as removed.
      if ( oldIndex.Find( old ) != KeyIndex::kRepeated && newIndex.Find( old ) == KeyIndex::kAbsent )
        result.rows.append( { DiffKind::Removed, old.id, FID_NULL, old.keyText, {}, old.Shape() } );
    }
    return result;
  }

  // without a key a feature's place is its identity: its partner lies on the same
  // ground, so the lower-left corners of the two boxes lie within the tolerance, in the
  // same or a neighbouring cell of a grid twice as fine as the tolerance
  const CellIndex cells( before, std::max( input.tolerance * 2, 1e-6 ) );
  // All four edges are compared, a cheap test that spares most neighbours the full comparison of
  // shapes.
  const auto near = [&input]( const QgsRectangle &a, const QgsRectangle &b )
  {
    return std::abs( a.xMinimum() - b.xMinimum() ) <= input.tolerance && std::abs( a.yMinimum() - b.yMinimum() ) <= input.tolerance &&
           std::abs( a.xMaximum() - b.xMaximum() ) <= input.tolerance && std::abs( a.yMaximum() - b.yMaximum() ) <= input.tolerance;
  };
  std::vector<int> candidates;
  QStringList partnerFields;
  for ( const DiffEntry &now : after )
  {
    int partner = -1;
    partnerFields.clear();
    // A feature without a shape finds no partner here, so one in each layer gives an added and a
    // removed row even if their values agree.
    if ( now.HasShape() )
    {
      // the cells a corner within the tolerance can lie in: at most two each way
      const QgsRectangle &box = now.box;
      candidates.clear();
      // With a tolerance of 0.01 the cells are 0.02 wide, so a corner at 0.055 searches from 0.045
      // to 0.065, which is cells 2 and 3.
      for ( qint64 x = cells.CellOf( box.xMinimum() - input.tolerance ); x <= cells.CellOf( box.xMinimum() + input.tolerance ); ++x )
      {
        for ( qint64 y = cells.CellOf( box.yMinimum() - input.tolerance ); y <= cells.CellOf( box.yMinimum() + input.tolerance ); ++y )
          cells.Collect( x, y, candidates );
      }
      // Candidates arrive cell by cell; sorting by position makes the earliest old entry win,
      // however the grid happens to divide them.
      std::sort( candidates.begin(), candidates.end() );
      for ( const int candidate : candidates )
      {
        DiffEntry &old = before[static_cast<size_t>( candidate )];
        // An old entry already matched is passed over, so each old feature pairs with at most one
        // new one and stacked copies are counted one for one.
        if ( old.matched || !near( old.box, box ) || !SameEntryShape( old, now, input.tolerance ) )
          continue;
        // of several shapes on one place, one with the same values first; the shapes are
        // the same, so only values can have changed
        QStringList fields = ChangedValues( old, now, common, QString() );
        const bool same = fields.isEmpty();
        // The first fitting candidate is kept as a fallback and gives way only to one with equal
        // values. If candidates 4 and 7 differ in values and 9 agrees, 4 is taken, 7 is passed
        // over and 9 replaces it; without 9, the partner stays 4.
        if ( partner < 0 || same )
        {
          partner = candidate;
          partnerFields = std::move( fields );
        }
        if ( same )
          break;
      }
    }
    if ( partner < 0 )
      result.rows.append( { DiffKind::Added, FID_NULL, now.id, QString(), {}, now.Shape() } );
    else
    {
      const DiffEntry &old = before[static_cast<size_t>( partner )];
      before[static_cast<size_t>( partner )].matched = true;
      // Changed rows found by place name attributes only. A feature moved beyond the tolerance has
      // no partner and appears as one removed and one added row.
      if ( !partnerFields.isEmpty() )
        result.rows.append( { DiffKind::Changed, old.id, now.id, QString(), partnerFields, now.Shape() } );
    }
    // Returns before the removed rows are gathered, because old entries not yet reached would
    // wrongly count as removed.
    if ( progress && progress->cancel )
    {
      result.cancelled = true;
      return result;
    }
  }
  for ( const DiffEntry &old : before )
  {
    if ( !old.matched )
      result.rows.append( { DiffKind::Removed, old.id, FID_NULL, QString(), {}, old.Shape() } );
  }
  return result;
}
