// The program on large data: a GeoPackage of a million polygons over a 20 000 x 20 000
// photo with overviews, in both windows. For each operation (open, full extent, pan,
// zoom, sync the other way, search) it prints the time until both windows have drawn
// and the longest stall of the event loop meanwhile (a 10 ms timer that should tick on
// time), beside two bare QGIS canvases doing the same on the same data; then the peak
// resident size of each as a process of its own. The data is written on first use by
// scripts/make_bigdata_bench_data.py beside this binary (a few minutes).
//
// Usage: bench_bigdata            both runs and the comparison
//        bench_bigdata --program  the program's run alone (prints its figures)
//        bench_bigdata --bare     the bare canvases' run alone

#include "bench_support.h"
#include "app/main_window.h"
#include "app/program.h"
#include "kit/map_viewer.h"
#include "mapwin/map_window.h"
#include "search/search_dialog.h"
#include "widgets/dialogs.h"
#include "widgets/forms.h"
#include "widgets/string_grid.h"

#include <qgsapplication.h>
#include <qgsfillsymbol.h>
#include <qgsmapcanvas.h>
#include <qgsrasterlayer.h>
#include <qgssinglesymbolrenderer.h>
#include <qgsvectorlayer.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace
{
// Both runs search with this one condition, so their found counts can be compared. The text is
// UTF-8 and goes through QString::fromUtf8 wherever it is used. With % on both sides it matches
// 筆500-5 as well as 筆500-57, anywhere in the name.
const char *const kCondition = "NAME Like '%筆500-5%'";

QString DataFolder()
{
  return QDir( QCoreApplication::applicationDirPath() ).filePath( QStringLiteral( "bigdata" ) );
}

QString DataFile( const QString &name )
{
  return QDir( DataFolder() ).filePath( name );
}

// The longest gap between the ticks of a 10 ms timer: how long the event loop, and so
// the interface, could not answer.
class StallMeter
{
  public:
    StallMeter()
    {
      // The lambda holds this, which is sound because the timer is a member: the connection ends
      // with the meter.
      QObject::connect( &mTimer, &QTimer::timeout, [this] {
        // A tick that comes 130 ms after the one before raises the longest gap to 130. Ticks on
        // time give about 10, so a reading near 10 means no stall.
        mLongest = std::max( mLongest, mSince.nsecsElapsed() / 1e6 );
        mSince.restart();
      } );
    }
    void Start()
    {
      mLongest = 0;
      mSince.start();
      mTimer.start( 10 );
    }
    double Stop()
    {
      // The gap still open since the last tick counts too, or a block at the very end would be
      // missed.
      mLongest = std::max( mLongest, mSince.nsecsElapsed() / 1e6 );
      mTimer.stop();
      return mLongest;
    }

  private:
    QTimer mTimer;
    QElapsedTimer mSince;
    double mLongest = 0;
};

// Runs operation, then the event loop until idle() holds; prints the time and the
// longest stall in a line the parent reads.
void Measure( const char *name, const std::function<void()> &operation, const std::function<bool()> &idle )
{
  StallMeter meter;
  QElapsedTimer clock;
  clock.start();
  // The meter starts before the operation, so work done inside the call itself counts as a stall:
  // 300 ms without returning to the event loop reads as at least 300.
  meter.Start();
  operation();
  // a redraw is scheduled, not begun, when the operation returns
  while ( clock.elapsed() < 120000 )
  {
    QApplication::processEvents( QEventLoop::WaitForMoreEvents, 5 );
    // Without the first 50 ms, idle() could hold before the redraw has begun and the loop would
    // end at once. Hence an operation that needs 12 ms still reads a little over 50, in both runs
    // alike. After two minutes the loop gives up and the time reached is printed as it is.
    if ( clock.elapsed() > 50 && idle() )
      break;
  }
  const double stall = meter.Stop();
  // RunChild accepts an op line only with exactly four tab-separated parts, so a name must hold no
  // tab.
  std::printf( "op\t%s\t%.1f\t%.1f\n", name, clock.nsecsElapsed() / 1e6, stall );
  std::fflush( stdout );
}

// Moves the view by fractions of its own size: x from 0 to 100 with dx 0.3 becomes 30 to 130.
QgsRectangle Shifted( const QgsRectangle &extent, double dx, double dy )
{
  return QgsRectangle( extent.xMinimum() + dx * extent.width(), extent.yMinimum() + dy * extent.height(), extent.xMaximum() + dx * extent.width(),
                       extent.yMaximum() + dy * extent.height() );
}

// Scales about the centre, and a factor below 1 zooms in: 0 to 800 with 1/8 becomes 350 to 450.
QgsRectangle Scaled( const QgsRectangle &extent, double factor )
{
  QgsRectangle scaled = extent;
  scaled.scale( factor );
  return scaled;
}

// The operations carry the same names, in the same order, as in RunBare. The parent pairs them by
// name, and each one starts from the view the one before left, so a change here needs the same
// change there.
int RunProgram()
{
  // Set before the forms are made, since a message box during opening would wait for a person.
  SetDialogProvider( std::make_unique<HeadlessDialogs>() );
  QTemporaryDir folder;
  const QString project = DataFile( "big.ttkproject" );
  // Both windows are asked, because an operation on one may redraw the other.
  const auto idle = [] {
    for ( int n : { 1, 2 } )
    {
      if ( Forms().Map( n )->Viewer()->IsDrawing() )
        return false;
    }
    return true;
  };
  QElapsedTimer clock;
  clock.start();
  std::unique_ptr<ProgramForms> forms = std::make_unique<ProgramForms>( QStringList { project, project }, folder.path() );
  // opening runs before the event loop: all of it is one stall, the engine's reading
  std::printf( "op\topen (before the first drawing)\t%.1f\t%.1f\n", clock.nsecsElapsed() / 1e6, clock.nsecsElapsed() / 1e6 );
  // Nothing to start here: opening has already asked for the drawing, and this waits for it to
  // end.
  Measure( "first drawing of both", [] {}, idle );
  MapViewer *one = Forms().map1->Viewer();
  MapViewer *two = Forms().map2->Viewer();
  // The parent passes this size on to the bare run, so that both draw the same number of pixels.
  std::printf( "canvas\t%d\t%d\n", one->Canvas()->width(), one->Canvas()->height() );
  Forms().main->MdiArea()->setActiveSubWindow( qobject_cast<QMdiSubWindow *>( Forms().map1->parentWidget() ) );
  Measure( "zoom in x8", [one] { one->SetVisibleExtent( Scaled( one->VisibleExtent(), 1.0 / 8 ) ); }, idle );
  Measure( "pan", [one] { one->SetVisibleExtent( Shifted( one->VisibleExtent(), 0.3, 0.2 ) ); }, idle );
  Measure( "full extent", [] { Forms().map1->findChild<QAbstractButton *>( "bbtnFullExtent" )->click(); }, idle );
  Measure( "zoom in x4", [one] { one->SetVisibleExtent( Scaled( one->VisibleExtent(), 1.0 / 4 ) ); }, idle );
  // Window 2 is made active inside the operation, so the cost of the switch is part of the figure.
  Measure( "sync from window 2", [two] {
    Forms().main->MdiArea()->setActiveSubWindow( qobject_cast<QMdiSubWindow *>( Forms().map2->parentWidget() ) );
    two->SetVisibleExtent( Shifted( two->VisibleExtent(), -0.25, 0 ) );
  },
           idle );
  StringGrid grid( 3 );
  QgsVectorLayer *parcels = nullptr;
  for ( QgsMapLayer *layer : one->Items() )
  {
    if ( layer->name() == QStringLiteral( "筆" ) )
      parcels = qobject_cast<QgsVectorLayer *>( layer );
  }
  int found = 0;
  Measure( "search", [&] { found = RunElementSearch( &grid, parcels, QStringLiteral( "NAME" ), QString::fromUtf8( kCondition ) ); }, idle );
  // The parent skips this line; it serves whoever starts a run alone and compares the counts.
  std::printf( "found\t%d\n", found );
  forms.reset();
  std::printf( "peak\t%ld\n", PeakKilobytes() );
  return 0;
}

int RunBare( int width, int height )
{
  QElapsedTimer clock;
  clock.start();
  QWidget window;
  auto *layout = new QHBoxLayout( &window );
  QgsMapCanvas *canvases[2];
  std::unique_ptr<QgsRasterLayer> photos[2];
  std::unique_ptr<QgsVectorLayer> parcels[2];
  // Each canvas gets layer objects of its own, as the program's windows each open the project for
  // themselves.
  for ( int i = 0; i < 2; ++i )
  {
    canvases[i] = new QgsMapCanvas( &window );
    canvases[i]->setFixedSize( width, height );
    layout->addWidget( canvases[i] );
    photos[i] = std::make_unique<QgsRasterLayer>( DataFile( "big_photo.tif" ), QStringLiteral( "写真" ), QStringLiteral( "gdal" ) );
    parcels[i] = std::make_unique<QgsVectorLayer>( DataFile( "big_polygons.gpkg" ) + QStringLiteral( "|layername=parcels" ), QStringLiteral( "筆" ), QStringLiteral( "ogr" ) );
    // An alpha of 64 out of 255 leaves the fill about a quarter opaque, so the photo below must be
    // drawn and blended. The layer takes ownership of the renderer.
    parcels[i]->setRenderer( new QgsSingleSymbolRenderer( QgsFillSymbol::createSimple( { { "color", "255,255,255,64" }, { "outline_color", "48,48,48" } } ) ) );
    canvases[i]->setDestinationCrs( parcels[i]->crs() );
    // The first layer in the list is drawn on top: polygons over the photo.
    canvases[i]->setLayers( { parcels[i].get(), photos[i].get() } );
  }
  window.show();
  // The full extent comes from the layers, so it can be set only once they are in place.
  for ( QgsMapCanvas *canvas : canvases )
    canvas->setExtent( canvas->fullExtent() );
  std::printf( "op\topen (before the first drawing)\t%.1f\t%.1f\n", clock.nsecsElapsed() / 1e6, clock.nsecsElapsed() / 1e6 );
  const auto idle = [&canvases] { return !canvases[0]->isDrawing() && !canvases[1]->isDrawing(); };
  // Bare canvases have no link between them, so each is given the view. The callers work the
  // extent out once, before either canvas changes; otherwise the second would be shifted or scaled
  // twice.
  const auto both = [&canvases]( const QgsRectangle &extent ) {
    for ( QgsMapCanvas *canvas : canvases )
    {
      canvas->setExtent( extent );
      canvas->refresh();
    }
  };
  Measure( "first drawing of both", [&] { canvases[0]->refresh(); canvases[1]->refresh(); }, idle );
  Measure( "zoom in x8", [&] { both( Scaled( canvases[0]->extent(), 1.0 / 8 ) ); }, idle );
  Measure( "pan", [&] { both( Shifted( canvases[0]->extent(), 0.3, 0.2 ) ); }, idle );
  Measure( "full extent", [&] { both( canvases[0]->fullExtent() ); }, idle );
  Measure( "zoom in x4", [&] { both( Scaled( canvases[0]->extent(), 1.0 / 4 ) ); }, idle );
  Measure( "sync from window 2", [&] { both( Shifted( canvases[1]->extent(), -0.25, 0 ) ); }, idle );
  int found = 0;
  Measure( "search", [&] {
    // The condition needs the attribute alone, so geometries are not fetched. The loop does not
    // return to the event loop, so the whole search counts as one stall.
    QgsFeatureRequest request( QgsExpression( QString::fromUtf8( kCondition ) ) );
    QgsFeatureIterator it = parcels[0]->getFeatures( request.setFlags( QgsFeatureRequest::NoGeometry ) );
    for ( QgsFeature feature; it.nextFeature( feature ); )
      ++found;
  },
           idle );
  std::printf( "found\t%d\n", found );
  // The layers are declared after the window and so are destroyed before its canvases, which must
  // let go of them first.
  for ( QgsMapCanvas *canvas : canvases )
    canvas->setLayers( {} );
  std::printf( "peak\t%ld\n", PeakKilobytes() );
  return 0;
}

struct RunFigures
{
    // Keeps the order in which the child printed the operations, since the map sorts by name.
    QStringList names;
    QMap<QString, std::pair<double, double>> ops; // time, longest stall
    // In kilobytes, as the child prints it; 0 when no peak line came.
    long peak = 0;
    int width = 0, height = 0;
};

RunFigures RunChild( const QStringList &arguments )
{
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert( "QT_QPA_PLATFORM", "offscreen" );
  child.setProcessEnvironment( environment );
  // The child's errors go straight to this process's standard error, which keeps them out of the
  // lines parsed below.
  child.setProcessChannelMode( QProcess::ForwardedErrorChannel );
  child.start( QCoreApplication::applicationFilePath(), arguments );
  // Waits up to 15 minutes. After that, whatever has been printed is still parsed, and the
  // QProcess destructor kills the child.
  child.waitForFinished( 900000 );
  RunFigures figures;
  for ( const QString &line : QString::fromUtf8( child.readAllStandardOutput() ).split( '\n' ) )
  {
    const QStringList parts = line.split( '\t' );
    if ( parts.value( 0 ) == QLatin1String( "op" ) && parts.size() == 4 )
    {
      figures.names << parts.at( 1 );
      figures.ops[parts.at( 1 )] = { parts.at( 2 ).toDouble(), parts.at( 3 ).toDouble() };
    }
    else if ( parts.value( 0 ) == QLatin1String( "peak" ) )
      figures.peak = parts.value( 1 ).toLong();
    else if ( parts.value( 0 ) == QLatin1String( "canvas" ) )
    {
      figures.width = parts.value( 1 ).toInt();
      figures.height = parts.value( 2 ).toInt();
    }
  }
  return figures;
}
} // namespace

