/*
 * Implements the shared helpers. Typed UTF-8 names are converted to and from the archive's
 * backslash-separated code-page names. Stdout is wrapped as a write-only stream that knows only
 * its own position. Progress is drawn on stderr only when stderr is a terminal.
 */
#include "Support.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif
#include <zlib.h>

namespace zlbcli {

namespace {

bool ErrorsGoToTerminal() {
#ifdef _WIN32
    return ::_isatty(2) != 0;
#else
    return ::isatty(STDERR_FILENO) == 1;
#endif
}

} // namespace

std::string DisplayName(const zlb::TZLBFileRec& item) {
    // The stored path and name are joined, decoded from the code page, turned into UTF-8, and then
    // every '\' becomes '/'.
    std::string name = ToUtf8(zlb::FromAnsi(item.path) + zlb::FromAnsi(item.name));
    for (auto& c : name)
        if (c == '\\') c = '/';
    return name;
}

std::u16string KeyFromArgument(const std::string& name) {
    std::u16string key = FromUtf8(name);
    for (auto& c : key)
        if (c == u'/') c = u'\\';
    return key;
}

bool Representable(const std::u16string& name) {
    zlb::TShortString stored{};
    zlb::ToAnsi(name, stored);
    // A character the code page lacks changes on the round trip, so the name no longer compares
    // equal. Names over 255 characters are refused.
    return name.size() <= 255 && zlb::FromAnsi(stored) == name;
}

int64_t TStdoutStream::Read(void*, int64_t) { throw zlb::Exception("Standard output cannot be read"); }

void TStdoutStream::Write(const void* buffer, int64_t count) {
    if (std::fwrite(buffer, 1, static_cast<size_t>(count), stdout) != static_cast<size_t>(count))
        throw zlb::Exception("Cannot write to standard output");
    fWritten += count;
}

int64_t TStdoutStream::Seek(int64_t offset, zlb::TSeekOrigin origin) {
    // Only the query "offset 0 from current" is answered, with the byte count written so far; any
    // other seek throws.
    if (offset == 0 && origin == zlb::TSeekOrigin::soCurrent) return fWritten;
    throw zlb::Exception("Standard output cannot be positioned");
}

void TStdoutStream::Flush() {
    if (std::fflush(stdout) != 0) throw zlb::Exception("Cannot write to standard output");
}

TProgressBar::TProgressBar(bool quiet) : fEnabled(!quiet && ErrorsGoToTerminal()) {}

TProgressBar::~TProgressBar() {
    // The carriage return and erase-line escape clear the drawn bar, so later output starts on a
    // clean line.
    if (fShown) std::fputs("\r\033[K", stderr);
}

void TProgressBar::Attach(zlb::TZLBArchive& archive) {
    if (!fEnabled) return;
    archive.SetOnProgress([this](const std::u16string& text, int32_t percent) { Show(text, percent); });
}

void TProgressBar::Show(const std::u16string& text, int32_t percent) {
    percent = std::max(0, std::min(percent, 100));
    std::string label = ToUtf8(text);
    // A long label keeps only its last 37 bytes, after "...", so the line stays within 40 bytes.
    if (label.size() > 40) label = "..." + label.substr(label.size() - 37);
    // The bar is 30 cells wide: 50% gives 15 '#' and 15 spaces.
    const int filled = percent * 30 / 100;
    std::fprintf(stderr, "\r\033[K[%s%s] %3d%% %s", std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(30 - filled), ' ').c_str(), percent, label.c_str());
    std::fflush(stderr);
    fShown = true;
}

TFileIdentity IdentityOf(const std::string& path) { return zlb::FileIdentity(FromUtf8(path)); }

} // namespace zlbcli
