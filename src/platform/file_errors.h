#pragma once

#include <QString>

class QFileDevice;

//! Why file (at path, opened for writing or for reading) could not be read or written, in Japanese, for a message box: Qt's own
//! reasons come from the C library in English. Looks at the file and its folder to
//! tell a missing folder and a refused write from a full disk.
QString FileFailureReason( const QFileDevice &file, const QString &path, bool writing );
