#pragma once

// Shape operations on vector layers: query loops, fields, ids, geometry parts,
// selection and hidden shapes. A shape is a QgsFeature of a QgsVectorLayer; its unique
// id is the feature id.

#include <QList>
#include <QString>
#include <QVector>
#include <functional>
#include <optional>
#include <qgscoordinatereferencesystem.h>
#include <qgscoordinatetransformcontext.h>
#include <qgsfeature.h>
#include <qgsrectangle.h>

class QgsVectorLayer;

//! The frame coordinates are given and returned in: a map's system, or the layer's own
//! when crs is invalid.
struct MapFrame
{
    QgsCoordinateReferenceSystem crs;
    QgsCoordinateTransformContext context;
};

//! Calls visit for each shape of layer whose extent meets extent (all shapes when the
//! extent is null) and that meets the query text (see KitQueryToExpression), in the
//! layer's order, geometry in frame coordinates. Stops when visit returns false.
//! Raises AppError for a query the engine cannot evaluate.
void LoopShapes( QgsVectorLayer *layer, const QgsRectangle &extent, const QString &query, const std::function<bool( const QgsFeature & )> &visit,
                 const MapFrame &frame = {} );

//! The first shape that LoopShapes would deliver, if any.
std::optional<QgsFeature> FirstShape( QgsVectorLayer *layer, const QgsRectangle &extent, const QString &query, const MapFrame &frame = {} );

//! The shape with this unique id, if any.
std::optional<QgsFeature> ShapeByUid( QgsVectorLayer *layer, QgsFeatureId uid, const MapFrame &frame = {} );

//! The highest unique id of the layer, -1 for an empty layer.
QgsFeatureId LastUid( QgsVectorLayer *layer );

struct FieldDef
{
    QString name;
    bool isText = false;
};

//! The layer's own fields in order, each marked text or not.
QList<FieldDef> FieldDefs( const QgsVectorLayer *layer );

//! The shape's value of the named field as text; empty for a null value or a field the
//! layer lacks.
QString ShapeFieldText( const QgsFeature &shape, const QString &fieldName );

//! All vertices of a shape, counted over every part.
int ShapePointCount( const QgsGeometry &geometry );

//! The parts of a shape as vertex lists: each ring of a polygon, each line of a
//! multi-line, the points of a (multi-)point as one part.
QVector<QVector<QgsPointXY>> ShapeParts( const QgsGeometry &geometry );

//! The centroid of a shape (the point itself for a point).
QgsPointXY ShapeCentroid( const QgsGeometry &geometry );

void SelectShape( QgsVectorLayer *layer, QgsFeatureId uid );
void DeselectAll( QgsVectorLayer *layer );

//! Hidden shapes stay in the layer (queries see them, GIS_HIDDEN tests them) but are
//! not drawn.
void SetShapeHidden( QgsVectorLayer *layer, QgsFeatureId uid, bool hidden );
bool IsShapeHidden( const QgsVectorLayer *layer, QgsFeatureId uid );
QgsFeatureIds HiddenShapes( const QgsVectorLayer *layer );

//! Re-applies the hidden shapes to the layer's renderer (after a new renderer).
void RefreshHiddenShapes( QgsVectorLayer *layer );

//! Whether the layer's source answers a request for one shape (a database that stopped
//! answering does not). Blocks until it has answered.
bool SourceAnswers( QgsVectorLayer *layer );
