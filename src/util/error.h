#pragma once

#include <QString>
#include <stdexcept>

//! An error raised with a user-facing message; the application's error report shows
//! message() as it stands.
class AppError : public std::runtime_error
{
  public:
    explicit AppError( const QString &message )
      : std::runtime_error( message.toStdString() )
      , mMessage( message )
    {}

    QString message() const { return mMessage; }

  private:
    QString mMessage;
};
