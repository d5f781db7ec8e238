#pragma once

// The program's forms, each created once and reachable program-wide. A form's
// pointer is set as its construction begins, so its creation steps can already reach
// it, and cleared when it is destroyed.

class TfrmMain;
class TfrmProgress;
class TfrmSettings;
class MapWindow;
class TfrmVersion;
class TfrmSearchElement;
class TfrmPrint;
class TfrmCheckPlaces;
class QWidget;
class StatusPanels;

struct FormRegistry
{
    TfrmMain *main = nullptr;
    //! The main window as a plain widget and its status bar, for the forms beneath
    //! the shell (map windows, dialogs) that place themselves by it or write a panel.
    QWidget *mainFrame = nullptr;
    StatusPanels *mainStatusBar = nullptr;
    TfrmProgress *progress = nullptr;
    TfrmSettings *settings = nullptr;
    MapWindow *map1 = nullptr;
    MapWindow *map2 = nullptr;
    TfrmVersion *version = nullptr;
    TfrmSearchElement *search = nullptr;
    TfrmPrint *print = nullptr;
    //! The check-place list, a dock of the main window.
    TfrmCheckPlaces *checkPlaces = nullptr;

    //! Map window n (1 or 2; any other number is window 2).
    MapWindow *Map( int n ) const { return n == 1 ? map1 : map2; }
};

FormRegistry &Forms();
