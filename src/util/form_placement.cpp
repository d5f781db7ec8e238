#include "form_placement.h"

#include <QWidget>

namespace
{
constexpr int kCornerMargin = 5;
}

std::optional<QPoint> CornerPosition( const QRect &mainOuter, const QSize &formSize, const QString &corner )
{
  const int left = mainOuter.x();
  const int top = mainOuter.y();
  const int right = left + mainOuter.width() - formSize.width() - kCornerMargin;
  const int bottom = top + mainOuter.height() - formSize.height() - kCornerMargin;

  if ( corner == QStringLiteral( "右下" ) )
    return QPoint( right, bottom );
  if ( corner == QStringLiteral( "左下" ) )
    return QPoint( left + kCornerMargin, bottom );
  if ( corner == QStringLiteral( "右上" ) )
    return QPoint( right, top + kCornerMargin );
  return std::nullopt;
}

void PlaceFormAtCorner( QWidget *form, const QWidget *mainForm, const QString &corner )
{
  if ( !form || !mainForm )
    return;
  // frameGeometry: the outer rectangle including the window frame, in screen pixels
  if ( const auto pos = CornerPosition( mainForm->frameGeometry(), form->frameGeometry().size(), corner ) )
    form->move( *pos );
}
