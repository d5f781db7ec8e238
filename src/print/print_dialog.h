#pragma once

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class RadioGroup;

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
    QComboBox *cmbScale = nullptr;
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
    QPushButton *bbtnStart = nullptr;
    QPushButton *bbtnOutputPDF = nullptr;
    QLineEdit *editText[8] = {};

    //! Shows the group and buttons that belong to the chosen print-area basis.
    void UpdatePrintBasisControls();
    //! Puts the window that opened the dialog into print-rectangle mode, from scratch.
    void bbtnSelectByMouseDragClick();
    void bbtnSelectPrintTemplateClick();

  private:
    void BuildLayout();
    void FormCreate();
    void LoadPrintSettings();
    void SavePrintSettings();

    QString mSettingsPath;
};
