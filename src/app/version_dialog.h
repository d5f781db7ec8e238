#pragma once

#include <QDialog>

class ElidedLabel;
class QLabel;
class QPushButton;

//! The about dialog: maker, program name and the file version.
class TfrmVersion : public QDialog
{
    Q_OBJECT
  public:
    explicit TfrmVersion( QWidget *owner );
    ~TfrmVersion() override;

    QLabel *lblVersion = nullptr;
    QPushButton *bbtnOpenWebsite = nullptr;
    QPushButton *bbtnClose = nullptr;
    //! The settings file and the folder of the user database and the updater.
    ElidedLabel *lblSettingsPlace = nullptr;
    ElidedLabel *lblSystemPlace = nullptr;

    //! Shows where this run keeps its settings and looks for the login and update files.
    void ShowPlaces( const QString &settingsPath, const QString &systemFolder );

    //! The maker's web page, opened by bbtnOpenWebsite.
    static QString WebsiteAddress();
    //! The maker's name, on the website button and in the main status bar.
    static QString MakerName();
};
