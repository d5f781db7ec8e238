#pragma once

#include <QString>

//! Brings forward the top-level window titled windowCaption when there is one;
//! otherwise starts programPath with the one argument, detached and without a shell.
//! Raises AppError "プロセスの生成に失敗しました" when the program cannot be started.
void StartProgram( const QString &programPath, const QString &argument, const QString &windowCaption );
