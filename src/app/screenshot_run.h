#pragma once

#include <QString>
#include <QStringList>

//! A run without a person in front of the program: after both map windows have drawn
//! for the first time, the steps open menus and dialogs, fill controls and press
//! buttons as a user would, then the picture is saved and the program ends in the
//! normal order. The user guide's pictures and the bad-input tests are made this way.
struct ScreenshotRun
{
    //! One step: what to do with the control named by objectName, optionally
    //! qualified by an ancestor's objectName ("frmChildGIS2/S1").
    struct Step
    {
        enum Kind
        {
          Open,  //!< trigger a menu item, pop up a menu, or show a dialog or dock
          Set,   //!< give an edit, combo box, spin box or check box a value
          Click, //!< press a button or trigger a menu item
          Wait   //!< let the program work on for a number of milliseconds
        };
        Kind kind = Open;
        QString target;
        QString value;
    };

    QString picture; //!< where the PNG goes; empty: no scripted run
    QList<Step> steps;
};

//! Splits "--screenshot FILE" and the steps ("--open NAME", "--set NAME=VALUE",
//! "--click NAME", "--wait MS") off the command line; the rest keep their order.
//! Steps without "--screenshot" are dropped: they are for pictures only.
QStringList TakeScreenshotOptions( const QStringList &arguments, ScreenshotRun *run );

//! Starts the run on the program's forms (call once they are built).
void ScheduleScreenshot( const ScreenshotRun &run );
