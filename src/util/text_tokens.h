#pragma once

#include <QString>

//! Trims characters with a code of 32 or less at both ends, then reduces each run of
//! spaces (code 32 only) inside the text to one space. Tabs inside stay.
QString CollapseSpaces( const QString &text );

//! The n-th token (counted from 1) of text split at separator; empty for n <= 0 or past
//! the end. Tokens are not trimmed; a space separator collapses runs of spaces first.
QString GetToken( QChar separator, const QString &text, int n );

//! How many characters of text equal character (the first character of it).
int CountChar( const QString &text, const QString &character );
