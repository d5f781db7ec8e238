/*
 * Wraps items into rows. Arrange does the work for both placing and measuring: setGeometry runs it
 * with placing on, heightForWidth with placing off, so the height promised for a width matches the
 * rows later laid out.
 */
#include "flow_layout.h"

#include <QWidget>

#include <algorithm>

FlowLayout::FlowLayout( QWidget *parent )
  : QLayout( parent )
{}

FlowLayout::~FlowLayout()
{
  // The layout owns its items; takeAt returns nullptr once the list is empty, which ends the loop.
  while ( QLayoutItem *item = takeAt( 0 ) )
    delete item;
}

void FlowLayout::addItem( QLayoutItem *item )
{
  mItems.append( item );
}

QLayoutItem *FlowLayout::takeAt( int index )
{
  return index >= 0 && index < mItems.size() ? mItems.takeAt( index ) : nullptr;
}

QSize FlowLayout::minimumSize() const
{
  // the widest item alone on its row
  QSize size;
  for ( const QLayoutItem *item : mItems )
  {
    if ( !item->isEmpty() )
      size = size.expandedTo( item->minimumSize() );
  }
  const QMargins margins = contentsMargins();
  return size + QSize( margins.left() + margins.right(), margins.top() + margins.bottom() );
}

QSize FlowLayout::sizeHint() const
{
  // everything on one row
  int width = 0;
  int height = 0;
  for ( const QLayoutItem *item : mItems )
  {
    if ( item->isEmpty() )
      continue;
    width += item->sizeHint().width() + ( width > 0 ? spacing() : 0 );
    height = std::max( height, item->sizeHint().height() );
  }
  const QMargins margins = contentsMargins();
  return QSize( width + margins.left() + margins.right(), height + margins.top() + margins.bottom() );
}

void FlowLayout::setGeometry( const QRect &rect )
{
  QLayout::setGeometry( rect );
  Arrange( rect, true );
}

int FlowLayout::Arrange( const QRect &rect, bool place ) const
{
  const QRect area = rect.marginsRemoved( contentsMargins() );
  // spacing() can be negative when the style gives no single value.
  const int gap = std::max( 0, spacing() );
  int x = area.x();
  int y = area.y();
  int rowHeight = 0;
  for ( QLayoutItem *item : mItems )
  {
    if ( item->isEmpty() )
      continue;
    const QSize size = item->sizeHint();
    // The first item of a row stays even if too wide, or an empty row would precede it. right() is
    // x + width - 1, hence the + 1: in an area 100 wide from 0, an item 40 wide at 60 still fits.
    if ( x > area.x() && x + size.width() > area.right() + 1 )
    {
      x = area.x();
      y += rowHeight + gap;
      rowHeight = 0;
    }
    if ( place )
      item->setGeometry( QRect( QPoint( x, y ), size ) );
    x += size.width() + gap;
    rowHeight = std::max( rowHeight, size.height() );
  }
  const QMargins margins = contentsMargins();
  // y already includes the top margin. Margins of 9 and two rows of 20 with a gap of 6 give 35 +
  // 20 + 9 = 64.
  return y + rowHeight - rect.y() + margins.bottom();
}
