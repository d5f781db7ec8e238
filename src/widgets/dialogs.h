#pragma once

#include <QColor>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

enum class MessageKind
{
  Warning,
  Information,
  Error,
};

//! The modal boxes and system dialogs the forms open. The program uses the Qt ones;
//! whole-program tests install a scripted provider, so no box waits for a person.
class DialogProvider
{
  public:
    virtual ~DialogProvider() = default;
    virtual void Message( QWidget *parent, MessageKind kind, const QString &text );
    //! A Yes/No question with No as the default; true for Yes.
    virtual bool Ask( QWidget *parent, const QString &text );
    //! A file to open; nothing when cancelled. start: the folder shown first; filter
    //! uses Qt's ";;" separated form.
    virtual std::optional<QString> OpenFile( QWidget *parent, const QString &title, const QString &start, const QString &filter );
    virtual std::optional<QString> SaveFile( QWidget *parent, const QString &title, const QString &start, const QString &filter, const QString &defaultSuffix );
    virtual std::optional<QString> ChooseFolder( QWidget *parent, const QString &title, const QString &start );
    //! The entered text; the default text when cancelled.
    virtual QString InputText( QWidget *parent, const QString &caption, const QString &prompt, const QString &defaultText );
    virtual std::optional<QColor> PickColor( QWidget *parent, const QColor &initial );
};

//! For runs without a person (--screenshot): every message goes to standard error and
//! every dialog is answered with its default, so nothing waits.
class HeadlessDialogs : public DialogProvider
{
  public:
    void Message( QWidget *parent, MessageKind kind, const QString &text ) override;
    bool Ask( QWidget *parent, const QString &text ) override;
    std::optional<QString> OpenFile( QWidget *, const QString &, const QString &, const QString & ) override { return std::nullopt; }
    std::optional<QString> SaveFile( QWidget *, const QString &, const QString &, const QString &, const QString & ) override { return std::nullopt; }
    std::optional<QString> ChooseFolder( QWidget *, const QString &, const QString & ) override { return std::nullopt; }
    QString InputText( QWidget *, const QString &, const QString &, const QString &defaultText ) override { return defaultText; }
    std::optional<QColor> PickColor( QWidget *, const QColor & ) override { return std::nullopt; }
};

//! The provider in use.
DialogProvider &Dialogs();

//! Replaces the provider (nullptr restores the Qt one); returns the previous one.
std::unique_ptr<DialogProvider> SetDialogProvider( std::unique_ptr<DialogProvider> provider );

//! The kinds of file whose dialogs start in the folder last used for that kind; each
//! is also its key in the settings.
namespace FileKind
{
inline const QString Projects = QStringLiteral( "プロジェクト" );
inline const QString PrintTemplates = QStringLiteral( "印刷テンプレート" );
inline const QString PrintOutput = QStringLiteral( "印刷出力" );
inline const QString PrintAreaShapes = QStringLiteral( "印刷範囲シェープ" );
inline const QString CheckPlaceCsv = QStringLiteral( "チェック箇所CSV" );
inline const QString Differences = QStringLiteral( "差分出力" );
inline const QString MapPictures = QStringLiteral( "地図の画像" );
inline const QStringList All = { Projects, PrintTemplates, PrintOutput, PrintAreaShapes, CheckPlaceCsv, Differences, MapPictures };
} // namespace FileKind

//! The folder last used per kind of file, as the settings keep it between runs.
QMap<QString, QString> RecentFolders();
void SetRecentFolders( const QMap<QString, QString> &folders );
//! Where a dialog for the kind starts: the folder last used for it while it exists,
//! else the user's documents folder, else the home folder.
QString StartFolder( const QString &kind );

//! The open and save dialogs for a kind of file: they start in the kind's folder and
//! remember the folder of the file chosen. name: a file name to offer when saving.
std::optional<QString> OpenFileOfKind( QWidget *parent, const QString &kind, const QString &title, const QString &filter );
std::optional<QString> SaveFileOfKind( QWidget *parent, const QString &kind, const QString &title, const QString &filter, const QString &defaultSuffix,
                                       const QString &name = QString() );

//! Shorthands for the fixed-text boxes.
void ShowWarning( QWidget *parent, const QString &text );
void ShowInformation( QWidget *parent, const QString &text );
void ShowError( QWidget *parent, const QString &text );
