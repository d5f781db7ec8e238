#include "sheet_lookup.h"

#include "kit/map_viewer.h"
#include "point_in_polygon.h"
#include "segment_crossing.h"

#include <qgscoordinatetransform.h>
#include <qgscurvepolygon.h>
#include <qgsexception.h>
#include <qgsfeatureiterator.h>
#include <qgsfeaturerequest.h>
#include <qgsgeometrycollection.h>
#include <qgslinestring.h>
#include <qgspoint.h>
#include <qgsvectorlayer.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace
{
QgsRectangle BoxOf( const QgsPointXY *points, int count )
{
  QgsRectangle box;
  box.setMinimal();
  for ( int i = 0; i < count; ++i )
    box.include( points[i] );
  return box;
}

// One ring of a sheet outline inside the outline's vertex buffer.
struct Ring
{
    int first = 0;
    int count = 0;
    //! The polygon of the sheet the ring bounds: its outer ring comes first, then its holes.
    int polygon = 0;
    QgsRectangle box;
};

// The rings of one sheet. The vertex buffer is reused from sheet to sheet, so only a
// sheet larger than any before it makes it grow.
class SheetOutline
{
  public:
    void Load( const QgsGeometry &geometry )
    {
      mVertices.clear();
      mRings.clear();
      mPolygonCount = 0;
      AddGeometry( geometry.constGet() );
    }

    //! Whether a polygon of the sheet holds point: inside its outer ring, in none of its holes.
    bool Holds( const QgsPointXY &point ) const
    {
      size_t i = 0;
      while ( i < mRings.size() )
      {
        const int polygon = mRings[i].polygon;
        bool inside = RingHolds( mRings[i], point );
        for ( ++i; i < mRings.size() && mRings[i].polygon == polygon; ++i )
        {
          if ( inside && RingHolds( mRings[i], point ) )
            inside = false;
        }
        if ( inside )
          return true;
      }
      return false;
    }

    const std::vector<QgsPointXY> &Vertices() const { return mVertices; }
    const std::vector<Ring> &Rings() const { return mRings; }

  private:
    bool RingHolds( const Ring &ring, const QgsPointXY &point ) const
    {
      return !IsClearlyOutsideRingBox( ring.box, point ) && IsPointInPolygon( mVertices.data() + ring.first, ring.count, point );
    }

    void AddGeometry( const QgsAbstractGeometry *geometry )
    {
      if ( const QgsGeometryCollection *collection = qgsgeometry_cast<const QgsGeometryCollection *>( geometry ) )
      {
        for ( int i = 0; i < collection->numGeometries(); ++i )
          AddGeometry( collection->geometryN( i ) );
      }
      else if ( const QgsCurvePolygon *polygon = qgsgeometry_cast<const QgsCurvePolygon *>( geometry ) )
      {
        AddCurve( polygon->exteriorRing() );
        for ( int i = 0; i < polygon->numInteriorRings(); ++i )
          AddCurve( polygon->interiorRing( i ) );
        ++mPolygonCount;
      }
      else if ( const QgsCurve *curve = qgsgeometry_cast<const QgsCurve *>( geometry ) )
      {
        AddCurve( curve );
        ++mPolygonCount;
      }
      else if ( const QgsPoint *point = qgsgeometry_cast<const QgsPoint *>( geometry ) )
      {
        mVertices.emplace_back( point->x(), point->y() );
        AddRing( static_cast<int>( mVertices.size() ) - 1 );
        ++mPolygonCount;
      }
    }

    void AddCurve( const QgsCurve *curve )
    {
      if ( !curve )
        return;
      std::unique_ptr<QgsLineString> segmented;
      const QgsLineString *line = qgsgeometry_cast<const QgsLineString *>( curve );
      if ( !line )
      {
        segmented.reset( curve->curveToLine() );
        line = segmented.get();
      }
      const int first = static_cast<int>( mVertices.size() );
      const double *x = line->xData();
      const double *y = line->yData();
      for ( int i = 0; i < line->numPoints(); ++i )
        mVertices.emplace_back( x[i], y[i] );
      AddRing( first );
    }

    void AddRing( int first )
    {
      Ring ring;
      ring.first = first;
      ring.count = static_cast<int>( mVertices.size() ) - first;
      ring.polygon = mPolygonCount;
      ring.box = BoxOf( mVertices.data() + first, ring.count );
      mRings.push_back( ring );
    }

    std::vector<QgsPointXY> mVertices;
    std::vector<Ring> mRings;
    int mPolygonCount = 0;
};

// The view as a ring of five points (left, top, right and bottom edge in that order,
// the first point repeated at the end), in the sheet layer's system.
struct ViewRing
{
    std::array<QgsPointXY, 5> points;
    QgsRectangle box;
    //! The rectangle that narrows the sheets down before the tests, in the layer's system.
    QgsRectangle candidates;
};

// The transform from the frame into the sheet layer's system, when they differ.
std::optional<QgsCoordinateTransform> ToLayer( const QgsVectorLayer *sheets, const MapFrame &frame )
{
  if ( !frame.crs.isValid() || !sheets->crs().isValid() || frame.crs == sheets->crs() )
    return std::nullopt;
  return QgsCoordinateTransform( frame.crs, sheets->crs(), frame.context );
}

// Raises QgsCsException when the view cannot be carried into the layer's system.
ViewRing MakeViewRing( const QgsRectangle &view, const std::optional<QgsCoordinateTransform> &toLayer )
{
  ViewRing ring;
  ring.points = { QgsPointXY( view.xMinimum(), view.yMinimum() ), QgsPointXY( view.xMinimum(), view.yMaximum() ),
                  QgsPointXY( view.xMaximum(), view.yMaximum() ), QgsPointXY( view.xMaximum(), view.yMinimum() ),
                  QgsPointXY( view.xMinimum(), view.yMinimum() ) };
  ring.candidates = view;
  if ( toLayer )
  {
    for ( QgsPointXY &point : ring.points )
      point = toLayer->transform( point );
    // the view's edges bend in the layer's system: the candidates come from the
    // densified outline, the tests use the straight ring between the corners
    ring.candidates = toLayer->transformBoundingBox( view );
  }
  ring.box = BoxOf( ring.points.data(), 5 );
  return ring;
}

QString SheetNumberOf( const QgsFeature &sheet, int fieldIndex )
{
  if ( fieldIndex < 0 )
    return QString();
  const QVariant value = sheet.attribute( fieldIndex );
  return value.isNull() ? QString() : value.toString();
}

// Calls visit( outline, sheet ) for each sheet with an outline whose extent meets
// candidates, in the layer's order; the sheet carries only the number field.
template <typename Visit> void LoopSheets( QgsVectorLayer *sheets, int fieldIndex, const QgsRectangle &candidates, Visit visit )
{
  QgsFeatureRequest request;
  request.setFilterRect( candidates );
  if ( fieldIndex >= 0 )
    request.setSubsetOfAttributes( QgsAttributeList { fieldIndex } );
  else
    request.setNoAttributes();
  QgsFeatureIterator it = sheets->getFeatures( request );
  SheetOutline outline;
  QgsFeature sheet;
  while ( it.nextFeature( sheet ) )
  {
    if ( !sheet.hasGeometry() )
      continue;
    outline.Load( sheet.geometry() );
    visit( outline, sheet );
  }
}

bool AnyVertexInView( const SheetOutline &outline, const ViewRing &view )
{
  for ( const QgsPointXY &vertex : outline.Vertices() )
  {
    if ( !IsClearlyOutsideRingBox( view.box, vertex ) && IsPointInPolygon( view.points.data(), 5, vertex ) )
      return true;
  }
  return false;
}

bool AnyEdgeCrossesView( const SheetOutline &outline, const ViewRing &view )
{
  const std::vector<QgsPointXY> &vertices = outline.Vertices();
  for ( const Ring &ring : outline.Rings() )
  {
    // segments join consecutive stored vertices of one ring; none closes the ring
    for ( int i = ring.first + 1; i < ring.first + ring.count; ++i )
    {
      const LineSegment segment { vertices[i - 1], vertices[i] };
      // a segment whose box lies apart from the view's meets no view edge
      if ( std::max( segment.start.x(), segment.end.x() ) < view.box.xMinimum() || std::min( segment.start.x(), segment.end.x() ) > view.box.xMaximum() ||
           std::max( segment.start.y(), segment.end.y() ) < view.box.yMinimum() || std::min( segment.start.y(), segment.end.y() ) > view.box.yMaximum() )
        continue;
      for ( int k = 1; k <= 4; ++k )
      {
        if ( GisGetLinesCrossing( segment, LineSegment { view.points[k - 1], view.points[k] } ) )
          return true;
      }
    }
  }
  return false;
}

bool AnyViewCornerInSheet( const SheetOutline &outline, const ViewRing &view )
{
  for ( int k = 0; k < 4; ++k )
  {
    if ( outline.Holds( view.points[k] ) )
      return true;
  }
  return false;
}

// The viewer's layer of that name, when it can serve as a sheet layer; *unusable
// tells a layer of that name that cannot from no layer at all.
QgsVectorLayer *SheetLayerOf( const MapViewer *viewer, const QString &layerName, bool *unusable )
{
  *unusable = false;
  QgsMapLayer *layer = viewer ? viewer->Get( layerName ) : nullptr;
  if ( !layer )
    return nullptr;
  auto *sheets = qobject_cast<QgsVectorLayer *>( layer );
  if ( !sheets || !sheets->isValid() )
  {
    *unusable = true;
    return nullptr;
  }
  return sheets;
}
} // namespace

