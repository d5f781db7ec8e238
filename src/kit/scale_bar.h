#pragma once

#include <QPointer>
#include <QWidget>

class MapViewer;

//! A scale bar that follows a viewer's scale: a bar of a round length in metres or
//! kilometres (map units otherwise) with its label.
class ScaleBar : public QWidget
{
    Q_OBJECT
  public:
    explicit ScaleBar( QWidget *parent = nullptr );
    void SetViewer( MapViewer *viewer );

    //! The length shown, in map units, and its label ("200 m"); 0 and empty while the
    //! viewer is empty.
    double BarLength() const;
    QString BarLabel() const;

    //! The round length (1, 2 or 5 times a power of ten) not above maxLength.
    static double RoundLength( double maxLength );

  protected:
    void paintEvent( QPaintEvent *event ) override;

  private:
    QPointer<MapViewer> mViewer;
};
