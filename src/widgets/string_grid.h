#pragma once

#include <QTableWidget>

//! A text grid whose row 0 is the fixed header row: RowCount() counts it, Cell(c, 0)
//! is the column title. Data rows start at 1.
class StringGrid : public QTableWidget
{
    Q_OBJECT
  public:
    StringGrid( int columns, QWidget *parent = nullptr );

    int RowCount() const { return rowCount() + 1; }
    void SetRowCount( int rows );
    int ColCount() const { return columnCount(); }

    QString Cell( int column, int row ) const;
    void SetCell( int column, int row, const QString &text );

    //! The selected row (1 for the first data row), 0 when none.
    int Row() const;
    void SetRow( int row );

    int ColWidth( int column ) const { return columnWidth( column ); }
    void SetColWidth( int column, int width ) { setColumnWidth( column, width ); }
};
