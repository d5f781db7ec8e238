#pragma once

#include <QString>

//! The caption of map window n: in project-file mode the file name of projectPath
//! without folder and last extension, otherwise customText; "GISウィンドウn" when that
//! is empty.
QString WindowTitle( int n, bool projectFileMode, const QString &projectPath, const QString &customText );

//! Sets both map windows' captions from the title options and shows the custom-title
//! edit of each window whose project-file mode is off. Map windows not yet created are
//! skipped.
void ApplyWindowTitles();
