/*
 * A status bar of sunken labels, built once from the list of panels and then addressed by index.
 * PanelLabel only supplies size hints and a size policy; the bar's own layout decides the real
 * widths from them. An index outside the list reads as an empty text or 0, and a write to it is
 * ignored.
 */
#include "status_panels.h"

#include <QLabel>

namespace
{
// A panel of a set width that still gives way when the window is narrower.
class PanelLabel : public QLabel
{
  public:
    PanelLabel( int width, QWidget *parent )
      : QLabel( parent )
      , mWidth( width )
    {
      setSizePolicy( width > 0 ? QSizePolicy::Preferred : QSizePolicy::Expanding, QSizePolicy::Preferred );
    }
    // the set width, or the text's when a wider font needs more
    QSize sizeHint() const override
    {
      // With a set width of 80, a text 60 wide gives 80 and one 95 wide gives 95.
      return QSize( mWidth > 0 ? std::max( mWidth, QLabel::sizeHint().width() ) : QLabel::sizeHint().width(), QLabel::sizeHint().height() );
    }
    // A minimum width of 0 lets the layout squeeze the panel below its text, where QLabel's own
    // minimum would stop it.
    QSize minimumSizeHint() const override { return QSize( 0, QLabel::minimumSizeHint().height() ); }

  private:
    int mWidth;
};
} // namespace

StatusPanels::StatusPanels( const QList<Panel> &panels, QWidget *parent )
  : QStatusBar( parent )
{
  setSizeGripEnabled( false );
  for ( int i = 0; i < panels.size(); ++i )
  {
    // A width of 0 before the last place gets no stretch factor.
    const bool stretch = panels.at( i ).width == 0 && i == panels.size() - 1;
    auto *label = new PanelLabel( stretch ? 0 : panels.at( i ).width, this );
    label->setObjectName( QStringLiteral( "panel%1" ).arg( i ) );
    label->setAlignment( panels.at( i ).alignment );
    label->setFrameShape( QFrame::Panel );
    label->setFrameShadow( QFrame::Sunken );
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
  // The width as laid out now, which can differ from the one given to the constructor.
  return index >= 0 && index < mLabels.size() ? mLabels.at( index )->width() : 0;
}

void StatusPanels::mouseDoubleClickEvent( QMouseEvent *event )
{
  QStatusBar::mouseDoubleClickEvent( event );
  emit doubleClicked();
}
