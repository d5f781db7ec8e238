/*
 * Captions come from the project's file name or the custom text, with a numbered fallback when
 * that is empty. ApplyWindowTitles reads both from the options dialog's controls, so it does
 * nothing until Forms() holds the dialog.
 */
#include "window_titles.h"

#include "app/forms.h"
#include "mapwin/map_window.h"
#include "mapwin/shared_state.h"
#include "settings_dialog.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>

QString WindowTitle( int n, bool projectFileMode, const QString &projectPath, const QString &customText )
{
  QString caption;
  if ( projectFileMode )
  {
    const QString fileName = QFileInfo( projectPath ).fileName();
    // Only the last extension goes: "town.v2.qgz" gives "town.v2", while ".qgz" gives an empty
    // caption and so the fallback.
    const int dot = fileName.lastIndexOf( QLatin1Char( '.' ) );
    caption = dot < 0 ? fileName : fileName.left( dot );
  }
  else
  {
    caption = customText;
  }
  if ( caption.isEmpty() )
    caption = QStringLiteral( "GISウィンドウ%1" ).arg( n == 1 ? 1 : 2 );
  return caption;
}

void ApplyWindowTitles()
{
  TfrmSettings *settings = Forms().settings;
  if ( !settings )
    return;
  for ( int n = 1; n <= 2; ++n )
  {
    const bool fileMode = settings->Checked( n == 1 ? "radiobtnTitleGIS1" : "radiobtnTitleGIS2" );
    QLineEdit *custom = settings->Control<QLineEdit>( n == 1 ? "editTitleGIS1" : "editTitleGIS2" );
    custom->setVisible( !fileMode );
    if ( MapWindow *window = Forms().Map( n ) )
      window->SetCaption( WindowTitle( n, fileMode, Shared().Window( n ).projectPath, custom->text() ) );
  }
}
