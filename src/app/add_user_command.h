#pragma once

//! "--add-user DB NAME DISPLAYNAME": gives the user a yescrypt hash of a password read
//! from the terminal without echo (twice), or from the first line of standard input
//! when that is no terminal. Returns the process exit code: 0 done, 1 failed, 2 wrong
//! arguments. argc, argv: the arguments after "--add-user".
int RunAddUserCommand( int argc, char **argv );
