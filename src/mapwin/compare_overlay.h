#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QPolygonF>
#include <QWidget>
#include <QStringList>
#include <optional>
#include <qgspointxy.h>
#include <qgsrectangle.h>

class MapViewer;
class QgsMapRendererParallelJob;
class QPainter;

//! What a map window draws over its map to compare it with the other window: the
//! cross-hair at the ground under the mouse in the other window, the other window's
//! view as a box, and the other project itself left of a divider (swipe) or inside a
//! circle round the mouse (lens). Only the overlay is repainted for these; the other
//! project is rendered once per view, in the background, and kept.
class CompareOverlay : public QObject
{
    Q_OBJECT
  public:
    //! viewer: this window's viewer; other: the other window's.
    CompareOverlay( MapViewer *viewer, MapViewer *other, QObject *parent = nullptr );
    ~CompareOverlay() override;

    //! The other window is going: nothing of it is drawn or asked for any more.
    void ForgetOther();

    //! The cross-hair at a point of this viewer's map; none takes it away.
    void SetCursor( const std::optional<QgsPointXY> &mapPoint );
    std::optional<QgsPointXY> Cursor() const { return mCursor; }

    //! The other window's view, as a ring in this viewer's map units; empty: no box.
    void SetLeaderExtent( const QPolygonF &mapRing );
    QPolygonF LeaderExtent() const { return mLeaderRing; }

    //! The other project over this map: swipe, or lens when lens is true.
    void SetCompare( bool on, bool lens, int lensRadius );
    bool CompareOn() const { return mCompareOn; }
    bool Lens() const { return mLens; }

    //! The divider's place, 0 left edge to 1 right edge.
    double Divider() const { return mDivider; }
    void SetDivider( double fraction );
    int LensRadius() const { return mLensRadius; }

    //! The two projects' names for the label at the divider: this one, the other one.
    void SetNames( const QString &own, const QString &other );

    //! The other project as rendered for this view; null until ready.
    QImage OtherImage() const { return mImage; }
    //! Whether the image fits the view now shown.
    bool OtherImageCurrent() const;
    //! Renders of the other project started so far.
    int RenderCount() const { return mRenderCount; }

    //! Times the overlay was painted.
    int PaintCount() const { return mPaintCount; }

    //! Draws the overlay in viewer pixels.
    void Paint( QPainter *painter );

  signals:
    //! The other project's image for the current view is ready.
    void otherRendered();

  protected:
    bool eventFilter( QObject *watched, QEvent *event ) override;

  private:
    void RenderOther();
    QString ViewKey() const;
    void Repaint();

    MapViewer *mViewer;
    QPointer<QWidget> mViewport;
    MapViewer *mOther;
    std::optional<QgsPointXY> mCursor;
    QPolygonF mLeaderRing;
    bool mCompareOn = false;
    bool mLens = false;
    int mLensRadius = 120;
    double mDivider = 0.5;
    bool mDraggingDivider = false;
    QPoint mMouse;
    bool mMouseInside = false;
    QString mOwnName;
    QString mOtherName;
    QImage mImage;
    QString mImageKey;
    QgsMapRendererParallelJob *mJob = nullptr;
    QString mJobKey;
    int mRenderCount = 0;
    int mPaintCount = 0;
};
