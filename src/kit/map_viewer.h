#pragma once

#include <QList>
#include <QPainter>
#include <QPoint>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <qgsfeatureid.h>
#include <qgspointxy.h>
#include <qgsrectangle.h>

#include "vector_shapes.h"

class QgsMapCanvas;
class QgsMapLayer;
class QgsMapTool;
class QgsProject;
class QgsLayerTreeMapCanvasBridge;
class QgsVectorLayer;
class QPainter;
class PaintExtraItem;

//! A shape found by MapViewer::Locate.
struct LocatedShape
{
    QgsVectorLayer *layer = nullptr;
    QgsFeatureId uid = FID_NULL;
};

//! The map viewer of a map window: a QGIS map canvas with a project of its own, so
//! that two viewers never share a layer list. Layer indexes count in drawing order:
//! index 0 is drawn first, at the bottom.
class MapViewer : public QWidget
{
    Q_OBJECT

  public:
    //! What a left drag does. Click actions of the program act only in Select.
    enum class ViewerMode
    {
      Select = 0,
      Drag = 1,
      Zoom = 2,
      Edit = 3,
      ZoomEx = 4,
      UserDefined = 5,
    };

    explicit MapViewer( QWidget *parent = nullptr );
    ~MapViewer() override;

    QgsMapCanvas *Canvas() const { return mCanvas; }
    QgsProject *Project() const { return mProject.get(); }

    // --- content ---

    //! Replaces the whole content by the file: a QGIS project (.qgs, .qgz), a project of
    //! this program (.ttkproject, .ttkgp, .ttkls) or one vector or raster file. Raises
    //! AppError for a file it cannot read and leaves the viewer as it was.
    void Open( const QString &path );
    //! Ends an Open under way after the layer it is loading (the program is closing):
    //! the viewer keeps what it showed before.
    void CancelOpen() { mOpenCancelled = true; }
    //! The canvas redraws half a second after its last resize; a redraw just started
    //! at the final size makes that one a second drawing of the same view: drop it.
    void DropPendingResizeRedraw();

    //! Layers of the last Open that could not be loaded, or loaded damaged
    //! ("name: reason").
    QStringList OpenWarnings() const { return mOpenWarnings; }

    //! The view the last Open asked for: the project's initial view, or the full
    //! extent; null while empty.
    QgsRectangle OpenedExtent() const { return mOpenedExtent; }

    //! Removes every layer.
    void Clear();

    bool IsEmpty() const;
    QList<QgsMapLayer *> Items() const;

    //! The topmost layer of that name, compared without case; nullptr when none.
    QgsMapLayer *Get( const QString &name ) const;

    //! Adds the layer on top of the drawing order. Raises AppError when the layer did
    //! not open or a layer of the same name (without case) is already there.
    QgsMapLayer *Add( std::unique_ptr<QgsMapLayer> layer );

    //! Removes the topmost layer of that name (without case); nothing when none.
    void Delete( const QString &name );
    //! Takes this very layer out of the map without deleting it; null when it is not
    //! one of the map's.
    std::unique_ptr<QgsMapLayer> Take( QgsMapLayer *layer );

    //! Moves the layer to index 0, beneath all others.
    void MoveToBottom( QgsMapLayer *layer );

    //! Whether the layer is switched on in the legend.
    bool IsLayerVisible( const QgsMapLayer *layer ) const;

    // --- drawing lock: nests; the last Unlock redraws once ---
    void Lock();
    void Unlock();
    bool IsLocked() const { return mLockCount > 0; }

    ViewerMode Mode() const { return mMode; }
    //! Puts one of the viewer's own tools for the mode in place.
    void SetMode( ViewerMode mode );
    //! Puts the owner's tool in place, standing for the mode (the click actions of the
    //! program act only in Select). The tool stays the owner's; nullptr means the
    //! viewer's own Select tool.
    void SetTool( QgsMapTool *tool, ViewerMode mode );
    //! The tool the mouse goes to now.
    QgsMapTool *Tool() const;

    // --- zoom, scale and extents; map units are those of the viewer's system ---

    //! Screen pixels per map unit.
    double Zoom() const;
    void SetZoom( double zoom );
    //! Twips per map unit: Zoom() / screen dpi * 1440.
    double ZoomEx() const;
    //! Scales the view by factor about the pixel, which keeps its map point; a factor
    //! above 1 enlarges. Redraws after the delayed-update time.
    void ZoomBy( double factor, const QPoint &pixel );

    //! Map scale as a ratio: 1:5000 is 0.0002. 0 while empty.
    double Scale() const;
    void SetScale( double ratio );
    //! How many times the engine's scale denominator the true one is (1 unless the
    //! map is in degrees).
    double EngineScaleCorrection() const;
    QString ScaleAsText() const;
    //! "a:b", "a/b" or a number; raises AppError for other texts and keeps the scale.
    void SetScaleAsText( const QString &text );

