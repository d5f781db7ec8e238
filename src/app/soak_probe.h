#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

class QTimer;

//! What the soak test's input driver needs to aim real input at the program: ten times a
//! second the main thread writes the windows that take input and the
//! places of their controls, in screen pixels, to a JSON file. The time stamp in it is
//! the heartbeat: a file that stops changing means the event loop is blocked.
//! Started only when ORVANTA_SOAK_PROBE names the file.
class SoakProbe : public QObject
{
    Q_OBJECT

  public:
    //! The probe for the file named by ORVANTA_SOAK_PROBE, or null when it is unset.
    static SoakProbe *StartFromEnvironment( QObject *parent );

    SoakProbe( const QString &path, int intervalMs, QObject *parent );

    //! The current state: "t" (ms since the epoch), "seq", "heap" (bytes allocated and
  //! not freed, -1 when unknown), "windows" (visible
    //! top-levels), "modal" (the active modal widget and whether a person can reach it),
    //! "popup" (an open menu) and "targets" (what a click may go to).
    QJsonObject Snapshot() const;

  private:
    void Write();

    QString mPath;
    QTimer *mTimer = nullptr;
    qint64 mSequence = 0;
    mutable qint64 mHeap = -1;
};
