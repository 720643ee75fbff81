// Shared pieces of the command-line tool: names between UTF-8 and the component's
// strings, the streams the tool extracts into, progress on a terminal, and failures.
#pragma once

#include "ZLIBArchive.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace zlbcli {

// A failure the tool reports in one line and ends with exit status 1.
class Failure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

using zlb::FromUtf8;
using zlb::ToUtf8;
// An entry's path and name for people: UTF-8, with '/' between folders.
std::string DisplayName(const zlb::TZLBFileRec& item);
// A name typed by a person, as the archive stores keys ('/' becomes '\').
std::u16string KeyFromArgument(const std::string& name);
// Whether the archive's code page holds every character of the name.
bool Representable(const std::u16string& name);

// Writes every byte to standard output; cannot be read back or moved.
class TStdoutStream : public zlb::TStream {
  public:
    int64_t Read(void*, int64_t) override;
    void Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, zlb::TSeekOrigin origin) override;
    void Flush() override;

  private:
    int64_t fWritten = 0;
};

// A one-line progress bar on standard error, shown only on a terminal and unless quiet.
class TProgressBar {
  public:
    explicit TProgressBar(bool quiet);
    ~TProgressBar();
    void Attach(zlb::TZLBArchive& archive);

  private:
    void Show(const std::u16string& text, int32_t percent);
    bool fEnabled;
    bool fShown = false;
};

// The identity of the archive file on disk, to tell whether a rewrite replaced it.
using zlb::TFileIdentity;
TFileIdentity IdentityOf(const std::string& path);

} // namespace zlbcli
