#pragma once

#include "check_place_store.h"

#include <QDockWidget>
#include <memory>
#include <optional>

class MapViewer;
class QTimer;
class SharedCheckSync;
struct SharedCheckEntry;
class MapWindow;
class ElidedLabel;
class QPushButton;
class QTableWidget;

//! "チェック箇所一覧": every check-place stamp as a numbered entry, kept in a file
//! beside window 1's project as soon as it is made, and drawn as numbered markers in
//! both windows. A dock of the main window.
//!
//! With a shared list (a PostgreSQL service and a list name in the options), the list
//! is the team's: the database numbers the entries, the entries of others come in as
//! they are made, and the file beside window 1's project keeps a copy of the list with
//! whatever the server has not yet been told, sent as soon as it answers again.
class TfrmCheckPlaces : public QDockWidget
{
    Q_OBJECT
  public:
    explicit TfrmCheckPlaces( QWidget *parent = nullptr );
    ~TfrmCheckPlaces() override;

    //! Follows the projects the window opens; called before it opens its first one.
    void WatchWindow( MapWindow *window );

    //! Keeps the check-place files in folder instead of beside the projects, for runs
    //! that must leave the project folders as they are; empty restores. Takes effect
    //! at the next project opened in window 1.
    static void SetFileFolder( const QString &folder );

    //! Keeps the list in the shared list of that PostgreSQL service from now on; an
    //! empty service or list name keeps it beside window 1's project alone.
    void UseSharedList( const QString &service, const QString &listName );
    bool IsShared() const { return mShared != nullptr; }
    //! Entries made, changed or removed here that the shared list has not yet taken.
    int UnsentCount() const;

    const QList<CheckPlace> &Places() const { return mPlaces; }
    //! The file the list is kept in; empty while window 1 holds no project.
    QString FilePath() const { return mFilePath; }

    //! A new entry for a stamp: point1 in window 1's system, point2 in window 2's.
    void Record( const QgsPointXY &point1, const std::optional<QgsPointXY> &point2 );
    //! Centres window 1 on the entry, window 2 too while the views are linked, and
    //! stamps it in both.
    void GoToPlace( int number );
    void SetNote( int number, const QString &note );
    void Remove( int number );

    //! Draws the entries in the viewer as numbered markers (a working layer hidden from
    //! the legend); a viewer without layers, or a list without entries, gets none.
    void ShowMarkers( MapViewer *viewer );

    //! The entry number of a grid row, 0 for none.
    int NumberAtRow( int row ) const;

    // --- handlers ---
    void gridCheckPlacesDblClick( int row );
    void bbtnCheckNoteClick();
    void bbtnCheckDeleteClick();
    void bbtnCheckCsvClick();

    QTableWidget *gridCheckPlaces = nullptr;
    //! The file, or the shared list and its state; shortened to fit, whole in its tooltip.
    ElidedLabel *lblCheckFile = nullptr;
    QPushButton *bbtnCheckGo = nullptr;
    QPushButton *bbtnCheckNote = nullptr;
    QPushButton *bbtnCheckDelete = nullptr;
    QPushButton *bbtnCheckCsv = nullptr;

  private:
    void ProjectReplaced( int n );
    //! Reads the file of window 1's project for the list in use, and links to the
    //! shared list when there is one.
    void OpenList();
    //! Runs a change of the file; when it fails the list goes on in memory, and the
    //! next change writes the whole list again.
    template <typename Change> void Keep( Change change );
    void ShowPlaces();
    void ShowFileState();
    void ShowMarkersInBoth();
    int SelectedNumber() const;
    int IndexOf( int number ) const;
    void SortPlaces();

    // the shared list
    void SyncShared();
    void SharedRead( const QList<SharedCheckEntry> &entries, const QStringList &sent );
    void SharedFailed( const QString &reason );
    void ShowSharedState();
    CheckPlace PlaceOfEntry( const SharedCheckEntry &entry ) const;
    SharedCheckEntry EntryOfPlace( const CheckPlace &place ) const;

    QList<CheckPlace> mPlaces;
    QString mFilePath;
    QgsCoordinateReferenceSystem mCrs;
    //! The file lacks changes the list holds.
    bool mFileBehind = false;
    QString mProjectPath[2];

    QString mService;
    QString mListName;
    std::unique_ptr<SharedCheckSync> mShared;
    //! Entries removed here that the shared list still holds.
    QList<CheckPlace> mUnsentRemovals;
    bool mSyncBusy = false;
    bool mSyncAgain = false;
    bool mOnline = false;
    //! Why the server is away; empty while it answers.
    QString mOfflineReason;
    //! How many entries waited while the server was away, to tell when they are sent.
    int mWaited = 0;
    //! "… 件を送信しました", said until the next stamp or loss.
    QString mSentNote;
    bool mToldUnreachable = false;
    QTimer *mRetry = nullptr;
    int mRetryMs = 1000;
};