    QgsRectangle VisibleExtent() const;
    //! Centres the view on the extent and fits it whole; ignored while empty.
    void SetVisibleExtent( const QgsRectangle &extent );
    //! The extent of all layers but web backgrounds (tiles, WMS), which count only
    //! when no other layer has an extent.
    QgsRectangle Extent() const;
    void FullExtent();
    QgsPointXY Center() const;
    void SetCenter( const QgsPointXY &center );

    QgsPointXY ScreenToMap( const QPoint &pixel ) const;
    QPoint MapToScreen( const QgsPointXY &point ) const;

    //! The topmost visible shape within tolerance (map units) of the point, over the
    //! vector layers shown in the legend; hidden shapes are skipped.
    std::optional<LocatedShape> Locate( const QgsPointXY &point, double tolerance ) const;

    //! Redraws every layer from its source.
    void InvalidateWholeMap();
    //! Draws every layer anew without reading the sources again: after layers were
    //! added or removed.
    void RedrawAllLayers();
    //! Repaints the view over the last drawn map (paint-extra drawing only).
    void InvalidateOverlay();
    //! Whether the next redraw spreads its layers over every core (the default) or
    //! draws them one after the other on one.
    void SetParallelDrawing( bool on );
    //! True while the viewer paints.
    bool InPaint() const { return mInPaint; }

    //! Milliseconds between a zoom by the wheel or the mouse and the redraw.
    int DelayedUpdate() const { return mDelayedUpdate; }
    void SetDelayedUpdate( int milliseconds );

    //! Flashes a shape times times; delay in hundredths of a second per flash.
    void FlashShape( QgsVectorLayer *layer, QgsFeatureId uid, int times, int delay );

    //! The viewer's coordinate system and transform context, for shape loops.
    MapFrame Frame() const;

    //! True while a redraw is under way or scheduled.
    bool IsDrawing() const;

    //! A layer the last finished redraw could not draw.
    struct DrawFailure
    {
        QString layerId; //!< empty when the engine named no layer
        //! "name (source): reason", the source without any password; the reason alone
        //! when the engine named no layer
        QString text;
    };
    //! Empty when everything drew.
    QList<DrawFailure> LastDrawFailures() const { return mLastDrawFailures; }

  signals:
    void mouseDown( Qt::MouseButton button, const QPoint &pixel );
    void mouseMove( Qt::MouseButtons buttons, const QPoint &pixel );
    void mouseUp( Qt::MouseButton button, const QPoint &pixel );
    //! The mouse left the view.
    void mouseLeft();
    //! A press or a wheel turn over the view, before anything acts on it.
    void touched();
    //! A redraw of the layers begins (the extent it draws is VisibleExtent()).
    void redrawStarting();
    //! Progress while a project loads layer by layer and during long redraws;
    //! end <= 0 means the work is over.
    void busy( int position, int end );
    void visibleExtentChanged();
    //! A painter over the finished map, in viewer pixels, once per paint.
    void paintExtra( QPainter *painter );
    //! Each finished redraw.
    void afterUpdate();
    //! A new project replaced the old one (legends rebind to Project()).
    void projectReplaced();
    void contextMenuRequested( const QPoint &pixel );
    //! Another tool or mode took the mouse.
    void toolChanged();

  protected:
    bool eventFilter( QObject *watched, QEvent *event ) override;

  private:
    //! The layer of this viewer whose file or table the engine's reason names.
    QgsMapLayer *LayerNamedInError( const QString &error ) const;
    //! Gives the failures of the finished redraw that the engine left without a layer to
    //! the database layers that do not answer.
    void NameUnnamedFailures();
    static QString FailureText( const QgsMapLayer *layer, const QString &reason );
    friend class PaintExtraItem;
    //! Connects the canvas, its layer bridge and its system to mProject.
    void BindProject();
    void InstallProject( std::unique_ptr<QgsProject> project, const QgsRectangle &initialExtent );
    void UpdateFreeze();
    void Redraw();
    void EmitPaintExtra( QPainter *painter );

    QgsMapCanvas *mCanvas = nullptr;
    std::unique_ptr<QgsProject> mProject;
    QgsLayerTreeMapCanvasBridge *mBridge = nullptr;
    PaintExtraItem *mPaintExtra = nullptr;
    //! The viewer's own tools by mode, made when first asked for.
    std::unique_ptr<QgsMapTool> mOwnTools[6];
    ViewerMode mMode = ViewerMode::Select;
    QStringList mOpenWarnings;
    QList<DrawFailure> mDrawFailures;
    QList<DrawFailure> mLastDrawFailures;
    QgsRectangle mOpenedExtent;
    int mLockCount = 0;
    int mDelayedUpdate = 100;
    bool mDelayPending = false;
    QTimer mDelayTimer;
    QTimer mLongDrawTimer;
    bool mBusyShown = false;
    bool mInPaint = false;
    bool mBinding = false;
    bool mOpenCancelled = false;
};
