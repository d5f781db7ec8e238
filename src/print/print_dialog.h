#pragma once

#include <QDialog>
#include <memory>

class MapViewer;
class QgsRectangle;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class RadioGroup;
class TemplatePrint;

//! The print dialog: template, scale, printer, print-area basis and texts. Its
//! controls hold the print options while the program runs; creation loads them from
//! the settings file and program end saves them.
class TfrmPrint : public QDialog
{
    Q_OBJECT
  public:
    TfrmPrint( const QString &settingsPath, QWidget *owner );
    ~TfrmPrint() override;

    //! Saves the print keys; called once at program end.
    void FormDestroy();

    //! "GIS1" or "GIS2": the map window that opened the dialog last.
    QString Called_from;

    QLineEdit *editTemplateFname = nullptr;
    QPushButton *bbtnSelectPrintTemplate = nullptr;
    QComboBox *cmbScale = nullptr;
    QPushButton *bbtnSettingPrint = nullptr;
    RadioGroup *radiogrpPrintCentroid = nullptr;
    QGroupBox *grpTargetExtentLayer = nullptr;
    QComboBox *cmbPrintCentroidLayer = nullptr;
    QGroupBox *grpTargetExtent = nullptr;
    QLineEdit *editXmin = nullptr;
    QLineEdit *editYmin = nullptr;
    QLineEdit *editXmax = nullptr;
    QLineEdit *editYmax = nullptr;
    QPushButton *bbtnSelectByMouseDrag = nullptr;
    QPushButton *bbtnSaveToShapePrintArea = nullptr;
    QGroupBox *gboxTEXT = nullptr;
    QPushButton *bbtnStart = nullptr;
    QPushButton *bbtnOutputPDF = nullptr;
    QLineEdit *editText[8] = {};

    //! Shows the group and buttons that belong to the chosen print-area basis.
    void UpdatePrintBasisControls();

    // --- handlers ---
    void bbtnSelectPrintTemplateClick();
    void bbtnSettingPrintClick();
    void bbtnStartClick();
    void bbtnOutputPDFClick();
    //! Puts the window that opened the dialog into print-rectangle mode, from scratch.
    void bbtnSelectByMouseDragClick();
    //! The print button of map window n: the dialog for that window, with empty boxes.
    void ShowFor( int n );
    //! A print rectangle drawn with the mouse, into the four boxes, in the units of
    //! map window n; seven decimals in a window in degrees, three otherwise.
    void ShowDrawnArea( int n, const QgsRectangle &area );
    void bbtnSaveToShapePrintAreaClick();

    //! Builds the page from the dialog's controls (map 1 from viewer1, map 2 from
    //! viewer2, the extents by basis) and shows it in the print preview.
    void PreviewTemplatePrint( MapViewer *viewer1, MapViewer *viewer2, int basis );

    //! The page for PreviewTemplatePrint and the PDF output; nullptr when a warning
    //! was shown. Raises AppError for a template, scale or coordinate it cannot use.
    std::unique_ptr<TemplatePrint> BuildTemplatePrint( MapViewer *viewer1, MapViewer *viewer2, int basis );

    //! A print text after its placeholders; viewer is the map window whose scale
    //! "@VIEWSCALE@" and whose project "@PROJECTNAME@" print.
    QString ExpandPrintText( const MapViewer *viewer, const QString &text ) const;

    //! Writes the print rectangle of the four boxes as a shapefile at path, in the
    //! coordinate system of the window that opened the dialog.
    void SavePrintAreaShape( const QString &path );

  protected:
    void showEvent( QShowEvent *event ) override;
    void hideEvent( QHideEvent *event ) override;

  private:
    //! The rectangle of the four boxes, on the served window's map.
    void ShowTypedArea();
    void BuildLayout();
    void FormCreate();
    void LoadPrintSettings();
    void SavePrintSettings();
    //! The number of the map window the dialog serves: 1 for "GIS1", else 2.
    int ServedWindow() const;
    //! Whether editTemplateFname names a file; warns when not.
    bool CheckTemplateFile();

    QString mSettingsPath;
};
