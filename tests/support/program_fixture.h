#pragma once

// Whole-program tests: the real forms built and ended in-process, on the offscreen
// platform, with scripted answers for the dialogs a person would answer.

#include "widgets/dialogs.h"
#include "app/program.h"

#include <QList>
#include <QQueue>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

class MapWindow;

//! Answers dialogs from queues and records every message box.
class ScriptedDialogs : public DialogProvider
{
  public:
    struct Shown
    {
        MessageKind kind;
        QString text;
    };
    QList<Shown> messages;
    QQueue<std::optional<QString>> files;
    //! The folder each file dialog started in, in order.
    QStringList fileStarts;
    QQueue<std::optional<QString>> folders;
    //! Answers of input boxes; nothing stands for Cancel.
    QQueue<std::optional<QString>> inputs;
    QQueue<std::optional<QColor>> colors;
    //! Yes/No questions asked, and the answers to give; none left stands for No.
    QStringList questions;
    QQueue<bool> answers;

    void Message( QWidget *, MessageKind kind, const QString &text ) override { messages.append( { kind, text } ); }
    bool Ask( QWidget *, const QString &text ) override
    {
      questions << text;
      return !answers.isEmpty() && answers.dequeue();
    }
    std::optional<QString> OpenFile( QWidget *, const QString &, const QString &start, const QString & ) override
    {
      fileStarts << start;
      return files.isEmpty() ? std::nullopt : files.dequeue();
    }
    std::optional<QString> SaveFile( QWidget *, const QString &, const QString &start, const QString &, const QString & ) override
    {
      fileStarts << start;
      return files.isEmpty() ? std::nullopt : files.dequeue();
    }
    std::optional<QString> ChooseFolder( QWidget *, const QString &, const QString & ) override
    {
      return folders.isEmpty() ? std::nullopt : folders.dequeue();
    }
    QString InputText( QWidget *, const QString &, const QString &, const QString &defaultText ) override
    {
      const std::optional<QString> answer = inputs.isEmpty() ? std::nullopt : inputs.dequeue();
      return answer ? *answer : defaultText;
    }
    std::optional<QColor> PickColor( QWidget *, const QColor & ) override { return colors.isEmpty() ? std::nullopt : colors.dequeue(); }

    QStringList Texts() const;
};

//! A program run in a temporary program folder (where the settings file lives).
class ProgramFixture
{
  public:
    ProgramFixture();
    ~ProgramFixture();

    //! Starts the program with these command-line arguments and waits until both map
    //! windows have drawn.
    void Start( const QStringList &arguments = {} );
    //! Ends the program in the normal order (every form saves its settings).
    void End();
    bool Running() const { return mForms != nullptr; }
    //! From the next Start, check-place files go beside window 1's project, as in a
    //! real run; otherwise into the program folder, so that no test writes beside the
    //! demo projects.
    void KeepChecksBesideProjects() { mChecksBesideProjects = true; }

    QString Folder() const { return mFolder.path(); }
    QString SettingsPath() const;
    ScriptedDialogs &Dialogs() { return *mDialogs; }
    MapWindow *Window( int n ) const;

    //! Writes a settings file before Start.
    void WriteSettings( const QByteArray &content );

  private:
    QTemporaryDir mFolder;
    ScriptedDialogs *mDialogs = nullptr;
    std::unique_ptr<DialogProvider> mPrevious;
    std::unique_ptr<ProgramForms> mForms;
    bool mChecksBesideProjects = false;
};

//! Processes events until no viewer of either window draws (or the time is up).
bool WaitUntilDrawn( int timeoutMs = 20000 );

//! The demo folder of the repository.
QString DemoPath( const QString &relative );
