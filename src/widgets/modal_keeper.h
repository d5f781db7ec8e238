#pragma once

#include <QObject>

class QTimer;

//! Keeps the open modal box in front. Several windows of the program stay on top (the
//! search, the differences, message boxes); a box could lie under one of them, waiting
//! for an answer behind a window that takes no input. An application-modal box is
//! shown as owned by the whole program rather than by one window, so that the window
//! manager keeps it above all the program's windows; it is raised and activated again
//! when a window it blocks becomes active, raised whenever another window of the
//! program lies over its middle, and brought back when it is minimised.
class ModalBoxKeeper : public QObject
{
    Q_OBJECT

  public:
    //! Watches every window of the application.
    explicit ModalBoxKeeper( QObject *parent = nullptr );
    ~ModalBoxKeeper() override;

    bool eventFilter( QObject *watched, QEvent *event ) override;

    //! Raises the modal box when another window of the program covers its middle.
    void RaiseCoveredBox();

  private:
    QTimer *mTimer = nullptr;
};
