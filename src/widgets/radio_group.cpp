/*
 * A group box that gives each radio button its position in the list as button id, so that the
 * clicked signal, ItemIndex and SetItemIndex share one index.
 */
#include "radio_group.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

RadioGroup::RadioGroup( const QString &caption, const QStringList &items, int columns, QWidget *parent )
  : QGroupBox( caption, parent )
{
  auto *layout = new QGridLayout( this );
  layout->setContentsMargins( 6, 2, 6, 2 );
  auto *group = new QButtonGroup( this );
  mGroup = group;
  for ( int i = 0; i < items.size(); ++i )
  {
    auto *button = new QRadioButton( items.at( i ), this );
    group->addButton( button, i );
    // Filled row by row: with 3 columns, item 4 goes to row 1, column 1. columns must not be 0.
    layout->addWidget( button, i / columns, i % columns );
    mButtons.append( button );
  }
  connect( group, &QButtonGroup::idClicked, this, &RadioGroup::clicked );
}

int RadioGroup::ItemIndex() const
{
  for ( int i = 0; i < mButtons.size(); ++i )
  {
    if ( mButtons.at( i )->isChecked() )
      return i;
  }
  return -1;
}

// An index outside the list, such as -1, unticks every item.
void RadioGroup::SetItemIndex( int index )
{
  if ( index >= 0 && index < mButtons.size() )
  {
    mButtons.at( index )->setChecked( true );
    return;
  }
  // an exclusive group cannot untick its last item directly
  mGroup->setExclusive( false );
  for ( QRadioButton *button : qAsConst( mButtons ) )
    button->setChecked( false );
  // Needed again so that ticking one item unticks the others.
  mGroup->setExclusive( true );
}
