#pragma once

#include <QColor>
#include <QString>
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
    //! A file to open; nothing when cancelled. filter uses Qt's ";;" separated form.
    virtual std::optional<QString> OpenFile( QWidget *parent, const QString &title, const QString &filter );
    virtual std::optional<QString> SaveFile( QWidget *parent, const QString &title, const QString &filter, const QString &defaultSuffix );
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
    std::optional<QString> OpenFile( QWidget *, const QString &, const QString & ) override { return std::nullopt; }
    std::optional<QString> SaveFile( QWidget *, const QString &, const QString &, const QString & ) override { return std::nullopt; }
    std::optional<QString> ChooseFolder( QWidget *, const QString &, const QString & ) override { return std::nullopt; }
    QString InputText( QWidget *, const QString &, const QString &, const QString &defaultText ) override { return defaultText; }
    std::optional<QColor> PickColor( QWidget *, const QColor & ) override { return std::nullopt; }
};

//! The provider in use.
DialogProvider &Dialogs();

//! Replaces the provider (nullptr restores the Qt one); returns the previous one.
std::unique_ptr<DialogProvider> SetDialogProvider( std::unique_ptr<DialogProvider> provider );

//! Shorthands for the fixed-text boxes.
void ShowWarning( QWidget *parent, const QString &text );
void ShowInformation( QWidget *parent, const QString &text );
void ShowError( QWidget *parent, const QString &text );
