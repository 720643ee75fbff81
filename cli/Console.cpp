/*
 * Gives the tool UTF-8 arguments and byte-exact, UTF-8 console output. On Windows it reads the
 * wide command line and sets the stream modes and the console code page. Elsewhere argv is taken
 * as it is.
 */
#include "Console.h"

#ifdef _WIN32
#include "ZLIBArchive.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// after windows.h, whose types it uses
#include <shellapi.h>
#endif

namespace zlbcli {

#ifdef _WIN32

std::vector<std::string> Utf8Arguments(int, char**) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    // If the command line cannot be split, an empty list is returned.
    if (wide == nullptr) return arguments;
    for (int i = 0; i < count; ++i) {
        const std::wstring argument = wide[i];
        arguments.push_back(zlb::ToUtf8(std::u16string(argument.begin(), argument.end())));
    }
    ::LocalFree(wide);
    return arguments;
}

void PrepareConsole() {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    ::SetConsoleOutputCP(CP_UTF8);
}

#else

std::vector<std::string> Utf8Arguments(int argc, char** argv) { return {argv, argv + argc}; }

void PrepareConsole() {}

#endif

} // namespace zlbcli
