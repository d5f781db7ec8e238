#pragma once

#include <QTableWidget>

#include <functional>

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

    //! Fills data rows 1 to count with fillRow( row ), painting once at the end: cell by
    //! cell, a million rows kept the program from answering for seconds. tick, when
    //! given, is called every 50 ms with the rows done, to show progress and let events
    //! through. False when the grid went away during a tick.
    bool FillRows( int count, const std::function<void( int row )> &fillRow, const std::function<void( int done, int count )> &tick = {} );

    //! The selected row (1 for the first data row), 0 when none.
    int Row() const;
    void SetRow( int row );

    int ColWidth( int column ) const { return columnWidth( column ); }
    void SetColWidth( int column, int width ) { setColumnWidth( column, width ); }
};
