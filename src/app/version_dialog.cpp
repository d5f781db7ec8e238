/*
 * Builds a modeless about dialog and wires its two buttons. The constructor creates the widgets
 * with the dialog as parent, so Qt deletes them with it, and enters the dialog in Forms(), where
 * it stays until the destructor clears the entry. ShowPlaces is called on the finished dialog to
 * fill the two path labels and widen the window to suit.
 */
#include "version_dialog.h"

#include "widgets/elided_label.h"
#include "widgets/error_report.h"
#include "widgets/forms.h"

#include <QDesktopServices>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

QString TfrmVersion::WebsiteAddress()
{
  return QStringLiteral( ORVANTA_WEBSITE );
}

QString TfrmVersion::MakerName()
{
  return QStringLiteral( ORVANTA_COMPANY );
}

// The window flags ask for a title bar without the system close button, so bbtnClose is the
// visible way out.
TfrmVersion::TfrmVersion( QWidget *owner )
  : QDialog( owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint )
{
  Forms().version = this;
  setObjectName( "frmVersion" );
  setWindowTitle( "情報" );
  setModal( false );
  auto *layout = new QGridLayout( this );
  auto *maker = new QLabel( "製造元", this );
  maker->setObjectName( "Label1" );
  lblVersion = new QLabel( "Ver.xx.xx.xx", this );
  lblVersion->setObjectName( "lblVersion" );
  QFont versionFont = font();
  versionFont.setPixelSize( 13 );
  lblVersion->setFont( versionFont );
  lblVersion->setStyleSheet( "color: red;" );
  auto *name = new QLabel( "GIS Orvanta Synchronize", this );
  name->setObjectName( "Label4" );
  QFont nameFont = font();
  nameFont.setPixelSize( 24 );
  nameFont.setBold( true );
  name->setFont( nameFont );
  bbtnOpenWebsite = new QPushButton( MakerName(), this );
  bbtnOpenWebsite->setObjectName( "bbtnOpenWebsite" );
  // Enter opens the website unless the focus is on the close button, because push buttons in a
  // dialog are auto-default.
  bbtnOpenWebsite->setDefault( true );
  bbtnOpenWebsite->setFont( versionFont );
  bbtnOpenWebsite->setStyleSheet( "color: blue;" );
  bbtnClose = new QPushButton( "閉じる", this );
  bbtnClose->setObjectName( "bbtnClose" );
  // paths to copy into a file manager or a support mail: a long one is shortened in
  // the middle on screen and copied whole
  lblSettingsPlace = new ElidedLabel( this );
  lblSettingsPlace->setObjectName( "lblSettingsPlace" );
  lblSystemPlace = new ElidedLabel( this );
  lblSystemPlace->setObjectName( "lblSystemPlace" );
  layout->addWidget( name, 0, 0, 1, 2 );
  layout->addWidget( lblVersion, 1, 0, 1, 2 );
  layout->addWidget( maker, 2, 0 );
  layout->addWidget( bbtnOpenWebsite, 2, 1 );
  layout->addWidget( lblSettingsPlace, 3, 0, 1, 2 );
  layout->addWidget( lblSystemPlace, 4, 0, 1, 2 );
  layout->addWidget( bbtnClose, 5, 1 );
  resize( 339, 125 );

  connect( bbtnClose, &QPushButton::clicked, this, &QDialog::close );
  // WebsiteAddress is static, so the lambda captures nothing and does not depend on the dialog.
  connect( bbtnOpenWebsite, &QPushButton::clicked, this,
           Guard( [] { QDesktopServices::openUrl( QUrl( WebsiteAddress() ) ); } ) );
}

void TfrmVersion::ShowPlaces( const QString &settingsPath, const QString &systemFolder )
{
  lblSettingsPlace->SetWholeText( QStringLiteral( "設定ファイル：" ) + QDir::toNativeSeparators( settingsPath ) );
  lblSystemPlace->SetWholeText( QStringLiteral( "ユーザー・更新ファイルのフォルダ：" ) + QDir::toNativeSeparators( systemFolder ) );
  // as wide as the paths want, up to the labels' own limit
  resize( sizeHint().expandedTo( size() ) );
}

TfrmVersion::~TfrmVersion()
{
  // Clears the entry if it still points here; a newer dialog that has taken the place stays
  // registered.
  if ( Forms().version == this )
    Forms().version = nullptr;
}
