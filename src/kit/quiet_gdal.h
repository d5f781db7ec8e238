#pragma once

// GDAL's complaints go into the message a person sees, not to standard error: while one
// of these lives, GDAL reports to a quiet handler and CPLGetLastErrorMsg() holds the
// last complaint.

#include <cpl_error.h>

class QuietGdal
{
  public:
    QuietGdal()
    {
      CPLPushErrorHandler( CPLQuietErrorHandler );
      CPLErrorReset();
    }
    ~QuietGdal() { CPLPopErrorHandler(); }
    QuietGdal( const QuietGdal & ) = delete;
    QuietGdal &operator=( const QuietGdal & ) = delete;
};
