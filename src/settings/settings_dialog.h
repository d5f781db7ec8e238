#pragma once

#include <QColor>
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QSlider;
class RadioGroup;

struct RgbColor
{
    int red = 0;
    int green = 0;
    int blue = 0;
};

//! Three whole numbers from a colour text "r:g:b" (tokens 1 to 3 at ":"). Raises
//! AppError when a token is not a whole number; no range check.
RgbColor ParseRgbText( const QString &text );

//! How a map window's caption is chosen.
struct TitleOption
{
    //! The project file's name; otherwise customText.
    bool projectFileMode = true;
    QString customText;
};

//! The scope marker options as typed; each is converted where it is used.
struct ScopeOptions
{
    QString transparency;
    QString size;
    QString color;
    //! 0 circle, otherwise box.
    int shapeIndex = 0;
};

//! The comparison tools of the two maps.
struct CompareOptions
{
    //! The other window follows the active one's view.
    bool linkExtent = true;
    //! A cross-hair in the other window at the ground under the mouse.
    bool linkedCursor = true;
    //! The active window's view drawn as a box in the other window.
    bool extentBox = true;
    //! "比較" shows the other project inside a circle round the mouse, not left of a divider.
    bool lens = false;
    //! Pixels.
    int lensRadius = 120;
};

//! Where the check-place list lives when a team shares it; empty names keep it beside
//! window 1's project.
struct SharedListOptions
{
    //! The PostgreSQL service (server, database and user come from the service file).
    QString service;
    QString listName;
};

//! The options dialog: its controls hold the general options while the program runs.
//! Modeless, no OK or Cancel: an option applies as it is confirmed (Enter or leaving
//! its edit, a click); loads the settings file when created and saves it when the
//! program ends.
class TfrmSettings : public QDialog
{
    Q_OBJECT
  public:
    //! settingsPath: the settings file; creation loads it and applies the window titles.
    TfrmSettings( const QString &settingsPath, QWidget *parent = nullptr );
    ~TfrmSettings() override;

    //! Saves the general keys; called once at program end.
    void FormDestroy();

    //! Runs the colour dialog; the colour text of the choice, or empty when cancelled.
    //! The dialog stays on top of other windows from the first use on.
    QString PickScopeColor();

    // --- the options as plain values, read at the moment of use ---
    TitleOption WindowTitleOption( int n ) const;
    ScopeOptions Scope() const;
    //! The wheel's zoom factor text: editRateZoomin or editRateZoomout.
    QString WheelFactorText( bool zoomIn ) const;
    //! The drawing delay text of window n (milliseconds).
    QString DelayText( int n ) const;
    void SetDelayText( int n, const QString &text );
    CompareOptions Compare() const;
    SharedListOptions SharedList() const;
    //! Icon-only toolbar buttons in the map windows.
    bool CompactButtons() const;

    //! Shows each window's custom-title edit when its project-file mode is off.
    void UpdateTitleEdits();

    //! A holder by its object name, for the forms that read the options.
    template<typename T> T *Control( const char *name ) const { return findChild<T *>( QString::fromLatin1( name ) ); }
    QString Text( const char *editName ) const;
    bool Checked( const char *checkName ) const;
    int ItemIndex( const char *name ) const;

  signals:
    //! A title radio button was turned on or a custom title confirmed: the map windows'
    //! captions are due.
    void TitleOptionsChanged();
    //! One of the comparison options changed (also while the file is loaded).
    void CompareOptionsChanged();
    //! The shared check-place list's service or name was confirmed changed.
    void CheckListOptionsChanged();
    //! A scope marker option was confirmed (an edit left or Enter, a choice made).
    void ScopeOptionsChanged();
    //! Window n's drawing delay was confirmed.
    void DelayChanged( int n );

  private:
    void FormCreate();
    void TrackBarScopeChange( int position );
    void bbtnSetScopeColorClick();
    void SelectReadFolder( int n );
    void BuildLayout();
    void BindTitlePair( QRadioButton *fileButton, QRadioButton *customButton );

    QString mSettingsPath;
    QColor mLastPickedColor = Qt::black;
};
