/*
 * Shortens the text while painting and leaves the stored text() whole, so the tooltip, the copy
 * action and the Elided test work from the full string. The size hints let a layout make the label
 * narrower than its text.
 */
#include "elided_label.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace
{
// wide enough for most paths without making the dialog span the screen
const int kPreferredMaximumWidth = 640;
} // namespace

ElidedLabel::ElidedLabel( QWidget *parent )
  : QLabel( parent )
{
  setWordWrap( false );
  setContextMenuPolicy( Qt::ActionsContextMenu );
  auto *copy = new QAction( QStringLiteral( "コピー(&C)" ), this );
  // text() is read when the action fires, so the copy follows later text changes.
  connect( copy, &QAction::triggered, this, [this] { QApplication::clipboard()->setText( text() ); } );
  addAction( copy );
}

void ElidedLabel::SetWholeText( const QString &text )
{
  setText( text );
  setToolTip( text );
}

bool ElidedLabel::Elided() const
{
  return fontMetrics().horizontalAdvance( text() ) > contentsRect().width();
}

// The width does not depend on the text; otherwise a long path would keep the window from
// shrinking.
QSize ElidedLabel::minimumSizeHint() const
{
  // as little as an ellipsis with a few letters either side
  return QSize( fontMetrics().horizontalAdvance( QStringLiteral( "MMMMM…MMMMM" ) ), QLabel::minimumSizeHint().height() );
}

QSize ElidedLabel::sizeHint() const
{
  const QSize whole = QLabel::sizeHint();
  // A text 900 pixels wide asks for 640; a shorter one asks for its own width.
  return QSize( std::min( whole.width(), kPreferredMaximumWidth ), whole.height() );
}

void ElidedLabel::paintEvent( QPaintEvent * )
{
  QPainter painter( this );
  const QRect area = contentsRect();
  const QString shown = fontMetrics().elidedText( text(), Qt::ElideMiddle, area.width() );
  style()->drawItemText( &painter, area, QStyle::visualAlignment( layoutDirection(), alignment() ), palette(), isEnabled(), shown, foregroundRole() );
}