bool AddSheetNumber( QStringList &list, const QString &number )
{
  const QString folded = number.toCaseFolded();
  const auto before = []( const QString &entry, const QString &foldedNumber ) { return QString::localeAwareCompare( entry.toCaseFolded(), foldedNumber ) < 0; };
  const auto at = std::lower_bound( list.begin(), list.end(), folded, before );
  if ( at != list.end() && QString::localeAwareCompare( at->toCaseFolded(), folded ) == 0 )
    return false;
  list.insert( at, number );
  return true;
}

QString SheetNumberAtPoint( QgsVectorLayer *sheets, const QString &fieldName, const QgsPointXY &point, const QgsRectangle &view, const MapFrame &frame )
{
  if ( !sheets || view.isNull() )
    return QString();
  QgsPointXY target = point;
  QgsRectangle candidates = view;
  if ( const std::optional<QgsCoordinateTransform> toLayer = ToLayer( sheets, frame ) )
  {
    try
    {
      target = toLayer->transform( point );
      candidates = toLayer->transformBoundingBox( view );
    }
    catch ( const QgsCsException & )
    {
      return QString(); // a point outside the layer's system lies on no sheet
    }
  }
  const int fieldIndex = sheets->fields().indexFromName( fieldName );
  QString number;
  // no early exit: of overlapping sheets the last one enumerated gives the number
  LoopSheets( sheets, fieldIndex, candidates, [&]( const SheetOutline &outline, const QgsFeature &sheet ) {
    if ( outline.Holds( target ) )
      number = SheetNumberOf( sheet, fieldIndex );
  } );
  return number;
}

