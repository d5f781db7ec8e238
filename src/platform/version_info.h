#pragma once

#include <QString>

//! One text field of a program file's version block (index into VersionFieldNames();
//! only the low 8 bits count). Empty text when the file has no block or lacks the
//! field; raises AppError "情報の取得に失敗しました" when the block has no translation table.
QString GetFileVersionField( const QString &filePath, int index );

//! The same for the running program's own executable.
QString GetOwnVersionField( int index );
