#pragma once

#include <QPointer>
#include <QString>
#include <QVector>
#include <initializer_list>
#include <qgsfeatureid.h>

class QgsVectorLayer;

//! A shape remembered by its layer and unique id.
struct ShapeRef
{
    QPointer<QgsVectorLayer> layer;
    QgsFeatureId uid = FID_NULL;
};

//! Per map window record of fields the windows and the photo display share.
struct Torvanta_setting
{
    //! The shape last shown in the window's attribute grid.
    ShapeRef SHP_SELECT;
    //! "ATTACH_RASTER_SINGLE_IN_POLYGON" while the window's photo click is on.
    QString CURRENT_mode;
    //! A base folder offered to the photo file search (nothing fills it).
    QString CURR_PROJECTFILEPATH;
};

//! State of one map window that other forms read and write.
struct WindowShared
{
    Torvanta_setting setting;
    //! The file last opened or dropped into the window.
    QString projectPath;
    //! The per-window project name printed for "@PROJECTNAME@".
    QString projectName;
};

//! The program-wide variables through which the two map windows and the dialogs
//! coordinate. Only the user-interface thread touches them.
struct SharedWindowState
{
    //! The last activated map window (1 or 2), 0 before any activation.
    int activeWindowIndex = 0;
    //! 1 while a map window opens its command-line project.
    int commandLineLoading = 0;
    //! Overlay, second and scope working-layer names.
    QString workingLayerNames[3];
    QString searchTargetLayerName;
    int searchWindowIndex = 0;
    //! The user name of the login, when the program asked for one.
    QString loginName;

    WindowShared &Window( int n ) { return mWindows[n == 1 ? 0 : 1]; }

    //! Runs under way that read the layers of each window while they let events through.
    int readers[2] = { 0, 0 };

  private:
    WindowShared mWindows[2];
};

//! The program's one instance.
SharedWindowState &Shared();

//! Back to the start values (a new program run in the same process).
void ResetSharedState();

//! Marks map windows as read by a run that lets events through while it holds their
//! layers (a search, a comparison, a photo display, a print preview): no project may
//! open into them until it ends, as that would free those layers under the run.
class WindowReadGuard
{
  public:
    explicit WindowReadGuard( std::initializer_list<int> windows );
    ~WindowReadGuard();
    WindowReadGuard( const WindowReadGuard & ) = delete;
    WindowReadGuard &operator=( const WindowReadGuard & ) = delete;

  private:
    QVector<int> mWindows;
};

//! True while a run reads window n's layers.
bool WindowBeingRead( int n );

//! The action-mode texts of window n (the window's tools tell which is on).
QString CheckPlaceMode( int n );
QString SingleSelectMode( int n );
QString PrintRectangleMode( int n );
