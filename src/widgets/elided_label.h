#pragma once

#include <QLabel>

//! A one-line label for a long text such as a path: when the text does not fit, it is
//! shown shortened in the middle, so the start and the file name stay in view, and the
//! whole text is in the tooltip and copied by the label's context menu. text() is
//! always the whole text.
class ElidedLabel : public QLabel
{
  public:
    explicit ElidedLabel( QWidget *parent = nullptr );

    //! Sets the whole text and the tooltip.
    void SetWholeText( const QString &text );
    //! Whether the text is shown shortened at the label's present width.
    bool Elided() const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  protected:
    void paintEvent( QPaintEvent *event ) override;
};
