// What the tool needs of the platform's console and command line, one body per target: text is
// UTF-8 inside the tool on both, so paths with any characters print on a UTF-8 terminal and
// reach the wide file calls whole.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The program's arguments in UTF-8 (Windows: from the wide command line, not the ANSI argv).
std::vector<std::string> CommandLineUtf8(int argc, char** argv);
// Standard output and error take UTF-8 (Windows: the console's output code page).
void UseUtf8Console();
// Whether standard error, where the progress goes, is a terminal; and its width in columns
// (80 when it cannot be told).
bool StandardErrorIsTerminal();
int StandardErrorColumns();
// Creates (or truncates) a text file for writing, its path in UTF-8, lines ending in \n on every
// target (programs read it); NULL with errno set.
FILE* OpenTextFile(const std::string& strPath);
// The platform's description of a result (lower case, no final stop), or "" when it has none.
std::string SystemMessage(long hr);
