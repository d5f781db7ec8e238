#pragma once

#include <QByteArray>

//! True when stored has the form of a crypt(3) hash that PasswordMatches verifies by
//! hashing: yescrypt "$y$", bcrypt "$2b$" ("$2a$", "$2y$"), sha512-crypt "$6$".
bool IsPasswordHash( const QByteArray &stored );

//! True when the typed password matches the stored value: a hash (IsPasswordHash) is
//! verified with crypt_r, any other value is compared byte for byte as plain text.
//! Both comparisons take the same time wherever the values differ.
bool PasswordMatches( const QByteArray &stored, const QByteArray &typed );

//! A new yescrypt hash of password with a fresh random salt, as crypt(3) writes it.
//! Raises AppError when the system cannot make one.
QByteArray HashPassword( const QByteArray &password );
