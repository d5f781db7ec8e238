/*
 * Checks the corner arithmetic on plain rectangles, then the move of real widgets by their frame
 * geometry. A corner name that isn't handled gives no position and leaves the form where it was.
 */
#include "util/form_placement.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <QWidget>

TEST( FormPlacement, CornerPositions )
{
  const QRect main( 100, 50, 800, 600 ); // L, T, W, H
  const QSize form( 200, 100 );
  struct Case
  {
      QString corner;
      std::optional<QPoint> expected;
  };
  // Bottom right is the far edge less the form's size less a 5-pixel gap: 695, 545.
  const Case cases[] = {
    { "右下", QPoint( 100 + 800 - 200 - 5, 50 + 600 - 100 - 5 ) },
    { "左下", QPoint( 105, 50 + 600 - 100 - 5 ) },
    { "右上", QPoint( 100 + 800 - 200 - 5, 55 ) },
    { "左上", std::nullopt },
    { "", std::nullopt },
  };
  for ( const Case &c : cases )
    EXPECT_EQ( CornerPosition( main, form, c.corner ), c.expected ) << c.corner.toStdString();
}

TEST( FormPlacement, MovesTopLevelForm )
{
  QWidget mainForm;
  mainForm.setGeometry( 100, 50, 800, 600 );
  QWidget form;
  form.setGeometry( 10, 20, 200, 100 );
  mainForm.show();
  form.show();

  const QRect outer = mainForm.frameGeometry();
  PlaceFormAtCorner( &form, &mainForm, "右下" );
  EXPECT_EQ( form.frameGeometry().bottomRight(), outer.bottomRight() - QPoint( 5, 5 ) );

  // An unknown corner must not move the form.
  const QPoint before = form.pos();
  PlaceFormAtCorner( &form, &mainForm, "中央" );
  EXPECT_EQ( form.pos(), before );
}
