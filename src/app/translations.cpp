/*
 * Loads two Japanese catalogues, Qt's and the map engine's, installs those that load and collects
 * the paths of those that do not; one failure does not stop the other.
 */
#include "translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <qgsapplication.h>

namespace
{
bool Install( QCoreApplication *application, const QString &name, const QString &folder )
{
  // installTranslator does not take ownership, so the application is made the parent to keep the
  // translator alive while it is in use.
  auto *translator = new QTranslator( application );
  if ( !translator->load( name, folder ) )
  {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator( translator );
  return true;
}
} // namespace

QStringList InstallJapaneseTranslations( QCoreApplication *application )
{
  QStringList missing;
  // qt_ja gathers qtbase_ja and the other modules' catalogues
  const QString qtFolder = QLibraryInfo::location( QLibraryInfo::TranslationsPath );
  if ( !Install( application, QStringLiteral( "qt_ja" ), qtFolder ) )
    missing << qtFolder + QStringLiteral( "/qt_ja.qm" );
  const QString engineFolder = QgsApplication::i18nPath();
  if ( !Install( application, QStringLiteral( "qgis_ja" ), engineFolder ) )
    missing << engineFolder + QStringLiteral( "/qgis_ja.qm" );
  return missing;
}
