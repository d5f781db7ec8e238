#pragma once

#include <QString>

//! The query text of a basic search: the field, one of the eight conditions (0 "=",
//! 1 ">", 2 ">=", 3 "<", 4 "<=", 5 contains, 6 does not contain, 7 starts with) and
//! the keyword. Text fields take =, contains, does not contain and starts with; other
//! fields =, >, >=, < and <=. Empty for a combination that is not allowed and for any
//! other condition index.
//!
//! The keyword stays a keyword: in a text literal its quotes are doubled ("%" and "_"
//! keep their pattern meaning), and against a non-text field anything but a plain
//! number becomes a quoted literal, so no keyword can change what the query does.
QString BuildSearchQuery( bool isTextField, const QString &field, int condition, const QString &keyword );

//! A decimal number as a query may hold it unquoted: sign, digits, one point, exponent.
bool IsPlainNumber( const QString &text );
