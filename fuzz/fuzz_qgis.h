#pragma once

// One QGIS application for a fuzz target, started once before the first input.

#include "fuzz_support.h"

#include <qgsapplication.h>

inline void StartQgis( const char *program )
{
  qputenv( "QT_QPA_PLATFORM", "offscreen" );
  QuietQtMessages();
  // Qt takes its own options out of the arguments it gets: not libFuzzer's
  static int argc = 1;
  static char *argv[] = { const_cast<char *>( program ), nullptr };
  // never destroyed: the process ends with libFuzzer's exit, not with Qt's event loop
  static QgsApplication *app = new QgsApplication( argc, argv, true );
  Q_UNUSED( app )
  QgsApplication::setPrefixPath( QStringLiteral( "/usr" ), true );
  QgsApplication::initQgis();
}
