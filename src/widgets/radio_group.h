#pragma once

#include <QGroupBox>
#include <QList>

class QButtonGroup;
class QRadioButton;

//! A captioned group of radio buttons in columns whose value is the index of the
//! ticked item (-1 when none).
class RadioGroup : public QGroupBox
{
    Q_OBJECT
  public:
    RadioGroup( const QString &caption, const QStringList &items, int columns, QWidget *parent = nullptr );

    int ItemIndex() const;
    //! Ticks the item without emitting clicked.
    void SetItemIndex( int index );
    QRadioButton *Item( int index ) const { return mButtons.value( index ); }
    int Count() const { return mButtons.size(); }

  signals:
    //! The user ticked an item.
    void clicked( int index );

  private:
    QList<QRadioButton *> mButtons;
    QButtonGroup *mGroup = nullptr;
};
