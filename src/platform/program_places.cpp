/*
 * Decides in which folders the program keeps its settings and looks for its system files.
 * ProgramPlacesAtStart gathers the facts from the file system and environment, ChooseProgramPlaces
 * turns them into a ProgramPlaces without touching either, and FindSystemFile searches the folders
 * that SystemFileFolders lists.
 */
#include "program_places.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

ProgramPlaces ProgramPlaces::Beside( const QString &folder )
{
  ProgramPlaces places;
  places.executableFolder = folder;
  places.besideExecutable = true;
  places.settingsFolder = folder;
  places.systemFolder = folder;
  return places;
}

QStringList ProgramPlaces::SystemFileFolders() const
{
  QStringList folders { executableFolder };
  // Cleaned paths are compared, so "/opt/a/" and "/opt/a" count as one folder and are not searched
  // twice.
  if ( !systemFolder.isEmpty() && QDir::cleanPath( systemFolder ) != QDir::cleanPath( executableFolder ) )
    folders << systemFolder;
  return folders;
}

QString FindSystemFile( const QStringList &folders, const QStringList &names )
{
  for ( const QString &folder : folders )
  {
    for ( const QString &name : names )
    {
      const QString path = QDir( folder ).filePath( name );
      struct stat status;
      // errno is looked at only after stat has failed. ENOENT and ENOTDIR alone mean absent;
      // EACCES, for one, returns the path.
      if ( ::stat( QFile::encodeName( path ).constData(), &status ) == 0 || ( errno != ENOENT && errno != ENOTDIR ) )
        return path;
    }
  }
  return QString();
}

QString SystemWideFolder()
{
  return QStringLiteral( "/etc/orvanta-sync" );
}

ProgramPlaces ChooseProgramPlaces( const QString &executableFolder, bool executableFolderWritable, const QString &xdgConfigHome, const QString &home )
{
  if ( executableFolderWritable )
    return ProgramPlaces::Beside( executableFolder );
  ProgramPlaces places;
  places.executableFolder = executableFolder;
  places.besideExecutable = false;
  // With HOME "/home/u" and no absolute XDG_CONFIG_HOME the settings folder becomes
  // "/home/u/.config/orvanta-sync".
  const QString configHome = QDir::isAbsolutePath( xdgConfigHome ) ? xdgConfigHome : QDir( home ).filePath( QStringLiteral( ".config" ) );
  places.settingsFolder = QDir::cleanPath( QDir( configHome ).filePath( QStringLiteral( "orvanta-sync" ) ) );
  places.systemFolder = SystemWideFolder();
  return places;
}

ProgramPlaces ProgramPlacesAtStart( const QString &executableFolder )
{
  // access(2) underneath: a read-only mount counts as read only, also for root
  const bool writable = QFileInfo( executableFolder ).isWritable();
  const ProgramPlaces places =
      ChooseProgramPlaces( executableFolder, writable, qEnvironmentVariable( "XDG_CONFIG_HOME" ), qEnvironmentVariable( "HOME", QDir::homePath() ) );
  // A folder beside the executable exists already, so only the per-user one is made.
  if ( !places.besideExecutable )
    QDir().mkpath( places.settingsFolder );
  return places;
}
