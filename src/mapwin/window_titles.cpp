/*
 * Builds a map window's caption from its project file name or custom text, and pushes the captions
 * to the windows that exist.
 */
#include "window_titles.h"

#include "map_window.h"
#include "settings/settings_dialog.h"
#include "shared_state.h"
#include "widgets/forms.h"

#include <QFileInfo>

QString WindowTitle( int n, bool projectFileMode, const QString &projectPath, const QString &customText )
{
  QString caption;
  if ( projectFileMode )
  {
    const QString fileName = QFileInfo( projectPath ).fileName();
    // Cutting at the last dot keeps earlier ones: "a.b.qgs" becomes "a.b". A name like ".qgs"
    // leaves nothing, so the numbered default applies, as with an empty path.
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
  settings->UpdateTitleEdits();
  for ( int n = 1; n <= 2; ++n )
  {
    const TitleOption option = settings->WindowTitleOption( n );
    if ( MapWindow *window = Forms().Map( n ) )
      window->SetCaption( WindowTitle( n, option.projectFileMode, Shared().Window( n ).projectPath, option.customText ) );
  }
}
