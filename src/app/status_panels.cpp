/*
 * A status bar made of sunken text panels, one label for each entry of the list it is built from.
 * An entry's position in that list is the index the accessors take, and an index out of range
 * reads as empty text or width 0 and is ignored when setting.
 */
#include "status_panels.h"

#include <QLabel>

StatusPanels::StatusPanels( const QList<Panel> &panels, QWidget *parent )
  : QStatusBar( parent )
{
  setSizeGripEnabled( false );
  for ( int i = 0; i < panels.size(); ++i )
  {
    auto *label = new QLabel( this );
    label->setObjectName( QStringLiteral( "panel%1" ).arg( i ) );
    label->setAlignment( panels.at( i ).alignment );
    label->setFrameShape( QFrame::Panel );
    label->setFrameShadow( QFrame::Sunken );
    // Width 0 means "take the rest" for the last panel alone: with widths 120, 80 and 0 the third
    // one stretches.
    const bool stretch = panels.at( i ).width == 0 && i == panels.size() - 1;
    if ( !stretch )
      label->setFixedWidth( panels.at( i ).width );
    addWidget( label, stretch ? 1 : 0 );
    mLabels.append( label );
  }
}

QString StatusPanels::PanelText( int index ) const
{
  return index >= 0 && index < mLabels.size() ? mLabels.at( index )->text() : QString();
}

void StatusPanels::SetPanelText( int index, const QString &text )
{
  if ( index >= 0 && index < mLabels.size() )
    mLabels.at( index )->setText( text );
}

int StatusPanels::PanelWidth( int index ) const
{
  return index >= 0 && index < mLabels.size() ? mLabels.at( index )->width() : 0;
}

void StatusPanels::mouseDoubleClickEvent( QMouseEvent *event )
{
  QStatusBar::mouseDoubleClickEvent( event );
  emit doubleClicked();
}
