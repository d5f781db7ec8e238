#pragma once

#include "layer_diff.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

//! "差分検出": compares a vector layer of window 1 with one of window 2 and lists the
//! features added, removed and changed in each window's result grid; the rows of each
//! kind are drawn in both windows until cleared. Modeless, on top.
class TfrmDiff : public QDialog
{
    Q_OBJECT
  public:
    explicit TfrmDiff( QWidget *owner );
    ~TfrmDiff() override;

    //! The dialog of the main window, made on first use, with its lists filled anew.
    static TfrmDiff *Open( QWidget *owner );

    QComboBox *cmbLayer1 = nullptr;
    QComboBox *cmbLayer2 = nullptr;
    QComboBox *cmbKeyField = nullptr;
    QLineEdit *editTolerance = nullptr;
    QPushButton *bbtnRun = nullptr;
    QPushButton *bbtnClear = nullptr;
    QPushButton *bbtnExportGpkg = nullptr;
    QPushButton *bbtnExportCsv = nullptr;
    QLabel *labelSummary = nullptr;

    //! Fills the layer lists from the two windows (the same name chosen in both when
    //! there is one) and the key fields the two chosen layers share.
    void FillLayerLists();
    void FillKeyFields();

    //! Runs the comparison; false when it could not run or was cancelled.
    bool bbtnRunClick();
    //! Takes the rows off both grids, the colours off both maps (both drawn anew at
    //! once) and the counts off the dialog and the windows' status bars.
    void bbtnClearClick();
    //! The last result to a GeoPackage layer or a CSV file chosen in a save dialog.
    void bbtnExportGpkgClick();
    void bbtnExportCsvClick();

    //! A double click on row `row` of window n's result grid while it lists differences:
    //! both windows go to the feature and flash it.
    void ResultDblClick( int n, int row );

    const DiffResult &Result() const { return mResult; }

  private:
    void ShowResult();
    //! Asks where, writes the rows there and says how it went.
    void Export( const QString &title, const QString &filter, const QString &suffix, const std::function<bool( const QString &, QString * )> &write );
    //! The rows window n lists, by grid row (1 = first).
    QList<int> &GridRows( int n ) { return n == 1 ? mRows1 : mRows2; }

    DiffResult mResult;
    //! Whether mResult comes from a run: one without rows found no differences.
    bool mRan = false;
    QString mLayerName1;
    QString mLayerName2;
    QList<int> mRows1;
    QList<int> mRows2;
};

//! Writes rows to a GeoPackage layer "差分" (geometries in crs) or a UTF-8 CSV file;
//! false with the reason in error when the file cannot be written.
bool WriteDiffGeoPackage( const QString &path, const QList<DiffRow> &rows, const QgsCoordinateReferenceSystem &crs, QString *error );
bool WriteDiffCsv( const QString &path, const QList<DiffRow> &rows, QString *error );
