#pragma once

#include <QDialog>

class MapViewer;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QgsMapLayer;
class QgsVectorLayer;
class RadioGroup;
class StringGrid;

//! The element search dialog ("要素検索"): modeless, on top of the other windows. It
//! finds the shapes of one vector layer of a map window by field, condition and
//! keyword (basic) or by a typed query expression (advanced), and lists them in that
//! window's result grid.
class TfrmSearchElement : public QDialog
{
    Q_OBJECT
  public:
    explicit TfrmSearchElement( QWidget *owner );
    ~TfrmSearchElement() override;

    QLabel *LabelTargetLayerNameCaption = nullptr;
    QLabel *LabelTargetLayername = nullptr;
    RadioGroup *radiogrpJoken = nullptr;
    QGroupBox *grpJokenBasic = nullptr;
    QComboBox *cmbField = nullptr;
    QComboBox *cmbJoken = nullptr;
    QLineEdit *editTargetKeyword1 = nullptr;
    QGroupBox *grpJokenAdvance = nullptr;
    QLineEdit *editTargetKeyword2 = nullptr;
    QCheckBox *ckCloseSearchForm = nullptr;
    QPushButton *bbtnStart = nullptr;
    QPushButton *clearHilite = nullptr;

    //! Basic mode shows the basic group, advanced mode the expression group; the
    //! target layer shows in both.
    void UpdateSearchModeControls();

    //! Lists the pseudo-fields (when withPseudoFields is 1) and the layer's own fields
    //! in the field box, keeping the chosen field when the layer has it too, and shows
    //! the layer name. A layer that is not there closes the dialog with a message.
    void FillSearchFieldList( MapViewer *viewer, const QString &layerName, int withPseudoFields );

    //! "実行": runs the search on the search window and shows the first hit.
    void bbtnStartClick();
    //! "ハイライトをクリア": clears the selections of the search window.
    void clearHiliteClick();

  protected:
    void showEvent( QShowEvent *event ) override;
    void resizeEvent( QResizeEvent *event ) override;

  private:
    void BuildLayout();
    void FitWrappedCaption();
};

//! Opens the search dialog for map window n on the layer selected in its legend (or
//! its preset layer), with the preset field and condition; a message and no dialog
//! when there is no searchable layer of that name.
void OpenSearchDialog( int n );

//! A layer selected in a legend of window n while the dialog shows becomes the search
//! target; pixel layers and a hidden dialog change nothing.
void SearchLegendLayerSelected( int n, QgsMapLayer *layer );

//! Lists the shapes of layer that meet the query (a query text of this program) in
//! the result grid: the header, a row per shape (layer name, unique id, "情報") and one
//! empty row. "情報" is the value of fieldName, computed for a pseudo-field; when the
//! layer lacks fieldName, the value of its first text field. Nothing found leaves the
//! grid as it was. Returns the number found. Raises AppError for a query the layer
//! cannot evaluate and for a source that does not answer (a database out of reach).
int RunElementSearch( StringGrid *grid, QgsVectorLayer *layer, const QString &fieldName, const QString &query );
