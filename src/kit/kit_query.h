#pragma once

#include <QSet>
#include <QString>
#include <qgsfeatureid.h>

class QgsVectorLayer;

//! The shape ids that the pseudo-fields GIS_SELECTED and GIS_HIDDEN test against.
struct QueryShapeState
{
    QgsFeatureIds selected;
    QgsFeatureIds hidden;
};

//! Turns a query text of this program (SQL-like: field names, =, <>, >, >=, <, <=,
//! Like, not Like, And, Or, quoted strings, numbers, and the pseudo-fields GIS_UID,
//! GIS_LENGTH, GIS_AREA, GIS_SELECTED, GIS_HIDDEN) into a QGIS expression. Field
//! names are quoted as column references; keywords are matched without case.
//! An empty text gives an empty expression (every shape). Raises AppError when the
//! text does not parse.
QString KitQueryToExpression( const QString &query, const QueryShapeState &state = {} );

//! As above, and also raises AppError when the expression names a field that layer
//! lacks.
QString KitQueryToExpression( const QString &query, const QgsVectorLayer *layer, const QueryShapeState &state );
