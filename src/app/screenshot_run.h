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
          Click, //!< press a button, trigger a menu item, or click a control at a point
          Wait   //!< let the program work on for a number of milliseconds
        };
        Kind kind = Open;
        QString target;
        QString value;
    };

    QString picture; //!< where the PNG goes; empty: no scripted run
    //! The control pictured instead of a window ("frmChildGIS1/PanelMenu"); empty: the
    //! window as below.
    QString grab;
    QList<Step> steps;
};

//! Splits "--screenshot FILE", "--grab NAME" and the steps ("--open NAME",
//! "--set NAME=VALUE", "--click NAME", "--click NAME@X,Y", "--wait MS") off the command
//! line; the rest keep their order. "@X,Y" clicks a control that is no button at that
//! point, X and Y as fractions of its width and height (a map: "GIS1@0.5,0.5").
//! Steps without "--screenshot" are dropped: they are for pictures only.
QStringList TakeScreenshotOptions( const QStringList &arguments, ScreenshotRun *run );

//! Starts the run on the program's forms (call once they are built).
void ScheduleScreenshot( const ScreenshotRun &run );
