// What the tool needs from the console it runs in, the same on every system: arguments in
// UTF-8, and standard output that passes bytes through untouched.
#pragma once

#include <string>
#include <vector>

namespace zlbcli {

// The command-line arguments as UTF-8 (on Windows read from the wide command line, since
// `argv` there holds only the ANSI code page).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Sets standard output and error to binary (an extracted entry written with `cat` keeps its
// bytes) and the console to UTF-8 on Windows; nothing to do elsewhere.
void PrepareConsole();

} // namespace zlbcli
