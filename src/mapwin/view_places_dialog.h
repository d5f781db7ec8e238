#pragma once

// "場所": named views shared by both windows.

#include "view_places.h"

#include <QDialog>

class ElidedLabel;
class QListWidget;
class QPushButton;

//! Named views of both windows, each window's extent in its own system. The list is
//! kept beside window 1's project ("<base name>_places.json"), written at each change,
//! and follows the project window 1 opens; without a project, or beside a project whose
//! folder cannot be written, it is kept in the settings folder.
class TfrmViewPlaces : public QDialog
{
    Q_OBJECT
  public:
    explicit TfrmViewPlaces( QWidget *parent = nullptr );
    ~TfrmViewPlaces() override;

    //! Keeps the places files in folder instead, for runs that must leave the project
    //! and settings folders as they are; empty restores. Takes effect at the next list
    //! read.
    static void SetFileFolder( const QString &folder );

    const QList<ViewPlace> &Places() const { return mPlaces; }
    //! The file the list is kept in; empty while the list is not saved (its file could
    //! not be read).
    QString FilePath() const { return mFilePath; }

    //! Both windows' present views under a name asked for; false when none was given
    //! or an existing place was not to be replaced.
    bool AddCurrentView();
    //! Both windows to the place's views, window 1 first; a window without a project
    //! stays as it is.
    void GoTo( int index );
    //! Asks for a new name of the place.
    void Rename( int index );
    //! Removes the place after asking.
    void Remove( int index );

    //! The selected row, -1 for none.
    int SelectedIndex() const;

    // --- handlers ---
    void bbtnPlaceAddClick();
    void bbtnPlaceGoClick();
    void bbtnPlaceRenameClick();
    void bbtnPlaceDeleteClick();

    QListWidget *listViewPlaces = nullptr;
    QPushButton *bbtnPlaceAdd = nullptr;
    QPushButton *bbtnPlaceGo = nullptr;
    QPushButton *bbtnPlaceRename = nullptr;
    QPushButton *bbtnPlaceDelete = nullptr;
    QPushButton *bbtnPlaceClose = nullptr;
    //! Where the list is kept; shortened to fit, whole in its tooltip.
    ElidedLabel *lblPlaceFile = nullptr;

  private:
    //! Reads the list of the project now in window 1.
    void OpenList();
    //! Writes the whole list; a failure is told once until a write succeeds again.
    void Keep();
    void ShowPlaces( int selected );
    void ShowButtons();
    int IndexOf( const QString &name ) const;

    QList<ViewPlace> mPlaces;
    QString mFilePath;
    //! The file the list was read for, also when it could not be read.
    QString mReadPath;
    bool mToldWriteFailure = false;
};

//! Shows the places box of the program, made at the first use.
void ShowViewPlaces();
