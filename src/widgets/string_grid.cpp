/*
 * A table widget addressed with the header as row 0, so data row n here is row n - 1 of
 * QTableWidget. Cells get their item on the first write, and one never written reads as an empty
 * text. FillRows calls the caller's filler with painting off and lets tick take control in
 * between.
 */
#include "string_grid.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QPointer>

StringGrid::StringGrid( int columns, QWidget *parent )
  : QTableWidget( 0, columns, parent )
{
  verticalHeader()->setVisible( false );
  verticalHeader()->setDefaultSectionSize( 24 );
  horizontalHeader()->setSectionResizeMode( QHeaderView::Interactive );
  horizontalHeader()->setMinimumSectionSize( 0 );
  horizontalHeader()->setStretchLastSection( false );
  setEditTriggers( QAbstractItemView::NoEditTriggers );
  setShowGrid( true );
  for ( int c = 0; c < columns; ++c )
    setHorizontalHeaderItem( c, new QTableWidgetItem() );
}

void StringGrid::SetRowCount( int rows )
{
  // The header is counted: 5 leaves 4 data rows, while 1 and 0 both leave none.
  setRowCount( std::max( 0, rows - 1 ) );
}

QString StringGrid::Cell( int column, int row ) const
{
  if ( row == 0 )
  {
    const QTableWidgetItem *header = horizontalHeaderItem( column );
    return header ? header->text() : QString();
  }
  const QTableWidgetItem *cell = item( row - 1, column );
  return cell ? cell->text() : QString();
}

void StringGrid::SetCell( int column, int row, const QString &text )
{
  if ( row == 0 )
  {
    if ( QTableWidgetItem *header = horizontalHeaderItem( column ) )
      header->setText( text );
    return;
  }
  // Writes never enlarge the grid, so SetRowCount has to come before SetCell or FillRows.
  if ( row - 1 >= rowCount() || column >= columnCount() )
    return;
  if ( QTableWidgetItem *cell = item( row - 1, column ) )
    cell->setText( text );
  else
    setItem( row - 1, column, new QTableWidgetItem( text ) );
}

int StringGrid::Row() const
{
  return currentRow() < 0 ? 0 : currentRow() + 1;
}

void StringGrid::SetRow( int row )
{
  // Row 0 becomes index -1, which leaves no current cell.
  setCurrentCell( row - 1, std::max( 0, currentColumn() ) );
}

bool StringGrid::FillRows( int count, const std::function<void( int row )> &fillRow, const std::function<void( int done, int count )> &tick )
{
  const QPointer<StringGrid> self( this );
  const bool updates = updatesEnabled();
  setUpdatesEnabled( false );
  QElapsedTimer sinceTick;
  sinceTick.start();
  for ( int row = 1; row <= count; ++row )
  {
    fillRow( row );
    if ( tick && sinceTick.elapsed() >= 50 )
    {
      tick( row, count );
      // Events run by tick may delete the grid; after that no member may be touched, not even to
      // restore the updates.
      if ( !self )
        return false;
      sinceTick.start();
    }
  }
  // Puts back the earlier state, so updates a caller had switched off stay off.
  setUpdatesEnabled( updates );
  return true;
}
