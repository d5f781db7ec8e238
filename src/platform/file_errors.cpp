/*
 * Judges the path on disk first, and lets the error code held by the file object decide only when
 * that explains nothing. The disk is looked at during the call, so the answer reflects its state
 * then, not at the moment of failure.
 */
#include "file_errors.h"

#include <QFileDevice>
#include <QFileInfo>

QString FileFailureReason( const QFileDevice &file, const QString &path, bool writing )
{
  const QFileInfo info( path );
  const QFileInfo folder( info.absolutePath() );
  // Qt reports a refused existing file as a write error: look at the file first
  if ( !folder.exists() )
    return QStringLiteral( "フォルダがありません。" );
  if ( info.isDir() )
    return QStringLiteral( "同じ名前のフォルダがあります。" );
  if ( info.exists() && ( writing ? !info.isWritable() : !info.isReadable() ) )
    return QStringLiteral( "アクセスが許可されていません（読み取り専用か、権限がありません）。" );
  switch ( file.error() )
  {
    case QFileDevice::OpenError:
    case QFileDevice::PermissionsError:
      // The folder matters only while the file does not exist: creating a file needs write access
      // to its folder, overwriting an existing one does not.
      if ( writing && !info.exists() && !folder.isWritable() )
        return QStringLiteral( "フォルダへの書き込みが許可されていません。" );
      if ( !info.exists() )
        return QStringLiteral( "ファイルがありません。" );
      return QStringLiteral( "ファイルを開けません。" );
    case QFileDevice::ReadError:
      return QStringLiteral( "読み込み中にエラーが発生しました。" );
    case QFileDevice::WriteError:
    case QFileDevice::ResourceError:
      return QStringLiteral( "書き込み中にエラーが発生しました（ディスクの空き容量が足りない可能性があります）。" );
    case QFileDevice::RenameError:
      return QStringLiteral( "一時ファイルを置き換えられませんでした。" );
    default:
      return writing ? QStringLiteral( "ファイルに書き込めません。" ) : QStringLiteral( "ファイルを読み込めません。" );
  }
}