void CollectSheetNumbersInExtent( QStringList &list, QgsVectorLayer *sheets, const QString &fieldName, const QgsRectangle &view, const MapFrame &frame )
{
  if ( !sheets || view.isNull() )
    return;
  ViewRing ring;
  try
  {
    ring = MakeViewRing( view, ToLayer( sheets, frame ) );
  }
  catch ( const QgsCsException & )
  {
    return; // a view outside the layer's system meets no sheet
  }
  const int fieldIndex = sheets->fields().indexFromName( fieldName );
  LoopSheets( sheets, fieldIndex, ring.candidates, [&]( const SheetOutline &outline, const QgsFeature &sheet ) {
    // the cheap tests first: a sheet in the view has a vertex in it, one across its
    // border an edge crossing it; only a sheet around the view needs the corners
    if ( AnyVertexInView( outline, ring ) || AnyEdgeCrossesView( outline, ring ) || AnyViewCornerInSheet( outline, ring ) )
      AddSheetNumber( list, SheetNumberOf( sheet, fieldIndex ) );
  } );
}

QString GetSheetNumberAtPoint( const MapViewer *viewer, const QString &layerName, const QString &fieldName, const QgsPointXY &point )
{
  if ( layerName.isEmpty() )
    return QString();
  bool unusable = false;
  QgsVectorLayer *sheets = SheetLayerOf( viewer, layerName, &unusable );
  if ( !sheets )
    return QString();
  return SheetNumberAtPoint( sheets, fieldName, point, viewer->VisibleExtent(), viewer->Frame() );
}

int CollectSheetNumbersInView( QStringList &list, const MapViewer *viewer, const QString &layerName, const QString &fieldName )
{
  bool unusable = false;
  QgsVectorLayer *sheets = SheetLayerOf( viewer, layerName, &unusable );
  if ( unusable )
    return -1;
  if ( sheets )
    CollectSheetNumbersInExtent( list, sheets, fieldName, viewer->VisibleExtent(), viewer->Frame() );
  return 0;
}
