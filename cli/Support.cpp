#include "Support.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace zlbcli {

std::u16string FromUtf8(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        uint32_t c = 0xFFFD;
        size_t length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
        if (i + length > text.size()) length = 1;
        if (length == 1) {
            c = b < 0x80 ? b : 0xFFFD;
        } else {
            c = b & (0x7F >> length);
            for (size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        i += length;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string ToUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string DisplayName(const zlb::TZLBFileRec& item) {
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
    return name.size() <= 255 && zlb::FromAnsi(stored) == name;
}

int64_t TStdoutStream::Read(void*, int64_t) { throw zlb::Exception("Standard output cannot be read"); }

void TStdoutStream::Write(const void* buffer, int64_t count) {
    if (std::fwrite(buffer, 1, static_cast<size_t>(count), stdout) != static_cast<size_t>(count))
        throw zlb::Exception("Cannot write to standard output");
    fWritten += count;
}

int64_t TStdoutStream::Seek(int64_t offset, zlb::TSeekOrigin origin) {
    if (offset == 0 && origin == zlb::TSeekOrigin::soCurrent) return fWritten;
    throw zlb::Exception("Standard output cannot be positioned");
}

void TStdoutStream::Flush() {
    if (std::fflush(stdout) != 0) throw zlb::Exception("Cannot write to standard output");
}

int64_t TCrcSink::Read(void*, int64_t) { return 0; }

void TCrcSink::Write(const void* buffer, int64_t count) {
    fCrc = static_cast<uint32_t>(crc32_z(fCrc, static_cast<const Bytef*>(buffer), static_cast<size_t>(count)));
    fCount += count;
}

int64_t TCrcSink::Seek(int64_t offset, zlb::TSeekOrigin origin) {
    if (offset == 0 && origin == zlb::TSeekOrigin::soCurrent) return fCount;
    throw zlb::Exception("A checksum cannot be positioned");
}

TProgressBar::TProgressBar(bool quiet) : fEnabled(!quiet && ::isatty(STDERR_FILENO) == 1) {}

TProgressBar::~TProgressBar() {
    if (fShown) std::fputs("\r\033[K", stderr);
}

void TProgressBar::Attach(zlb::TZLBArchive& archive) {
    if (!fEnabled) return;
    archive.SetOnProgress([this](const std::u16string& text, int32_t percent) { Show(text, percent); });
}

void TProgressBar::Show(const std::u16string& text, int32_t percent) {
    percent = std::max(0, std::min(percent, 100));
    std::string label = ToUtf8(text);
    if (label.size() > 40) label = "..." + label.substr(label.size() - 37);
    const int filled = percent * 30 / 100;
    std::fprintf(stderr, "\r\033[K[%s%s] %3d%% %s", std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(30 - filled), ' ').c_str(), percent, label.c_str());
    std::fflush(stderr);
    fShown = true;
}

TFileIdentity IdentityOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return {true, static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino),
            static_cast<long long>(info.st_size),
            static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
}

} // namespace zlbcli
