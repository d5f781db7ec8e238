#pragma once

// Measuring distances and areas by clicking in either window. The figures are
// ellipsoidal, on the ellipsoid of the system the first point was clicked in, and the
// line or polygon shows in both windows at the same ground.

#include "kit/map_tools.h"

#include <QDialog>
#include <QVector>
#include <optional>
#include <qgscoordinatereferencesystem.h>
#include <qgscoordinatetransformcontext.h>
#include <qgspointxy.h>

class MapViewer;
class MapWindow;
class QgsRubberBand;
class QLabel;
class QPushButton;
class QRadioButton;

//! Metres along the line of points given in crs, segment by segment on its ellipsoid.
double EllipsoidalLength( const QVector<QgsPointXY> &points, const QgsCoordinateReferenceSystem &crs, const QgsCoordinateTransformContext &context );
//! Square metres inside the ring of points given in crs, on its ellipsoid.
double EllipsoidalArea( const QVector<QgsPointXY> &points, const QgsCoordinateReferenceSystem &crs, const QgsCoordinateTransformContext &context );
//! "123.456 m", from a kilometre on "1,234.567 m（1.235 km）".
QString LengthText( double metres );
//! "123.456 m²（0.0123 ha）", from a hectare on with ha and km².
QString AreaText( double squareMetres );

//! "計測": the program's one measurement and the box that shows its figures.
class TfrmMeasure : public QDialog
{
    Q_OBJECT
  public:
    enum class Kind
    {
      Distance,
      Area,
    };

    explicit TfrmMeasure( QWidget *parent = nullptr );
    ~TfrmMeasure() override;

    //! The box, made at the first use.
    static TfrmMeasure *Instance();

    //! A clicked point, in the viewer's system; the first one starts a new measurement
    //! in that system.
    void AddPoint( MapViewer *viewer, const QgsPointXY &point );
    //! The mouse over a viewer: the line runs on to it while measuring.
    void Hover( MapViewer *viewer, const QgsPointXY &point );
    //! Backspace: the last point goes.
    void RemoveLast();
    //! Esc: the figures stay, the next click starts anew.
    void Finish();
    void Clear();

    Kind MeasureKind() const;
    //! Of the clicked points only: the length of the line, or the area and the
    //! perimeter of the polygon they close.
    double Length() const;
    double Area() const;
    const QVector<QgsPointXY> &Points() const { return mPoints; }
    const QgsCoordinateReferenceSystem &Crs() const { return mCrs; }

    QRadioButton *rbMeasureDistance = nullptr;
    QRadioButton *rbMeasureArea = nullptr;
    QLabel *lblMeasureResult = nullptr;
    QPushButton *bbtnMeasureClear = nullptr;
    QPushButton *bbtnMeasureClose = nullptr;

  private:
    //! The line or polygon in both windows, and the figures in the box.
    void Show();
    QgsRubberBand *&BandOf( int n );

    QVector<QgsPointXY> mPoints;
    std::optional<QgsPointXY> mHover;
    QgsCoordinateReferenceSystem mCrs;
    QgsCoordinateTransformContext mContext;
    bool mFinished = false;
    QgsRubberBand *mBands[2] = { nullptr, nullptr };
};

//! The measuring mouse mode of a map window.
class MeasureTool : public ClickTool
{
    Q_OBJECT
  public:
    explicit MeasureTool( MapWindow *window );
    void canvasPressEvent( QgsMapMouseEvent *e ) override;
    void canvasMoveEvent( QgsMapMouseEvent *e ) override;
    void keyPressEvent( QKeyEvent *e ) override;
    void activate() override;

  private:
    MapWindow *mWindow;
};
