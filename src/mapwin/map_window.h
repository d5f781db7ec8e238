#pragma once

#include <QHash>
#include <QPoint>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <qgsrectangle.h>

class CompareOverlay;
class QgsMapLayer;
class WindowTools;
class MapLegend;
class MapViewer;
class QComboBox;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTabWidget;
class ScaleBar;
class StatusPanels;
class StringGrid;

//! A map window: viewer, toolbar, legend, attribute and result grids, scale bar and
//! status bar. One class serves both windows; number() tells which.
class MapWindow : public QWidget
{
    Q_OBJECT
  public:
    //! Builds window n; Create() then runs its creation steps once the window sits in
    //! the main frame.
    MapWindow( int n, const QString &settingsPath, QWidget *parent = nullptr );
    ~MapWindow() override;

    //! The creation steps: settings from the settings file, the command-line project n
    //! of arguments, compact toolbar, titles. Errors are reported, not raised.
    void Create( const QStringList &arguments );

    int Number() const { return mNumber; }
    MapViewer *Viewer() const { return mViewer; }
    void SetCaption( const QString &caption );
    QString Caption() const { return windowTitle(); }

    //! Lets the viewer draw; called once when all forms of the program are built.
    void FinishStartup();

    //! The other map window (nullptr while it is not built).
    MapWindow *OtherWindow() const;
    //! What this window draws over its map to compare it with the other window.
    CompareOverlay *Compare() const { return mCompare; }
    //! The leading window's view as a box in this window (when the option says so).
    void ShowLeaderExtent( const MapViewer *leader );
    //! Makes this window the active one.
    void ActivateWindow();

    //! Saves the window's settings; called once at program end.
    void FormDestroy();

    //! The window's mouse modes.
    WindowTools *Tools() const { return mTools.get(); }

    //! The print area shown on the map, in the window's map units; empty when none.
    QgsRectangle PrintArea() const { return mPrintArea; }
    //! Shows the area (typed coordinates, or none) without raising printAreaDrawn().
    void SetPrintArea( const QgsRectangle &area );

    //! Public fields of the print rectangle: start and end corner (viewer pixels),
    //! an unused radius, and 1 while the rectangle is being drawn.
    QPoint oldPos1;
    QPoint oldPos2;
    int oldRadius = 0;
    int operation_count = 0;

    // controls other forms use
    QProgressBar *ProgressBar1 = nullptr;
    QWidget *PanelMenu = nullptr;
    QWidget *PanelLayerAll = nullptr;
    QSplitter *Splitter1 = nullptr;
    QSplitter *Splitter2 = nullptr;
    QTabWidget *PageControlLegend = nullptr;
    QTabWidget *PageControlAttr = nullptr;
    MapLegend *GIS_ControlLegendLayer = nullptr;
    MapLegend *GIS_ControlLegendGroup = nullptr;
    QLineEdit *editLayerName = nullptr;
    QLineEdit *editLayerUID = nullptr;
    StringGrid *StringGrid1 = nullptr;
    StringGrid *StringGrid2 = nullptr;
    QComboBox *cmbResultDisplay = nullptr;
    QComboBox *cmbDoWhenDoubleClick = nullptr;
    QComboBox *cmbScaleForSearch = nullptr;
    QStatusBar *StatusBar2 = nullptr;
    ScaleBar *GIS_ControlScale1 = nullptr;
    StatusPanels *StatusBar1 = nullptr;
    QMenu *PopupMenuGISView = nullptr;

    //! A toolbar button by name ("bbtnZoomin").
    QPushButton *Button( const char *name ) const;

    //! Width of the legend panel in pixels.
    int LegendPanelWidth() const;
    void SetLegendPanelWidth( int width );

    // --- handlers ---
    void FormActivate();
    void bbtnLayerPanelChangeClick();
    void bbtnCheckPlaceClick();
    void bbtnSelectSingleClick();
    void bbtnMeasureClick();
    void bbtnIdentifyClick();
    void bbtnFreeSelectClick();
    void bbtnZoominClick();
    void bbtnZoomoutClick();
    void bbtnAreazoominClick();
    void bbtnAreazoominExClick();
    void bbtnFullExtentClick();
    void bbtnPanClick();
    void bbtnSearchClick();
    void bbtnPrintClick();
    //! "比較": the other project over this map, swiped or through a lens.
    void bbtnCompareClick();
    void popMenuFreeClick();
    void popMenuRefreshClick();
    void ScaleItemClick( const QString &scaleText );
    void popMenuItemInputClick();
    void W1Click();
    void cmbResultDisplayChange();
    void PageControlAttrChange();