int main( int argc, char *argv[] )
{
  QgsApplication app( argc, argv, true );
  QgsApplication::setPrefixPath( QStringLiteral( "/usr" ), true );
  // The prefix path must be set before this call, which loads the data providers from it.
  QgsApplication::initQgis();
  const QStringList arguments = QCoreApplication::arguments();
  int result = 0;
  if ( arguments.value( 1 ) == QLatin1String( "--program" ) )
    result = RunProgram();
  else if ( arguments.value( 1 ) == QLatin1String( "--bare" ) )
    result = RunBare( arguments.value( 2, "400" ).toInt(), arguments.value( 3, "450" ).toInt() );
  else
  {
    // The project file alone tells whether the data is there; delete it to have everything written
    // again.
    if ( !QFile::exists( DataFile( "big.ttkproject" ) ) )
    {
      std::printf( "writing %s (a million polygons and a 20000 x 20000 photo, a few minutes)\n", DataFolder().toUtf8().constData() );
      std::fflush( stdout );
      const QString script = QDir( QStringLiteral( ORVANTA_SOURCE_DIR ) ).filePath( QStringLiteral( "scripts/make_bigdata_bench_data.py" ) );
      if ( QProcess::execute( QStringLiteral( "/usr/bin/python3" ), { script, DataFolder() } ) != 0 )
        return 1;
    }
    const RunFigures program = RunChild( { "--program" } );
    // Runs second because it needs the canvas size from the program's run, and so the two do not
    // compete for the machine.
    const RunFigures bare = RunChild( { "--bare", QString::number( program.width ), QString::number( program.height ) } );
    std::printf( "%-34s %12s %12s %14s %14s\n", "large data", "program ms", "bare ms", "program stall", "bare stall" );
    for ( const QString &name : program.names )
    {
      const auto p = program.ops.value( name );
      // An operation missing from the bare run shows as 0.0, meaning not measured.
      const auto b = bare.ops.value( name );
      std::printf( "%-34s %12.1f %12.1f %14.1f %14.1f\n", name.toUtf8().constData(), p.first, b.first, p.second, b.second );
    }
    // Peaks of 614400 and 512000 kB print as 600.0 MB, 500.0 MB and ratio 1.20. The goal is
    // printed for the reader and does not affect the exit code.
    std::printf( "peak resident size: program %.1f MB, bare canvases %.1f MB, ratio %.2f (goal <= 1.2)\n", program.peak / 1024.0, bare.peak / 1024.0,
                 bare.peak ? double( program.peak ) / bare.peak : 0.0 );
  }
  QgsApplication::exitQgis();
  return result;
}
