#include "search_dialog.h"

#include "widgets/forms.h"

TfrmSearchElement::TfrmSearchElement( QWidget *owner )
  : QDialog( owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowMinimizeButtonHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint )
{
  Forms().search = this;
  setObjectName( "frmSearchElement" );
  setWindowTitle( "要素検索" );
  setModal( false );
  resize( 410, 233 );
}

TfrmSearchElement::~TfrmSearchElement()
{
  if ( Forms().search == this )
    Forms().search = nullptr;
}