    void GISMouseMove( const QPoint &pixel );
    void GISBusyEvent( int position, int end );
    void GISAfterUpdateEvent();
    //! After every change of the visible extent: the photos of the view, when the
    //! window's option says so.
    void GISVisibleExtentChangeEvent();
    void GISPaintExtraEvent( QPainter *painter );

    //! Zooms by factor about a screen point; nothing while the viewer is empty.
    //! Returns whether the wheel step was handled.
    bool WheelZoom( double factor, const QPoint &screenPoint );

    //! Icon-only buttons of width 35 when compact, captions and width 70 otherwise.
    void SetCompactButtons( bool compact );

    //! One warning listing the layers the last open of the viewer could not load or
    //! found damaged; nothing when all were whole.
    void ReportOpenWarnings();

    //! Files dropped on the window, in the order delivered.
    void HandleDroppedFiles( const QStringList &paths );

    //! Opens a project (or a data file) into the viewer. The window's project path
    //! follows only once the new project is in place: a failed or cancelled open leaves
    //! the window's title, its check places and its project path as they were.
    //! Refused with a message, returning false, while a run reads this window's layers.
    bool OpenProjectFile( const QString &path );

    //! The zoom status text of a viewer: "%.2f px | %.2f twp | scale text".
    static QString ZoomStatusText( const MapViewer *viewer );
    //! The viewer of window n while it holds a project, else nullptr.
    static MapViewer *ProjectViewer( int n );

  signals:
    //! The search button: the search of this window is wanted.
    void searchRequested();
    //! The print button: the print dialog for this window is wanted.
    void printRequested();
    //! "座標へ移動": the box that moves both windows to typed coordinates is wanted.
    void goToRequested();
    //! "地図の画像を保存": the box that writes both views as pictures is wanted.
    void picturesRequested();
    //! "場所": the box of named views is wanted.
    void placesRequested();
    //! A double click on a row of the result grid.
    void resultRowActivated();
    //! A layer chosen in one of the window's legends.
    void legendLayerSelected( QgsMapLayer *layer );
    //! The print rectangle drawn with the mouse, in the window's map units.
    void printAreaDrawn( const QgsRectangle &area );

  protected:
    void wheelEvent( QWheelEvent *event ) override;
    void dragEnterEvent( QDragEnterEvent *event ) override;
    void dropEvent( QDropEvent *event ) override;

  private:
    void BuildLayout();
    void BuildToolbar();
    void BuildLeftPanel();
    void BuildContextMenu();
    void ConnectHandlers();
    void ConnectCommands();
    //! The checked tool button and menu item, and the status text, follow the tool.
    void ShowCurrentTool();
    //! The other window's cross-hair on the ground under the mouse.
    void ShowLinkedCursor( const QgsPointXY &point );
    //! The ground under the mouse: during a pan drag, the ground it took hold of.
    QgsPointXY GroundUnderMouse( const QPoint &pixel ) const;
    static const QStringList &ScaleMenuItems();
    void FormCreate( const QStringList &arguments );
    void LoadWindowSettings();
    void SaveWindowSettings();
    void OpenCommandLineProject( const QString &path, const QStringList &arguments );
    void ConnectOtherWindow();
    //! A warning when a redraw could not draw every layer, once until layers draw again.
    void ReportDrawErrors();

    int mNumber;
    QString mSettingsPath;
    QString mOpeningPath; //!< the project being opened, until it is in place or failed
    MapViewer *mViewer = nullptr;
    CompareOverlay *mCompare = nullptr;
    std::unique_ptr<WindowTools> mTools;
    QgsRectangle mPrintArea;
    //! The mouse over the viewer, while it is there.
    std::optional<QPoint> mMousePixel;
    //! The view of the last redraw that could not draw every layer, while reported.
    //! Layers named in a draw-failure message, with the view they last failed at.
    QHash<QString, QgsRectangle> mReportedDrawFailures;
};

class TfrmChildGIS1 : public MapWindow
{
    Q_OBJECT
  public:
    explicit TfrmChildGIS1( const QString &settingsPath, QWidget *parent = nullptr )
      : MapWindow( 1, settingsPath, parent )
    {}
};

class TfrmChildGIS2 : public MapWindow
{
    Q_OBJECT
  public:
    explicit TfrmChildGIS2( const QString &settingsPath, QWidget *parent = nullptr )
      : MapWindow( 2, settingsPath, parent )
    {}
};
