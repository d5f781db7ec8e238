#pragma once

#include <QLayout>
#include <QList>

//! Lays its items out left to right and starts a new row where the next one would not
//! fit, so that a narrow window shows every toolbar button whole instead of squeezing
//! them. Hidden items take no place; items keep their order, so showing one at the end
//! moves none before it.
class FlowLayout : public QLayout
{
  public:
    explicit FlowLayout( QWidget *parent = nullptr );
    ~FlowLayout() override;

    void addItem( QLayoutItem *item ) override;
    int count() const override { return mItems.size(); }
    QLayoutItem *itemAt( int index ) const override { return mItems.value( index ); }
    QLayoutItem *takeAt( int index ) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth( int width ) const override { return Arrange( QRect( 0, 0, width, 0 ), false ); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry( const QRect &rect ) override;

  private:
    //! Places the items in rect when place is true; the height used either way.
    int Arrange( const QRect &rect, bool place ) const;

    QList<QLayoutItem *> mItems;
};
