#pragma once

// Shared pieces of the benchmarks: one QGIS application, the demo paths, waiting for
// canvases, and a table of mean times printed with the ratios at the end.

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <qgsmapcanvas.h>

//! A demo file by its path inside demo/.
QString DemoFile( const QString &relative );

//! Runs the event loop until the canvas has finished one redraw; false on time-out.
bool WaitForCanvas( QgsMapCanvas *canvas, int timeoutMs = 60000 );

class MapViewer;
class QgsProject;
class QgsRectangle;

//! Redraws a bare canvas at extent; the milliseconds until it has drawn.
double RedrawBareCanvas( QgsMapCanvas &canvas, const QgsRectangle &extent );

//! Pans leader by a third of its view, to the right at odd steps and back at even
//! ones; the milliseconds until both viewers have drawn and neither draws any more.
double PanUntilBothDrawn( MapViewer *leader, MapViewer *other, int step );

//! Points a bare canvas at a project's layers and system, the way the anchors draw.
void ShowProjectOnCanvas( QgsMapCanvas &canvas, const QgsProject &project );

struct BareStart
{
    double ms = 0; //!< from the call until both had drawn
    std::array<int, 2> layers{};
};
//! Two bare canvases side by side in a window of the program's size, each reading one
//! of the two QGIS project files and drawing its full extent, the way the anchors of a
//! start do; nothing when they did not both draw within the time. drawn, when given, is
//! called once both have drawn, before the projects are torn down.
std::optional<BareStart> LoadAndDrawBareCanvases( const QStringList &qgisProjects, int timeoutMs, const std::function<void( const BareStart & )> &drawn = {} );

class QgsApplication;
//! The QGIS application of a benchmark process, on the offscreen platform unless
//! another is set, without GDAL's side files.
std::unique_ptr<QgsApplication> StartEngine( int &argc, char **argv );

//! Measures measured() and anchor() alternately, so that file caches and GDAL's state
//! favour neither, after one untimed round of each; records both under their names.
void RunPair( benchmark::State &state, const QString &measuredName, double ( *measured )(), const QString &anchorName, double ( *anchor )() );

//! Records a measured duration (milliseconds) under a name; the mean is printed.
void Record( const QString &name, double milliseconds );

//! Every recorded duration by name.
QMap<QString, QList<double>> &Samples();

//! Prints the mean of each recorded name and the ratio of the first to the second,
//! against the goal when it is above 0.
void PrintRatio( const QString &measured, const QString &anchor, double goal );

//! Kilobytes: the process's peak resident size so far.
long PeakKilobytes();

//! main() for a benchmark binary: QGIS on the offscreen platform, the benchmarks, then
//! the ratios given by printRatios.
int RunBenchmarks( int argc, char **argv, void ( *printRatios )() );
