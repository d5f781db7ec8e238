#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

//! What a finished child process left behind.
struct ChildRun
{
    bool ended = false; //!< false: it was killed after the time-out
    int exitCode = -1;
    QString errors; //!< standard error: message boxes of a headless run land here
    QString output;
};

//! The program copied into a folder of its own, where it keeps its settings, its user
//! database and its updater, run as a child process on the offscreen platform.
class ChildProgram
{
  public:
    //! program: the executable to copy (the real program unless given).
    explicit ChildProgram( const QString &program = QString() );

    QString Folder() const { return mFolder.path(); }
    QString FilePath( const QString &name ) const { return mFolder.filePath( name ); }
    QString Program() const { return mFolder.filePath( "orvanta-sync" ); }

    //! Makes the copy's version block name address as the update location.
    void SetUpdateAddress( const QString &address );

    //! Runs the program to its end (or kills it after timeoutMs).
    ChildRun Run( const QStringList &arguments, int timeoutMs = 90000, const QProcessEnvironment &extra = QProcessEnvironment() ) const;

    //! The environment every run gets: the offscreen platform plus extra.
    static QProcessEnvironment Environment( const QProcessEnvironment &extra = QProcessEnvironment() );

  private:
    QTemporaryDir mFolder;
};

//! A copy of the program at target whose version block names address as the update
//! location (a failed copy fails the test).
void WriteProgramWithUpdateAddress( const QString &target, const QString &address );
