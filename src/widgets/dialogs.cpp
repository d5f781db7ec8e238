/*
 * Sends message boxes, questions and file dialogs through one replaceable provider. The Show
 * functions and the OfKind functions fetch it through Dialogs() at each call, so a provider set
 * with SetDialogProvider takes effect from the next call on. The OfKind functions add a folder
 * memory around the provider: StartFolder picks where the dialog opens and Remember stores where
 * the chosen file lies. That memory lives in the process; RecentFolders and SetRecentFolders copy
 * it out and in.
 */
#include "dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

#include <cstdio>

namespace
{
// Built on first use and returned by reference so that SetDialogProvider can swap it. It holds a
// provider between calls, which lets Dialogs() dereference it unchecked.
std::unique_ptr<DialogProvider> &Current()
{
  static std::unique_ptr<DialogProvider> provider = std::make_unique<DialogProvider>();
  return provider;
}
} // namespace

void DialogProvider::Message( QWidget *parent, MessageKind kind, const QString &text )
{
  const QMessageBox::Icon icon = kind == MessageKind::Warning ? QMessageBox::Warning : kind == MessageKind::Information ? QMessageBox::Information : QMessageBox::Critical;
  QMessageBox box( icon, QStringLiteral( "GIS Orvanta Synchronize" ), text, QMessageBox::Ok, parent );
  // the progress window of a loading project stays on top: a box under it would wait
  // for an answer nobody can give
  box.setWindowFlag( Qt::WindowStaysOnTopHint, true );
  box.exec();
}

bool DialogProvider::Ask( QWidget *parent, const QString &text )
{
  QMessageBox box( QMessageBox::Question, QStringLiteral( "GIS Orvanta Synchronize" ), text, QMessageBox::Yes | QMessageBox::No, parent );
  box.setDefaultButton( QMessageBox::No );
  box.setWindowFlag( Qt::WindowStaysOnTopHint, true );
  // Escape or closing the box also gives No, since Qt takes the lone No button as the escape
  // button.
  return box.exec() == QMessageBox::Yes;
}

void HeadlessDialogs::Message( QWidget *, MessageKind kind, const QString &text )
{
  const char *label = kind == MessageKind::Error ? "error" : kind == MessageKind::Warning ? "warning" : "information";
  std::fprintf( stderr, "%s: %s\n", label, text.toLocal8Bit().constData() );
  std::fflush( stderr );
}

bool HeadlessDialogs::Ask( QWidget *, const QString &text )
{
  // The answer is printed with the question, so the log shows which way the run went.
  std::fprintf( stderr, "question: %s (no)\n", text.toLocal8Bit().constData() );
  std::fflush( stderr );
  return false;
}

std::optional<QString> DialogProvider::OpenFile( QWidget *parent, const QString &title, const QString &start, const QString &filter )
{
  // Qt reports a cancelled dialog as an empty path.
  const QString path = QFileDialog::getOpenFileName( parent, title, start, filter );
  return path.isEmpty() ? std::nullopt : std::optional<QString>( path );
}

std::optional<QString> DialogProvider::SaveFile( QWidget *parent, const QString &title, const QString &start, const QString &filter, const QString &defaultSuffix )
{
  // A dialog object instead of QFileDialog::getSaveFileName, which takes no default suffix. With
  // the suffix "pdf", a typed "plan" comes back as "plan.pdf".
  QFileDialog dialog( parent, title, start, filter );
  dialog.setAcceptMode( QFileDialog::AcceptSave );
  dialog.setDefaultSuffix( defaultSuffix );
  if ( dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty() )
    return std::nullopt;
  return dialog.selectedFiles().first();
}

std::optional<QString> DialogProvider::ChooseFolder( QWidget *parent, const QString &title, const QString &start )
{
  const QString path = QFileDialog::getExistingDirectory( parent, title, start );
  return path.isEmpty() ? std::nullopt : std::optional<QString>( path );
}

QString DialogProvider::InputText( QWidget *parent, const QString &caption, const QString &prompt, const QString &defaultText )
{
  bool ok = false;
  const QString text = QInputDialog::getText( parent, caption, prompt, QLineEdit::Normal, defaultText, &ok );
  // A caller cannot tell cancelling from accepting the default. Text cleared and confirmed comes
  // back empty.
  return ok ? text : defaultText;
}

std::optional<QColor> DialogProvider::PickColor( QWidget *parent, const QColor &initial )
{
  const QColor color = QColorDialog::getColor( initial, parent );
  return color.isValid() ? std::optional<QColor>( color ) : std::nullopt;
}

namespace
{
QMap<QString, QString> &Folders()
{
  static QMap<QString, QString> folders;
  return folders;
}

void Remember( const QString &kind, const std::optional<QString> &path )
{
  // Keeps the folder, not the file: "/data/a/plan.csv" is stored as "/data/a". A cancelled dialog
  // leaves the earlier folder in place.
  if ( path && !path->isEmpty() )
    Folders().insert( kind, QFileInfo( *path ).absolutePath() );
}
} // namespace

QMap<QString, QString> RecentFolders()
{
  return Folders();
}

void SetRecentFolders( const QMap<QString, QString> &folders )
{
  // Replaces the whole map without merging, so a kind absent from folders loses its remembered
  // folder.
  Folders() = folders;
}

QString StartFolder( const QString &kind )
{
  const QString last = Folders().value( kind );
  // The folder may have been deleted or unmounted since it was remembered, so it is checked at
  // each use.
  if ( !last.isEmpty() && QFileInfo( last ).isDir() )
    return last;
  // the working folder is often the program's own, where a user's files do not belong
  const QString documents = QStandardPaths::writableLocation( QStandardPaths::DocumentsLocation );
  return QFileInfo( documents ).isDir() ? documents : QDir::homePath();
}

std::optional<QString> OpenFileOfKind( QWidget *parent, const QString &kind, const QString &title, const QString &filter )
{
  const std::optional<QString> path = Dialogs().OpenFile( parent, title, StartFolder( kind ), filter );
  Remember( kind, path );
  return path;
}

std::optional<QString> SaveFileOfKind( QWidget *parent, const QString &kind, const QString &title, const QString &filter, const QString &defaultSuffix,
                                       const QString &name )
{
  const QString folder = StartFolder( kind );
  // With a name, the start is a file path: "plan.pdf" in "/data" gives "/data/plan.pdf".
  const std::optional<QString> path = Dialogs().SaveFile( parent, title, name.isEmpty() ? folder : QDir( folder ).filePath( name ), filter, defaultSuffix );
  Remember( kind, path );
  return path;
}

DialogProvider &Dialogs()
{
  return *Current();
}

std::unique_ptr<DialogProvider> SetDialogProvider( std::unique_ptr<DialogProvider> provider )
{
  // The old provider is moved out before the slot is filled; assigning first would destroy it. The
  // caller now owns it and can hand it back later. References obtained from Dialogs() earlier
  // still point to the old one and die with it.
  std::unique_ptr<DialogProvider> previous = std::move( Current() );
  Current() = provider ? std::move( provider ) : std::make_unique<DialogProvider>();
  return previous;
}

void ShowWarning( QWidget *parent, const QString &text )
{
  Dialogs().Message( parent, MessageKind::Warning, text );
}

void ShowInformation( QWidget *parent, const QString &text )
{
  Dialogs().Message( parent, MessageKind::Information, text );
}

void ShowError( QWidget *parent, const QString &text )
{
  Dialogs().Message( parent, MessageKind::Error, text );
}
