#pragma once

#include <QString>
#include <QVariant>

class QWidget;
class PrivateProfile;

//! How a value is kept in the settings file.
enum class ValueForm
{
  Text,
  Integer,
  Boolean,
};

//! One key of the settings file and the control (by objectName) that holds its value
//! while the program runs.
struct SettingRow
{
    const char *key;
    ValueForm form;
    const char *defaultValue;
    const char *holder;
};

extern const char *const kGeneralSection; // "作業環境"
extern const char *const kPrintSection;   // "印刷設定"

//! The general keys held by the options dialog, in load and save order.
const QList<SettingRow> &GeneralSettingRows();

//! The print keys 1 to 16 held by the print dialog, in load and save order.
const QList<SettingRow> &PrintSettingRows();

//! What holds a per-window value while the program runs.
enum class WindowHolder
{
  DelayEdit,         //!< the options dialog's drawing delay box of the window
  LegendPanelWidth,  //!< the width of the window's legend panel
  DoubleClickAction, //!< the window's cmbDoWhenDoubleClick item index
  ResultDisplay,     //!< the window's cmbResultDisplay item index
  MainWidth,         //!< the main window's outer width
  MainHeight,        //!< the main window's outer height
};

//! A key loaded and saved by the map windows.
struct WindowSettingRow
{
    //! "%1" stands for the window's number as a full-width digit.
    const char *key;
    ValueForm form;
    const char *defaultValue;
    WindowHolder holder;
    //! 0: both windows load it; otherwise only that window.
    int loadedBy;
    //! 0: both windows save it; -1: never saved; otherwise only that window.
    int savedBy;
};

//! The per-window keys, in load and save order.
const QList<WindowSettingRow> &WindowSettingRows();

//! The key of a row for window n.
QString WindowSettingKey( const WindowSettingRow &row, int n );

//! Reads each row's key into its holder, a child of form found by objectName.
void LoadRows( const PrivateProfile &file, const char *section, const QList<SettingRow> &rows, QWidget *form );

//! Writes each holder's value into its key.
void SaveRows( PrivateProfile &file, const char *section, const QList<SettingRow> &rows, QWidget *form );

//! The value of a holder: text for edits and editable combo boxes, the ticked state
//! for check boxes and radio buttons, the item index for radio groups and fixed lists.
QVariant HolderValue( const QWidget *holder );
void SetHolderValue( QWidget *holder, const QVariant &value );

//! Path of the settings file: orvanta_sync.ini in folder.
QString SettingsFilePath( const QString &folder );
