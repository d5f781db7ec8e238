#pragma once

#include <QColor>
#include <QString>
#include <memory>
#include <qgscoordinatereferencesystem.h>
#include <qgswkbtypes.h>

class QgsMapLayer;
class QgsVectorLayer;

//! Marker shapes of point layers. Box and Circle keep the numbers the settings use.
enum class MarkerStyle
{
  Box = 0,
  Circle = 1,
  Triangle = 2,
  Diamond = 3,
  Cross = 4,
};

//! The look of a simple vector layer. Sizes and widths follow one convention: a
//! negative value is screen pixels (-20 is 20 pixels), a positive value twips (1/1440
//! inch), 0 the default. Invalid colours mean the default.
struct VectorStyle
{
    QColor areaColor;
    QColor outlineColor;
    int outlineWidth = 0;
    QColor lineColor;
    int lineWidth = 0;
    QColor markerColor;
    int markerSize = 0;
    MarkerStyle markerStyle = MarkerStyle::Circle;
    QString labelField;

    bool operator==( const VectorStyle &other ) const;
};

//! An empty in-memory vector layer of one geometry type with the given fields
//! ("field=NAME:string&field=AREA:double", may be empty).
std::unique_ptr<QgsVectorLayer> CreateMemoryLayer( const QString &name, QgsWkbTypes::GeometryType geometry,
                                                   const QgsCoordinateReferenceSystem &crs, const QString &fields = QString() );

//! Gives the layer a single-symbol renderer drawn from style, plus labels when a label
//! field is set. Keeps hidden shapes hidden.
void ApplyVectorStyle( QgsVectorLayer *layer, const VectorStyle &style );

//! The style a layer was last given by ApplyVectorStyle (kept on the layer).
VectorStyle LayerVectorStyle( const QgsVectorLayer *layer );

//! A colour from a 32-bit ARGB value (alpha in the top byte).
QColor ColorFromArgb( quint32 argb );

//! Opacity in percent, 0 invisible to 100 opaque; values outside are clamped.
void SetLayerTransparency( QgsMapLayer *layer, int percent );
int LayerTransparency( const QgsMapLayer *layer );

//! Layers hidden from the legend never show in the legend views.
void SetHiddenFromLegend( QgsMapLayer *layer, bool hidden );
bool IsHiddenFromLegend( const QgsMapLayer *layer );

//! Layers shown for the view (photos by sheet) rather than held as data: the full view
//! is that of the data, and theirs only when a window has nothing else.
void SetShownForTheView( QgsMapLayer *layer );
bool IsShownForTheView( const QgsMapLayer *layer );

//! Basemap layers are skipped by the single-select click.
void SetBasemap( QgsMapLayer *layer, bool basemap );
bool IsBasemap( const QgsMapLayer *layer );

//! Draws the layer only while the viewer's scale ratio lies within [minScale, maxScale]
//! (ratios: 1:5000 is 0.0002). A bound of 0 leaves that side open.
void SetLayerScaleRange( QgsMapLayer *layer, double minScale, double maxScale );
double LayerMinScale( const QgsMapLayer *layer );
double LayerMaxScale( const QgsMapLayer *layer );
