#pragma once

#include <exception>
#include <stdexcept>
#include <utility>

//! The application-wide error report: a message box with the error's message. The
//! program goes on.
void ReportError( const std::exception &error );

//! Runs a handler body; an error it raises is reported instead of ending the program.
template<typename Body> void Guarded( Body &&body ) noexcept
{
  try
  {
    std::forward<Body>( body )();
  }
  catch ( const std::exception &error )
  {
    ReportError( error );
  }
  catch ( ... )
  {
    ReportError( std::runtime_error( "unknown error" ) );
  }
}

//! A slot for connect() that runs handler under Guarded.
template<typename Handler> auto Guard( Handler handler )
{
  // the return type lets Qt find how many signal arguments the handler takes
  return [handler]( auto &&...args ) -> decltype( std::declval<const Handler &>()( args... ), void() ) { Guarded( [&] { handler( args... ); } ); };
}
