#pragma once

#include <QDialog>

//! The element search dialog ("要素検索"): created once at start-up, hidden until a
//! map window's search button opens it. Its search controls arrive with the search.
class TfrmSearchElement : public QDialog
{
    Q_OBJECT
  public:
    explicit TfrmSearchElement( QWidget *owner );
    ~TfrmSearchElement() override;
};
