#pragma once

// Template printing on QGIS print layouts: a layout template (.qpt) receives two maps
// and eight texts, and the filled page goes to the preview, the printer, a PDF or PNG.

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <qgscoordinatereferencesystem.h>
#include <qgscoordinatetransformcontext.h>
#include <qgsrectangle.h>
#include <vector>

class QgsLayerTree;
class QgsLayout;
class QgsLayoutItemLabel;
class QgsLayoutItemMap;
class QgsMapLayer;
class QgsPrintLayout;
class QgsProject;
class QPrinter;
class QWidget;

//! What one map of the page shows.
struct PrintMap
{
    //! The layers, topmost first, as the map window draws them.
    QList<QgsMapLayer *> layers;
    QgsCoordinateReferenceSystem crs;
    QgsCoordinateTransformContext transformContext;
    //! The print area in map units of crs: the map is centred on its centre.
    QgsRectangle extent;
    //! Paper length over ground length (0.002 for 1/500); must be above 0.
    double scaleRatio = 0;
    //! The window's legend (groups and order) for the page's legends; without it
    //! they list the layers flat.
    const QgsLayerTree *legendTree = nullptr;
};

//! One page layout read from a template file and filled for one print. Map 1 and map 2
//! are the map items with the ids MAP1 and MAP2, or else the first map items in
//! z-order; text n goes to the label items with the id TEXTn (ids without case).
class TemplatePrint
{
  public:
    //! Reads the template; raises AppError naming the file and what is wrong with it
    //! (unreadable, not a layout template, no page, no map item).
    explicit TemplatePrint( const QString &templatePath );
    ~TemplatePrint();
    TemplatePrint( const TemplatePrint & ) = delete;
    TemplatePrint &operator=( const TemplatePrint & ) = delete;

    QgsPrintLayout *Layout() const { return mLayout.get(); }
    //! Map item n (1 or 2); nullptr for map 2 when the template has a single map.
    QgsLayoutItemMap *Map( int n ) const;
    //! The label items of text n (1 to 8).
    QList<QgsLayoutItemLabel *> TextLabels( int n ) const;

    //! Gives map item n its layers, system, centre and scale, and the legends tied to
    //! it (map 1 also those tied to no map) its layers. Raises AppError for a scale
    //! ratio that is not above 0.
    void SetMap( int n, const PrintMap &map );
    //! Text n goes into its labels that the template left empty (a label holding text
    //! keeps it), and into the layout variable orvanta_textn.
    void SetText( int n, const QString &text );

  private:
    // the legends' layer lists; they must outlive the layout that draws them
    std::vector<std::unique_ptr<QgsLayerTree>> mLegendTrees;
    // the layout's own project: a map whose layer list is empty must not fall back to
    // some project's layers
    std::unique_ptr<QgsProject> mProject;
    std::unique_ptr<QgsPrintLayout> mLayout;
    QgsLayoutItemMap *mMaps[2] = {};
};

//! Where a page goes on a sheet of paper (both sizes in one unit): centred at its true
//! size when it fits, else shrunk to fit with its proportions kept, and centred.
QRectF PageOnPaper( const QSizeF &page, const QSizeF &paper );

//! Draws the pages onto the printer's paper, one sheet each, placed by PageOnPaper, at the
//! layout's resolution (the printer is set to it).
void PrintLayoutPages( QgsLayout &layout, QPrinter &printer );

//! Writes the pages to a PDF file; raises AppError naming the file when that fails.
void ExportLayoutPdf( QgsLayout &layout, const QString &path );

//! Writes the pages as PNG images (page 2 on gets "_2" and so on) at dpi dots per inch,
//! the layout's own resolution when dpi is 0; raises AppError naming the file.
void ExportLayoutPng( QgsLayout &layout, const QString &path, double dpi = 0 );

//! Shows a filled layout so that the user can print it.
using PreviewHandler = std::function<void( QgsPrintLayout &layout, QWidget *parent )>;

//! The print preview on the current printer (Qt's "Print Preview", translated) with the paper turned as
//! the first page is; the printer keeps its own orientation. Returns when it closes.
void ShowPrintPreview( QgsPrintLayout &layout, QWidget *parent );

//! Hands the layout to the preview in use.
void PreviewLayout( QgsPrintLayout &layout, QWidget *parent );

//! Replaces the preview (whole-program tests look at the layout instead); an empty
//! handler restores ShowPrintPreview. Returns the previous handler.
PreviewHandler SetPreviewHandler( PreviewHandler handler );
