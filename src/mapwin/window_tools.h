#pragma once

// The mouse modes of a map window, one map tool object each, and the one place that
// switches between them.

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "kit/map_tools.h"

class MapWindow;
class MeasureTool;
class PrintAreaTool;

//! What the mouse does in a map window: a click action (the viewer in Select), or a
//! way of moving the view by dragging.
enum class ToolKind
{
  NoAction,     //!< Select with no click action: a click does nothing
  SingleSelect, //!< a click selects the shape under it
  CheckPlace,   //!< a click stamps the same ground in both windows
  PrintRectangle,
  Pan,
  Zoom,
  ZoomEx,
  Measure,  //!< clicks measure a distance or an area, shown in both windows
  Identify, //!< a click lists the features there in both windows
};

//! A click tool of a map window: the action of its kind on a left click.
class WindowClickTool : public ClickTool
{
    Q_OBJECT
  public:
    WindowClickTool( MapWindow *window, ToolKind kind );
    void canvasPressEvent( QgsMapMouseEvent *e ) override;

  private:
    MapWindow *mWindow;
    ToolKind mKind;
};

//! The photo click: the window's click action first, then the photo of the sheet under
//! the click. One tool doing both, so leaving it leaves both together.
class PhotoClickTool : public ClickTool
{
    Q_OBJECT
  public:
    explicit PhotoClickTool( MapWindow *window );
    void SetInner( ClickTool *inner ) { mInner = inner; }
    ClickTool *Inner() const { return mInner; }
    void canvasPressEvent( QgsMapMouseEvent *e ) override;
    void canvasMoveEvent( QgsMapMouseEvent *e ) override;
    void canvasReleaseEvent( QgsMapMouseEvent *e ) override;

  private:
    MapWindow *mWindow;
    ClickTool *mInner = nullptr;
};

//! The tools of one map window. The window's toolbar and menu follow changed().
class WindowTools : public QObject
{
    Q_OBJECT
  public:
    explicit WindowTools( MapWindow *window );
    ~WindowTools() override;

    //! The one place a window's mouse mode changes. A click action puts the viewer in
    //! Select; Pan, Zoom and ZoomEx keep the click action for when Select comes back.
    void Choose( ToolKind kind );
    //! The mode the mouse is in: Pan, Zoom or ZoomEx, else the click action.
    ToolKind Current() const;
    //! The click action, kept while the view is panned or zoomed.
    ToolKind ClickAction() const { return mClickAction; }
    //! "CHECK_PLACE_n", "SINGLE_SELECT_n", "PRINTAREA_SELECT_RECTANGLE_n" or empty.
    QString ActionMode() const;

    //! The photo click: on, a left click in Select also shows the photo of the sheet
    //! under it; it waits while the view is panned or zoomed. Turning it on puts the
    //! viewer in Select.
    void SetPhotoClick( bool on );
    bool PhotoClick() const { return mPhotoClick; }

    //! What a left click or drag does now, for the status bar.
    QString StatusText() const;

    PrintAreaTool *PrintArea() const { return mPrintArea.get(); }
    //! The pan tool while it drags the view, else nullptr.
    const PanTool *PanDrag() const;

  signals:
    void changed();

  private:
    //! Puts the tool of the current state on the viewer.
    void Apply();
    QgsMapTool *ToolOf( ToolKind kind ) const;
    //! Whether the tool is one of this window's own.
    bool Owns( const QgsMapTool *tool ) const;

    MapWindow *mWindow;
    ToolKind mClickAction = ToolKind::NoAction;
    ToolKind mDragMode = ToolKind::NoAction; //!< Pan, Zoom, ZoomEx, or NoAction for Select
    bool mPhotoClick = false;
    std::unique_ptr<WindowClickTool> mNoAction;
    std::unique_ptr<WindowClickTool> mSelect;
    std::unique_ptr<WindowClickTool> mCheckPlace;
    std::unique_ptr<PrintAreaTool> mPrintArea;
    std::unique_ptr<PhotoClickTool> mPhoto;
    std::unique_ptr<PanTool> mPan;
    std::unique_ptr<ZoomTool> mZoom;
    std::unique_ptr<ZoomExTool> mZoomEx;
    std::unique_ptr<MeasureTool> mMeasure;
    std::unique_ptr<WindowClickTool> mIdentify;
};
