#pragma once

#include <QList>
#include <QStatusBar>

class QLabel;

//! A status bar of fixed-width text panels; the last panel takes the rest of the width
//! when its width is 0.
class StatusPanels : public QStatusBar
{
    Q_OBJECT
  public:
    struct Panel
    {
        int width;
        Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    };

    StatusPanels( const QList<Panel> &panels, QWidget *parent = nullptr );

    int PanelCount() const { return mLabels.size(); }
    QString PanelText( int index ) const;
    void SetPanelText( int index, const QString &text );
    int PanelWidth( int index ) const;

  signals:
    void doubleClicked();

  protected:
    void mouseDoubleClickEvent( QMouseEvent *event ) override;

  private:
    QList<QLabel *> mLabels;
};
