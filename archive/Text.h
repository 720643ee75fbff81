// Text helpers shared by the component: message filling, the split of a
// name into folder and name part, and the ASCII-only case folding of keys.
#pragma once

#include "ZLIBArchive.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zlb {

// Fills the first %s or %d of a message.
std::string FormatMessage(const char* message, std::u16string_view value);
std::string FormatMessage(const char* message, int64_t value);

// Separators of a caller's name: both slashes, and ':' for a drive.
inline bool IsPathDelimiter(char16_t c) { return c == u'\\' || c == u'/' || c == u':'; }

// Everything up to and including the last separator or ':' (empty when there is none).
std::u16string FolderPart(std::u16string_view name);
// Everything after the last separator or ':'.
std::u16string NamePart(std::u16string_view name);
// Removes everything up to and including the first ':'.
std::u16string DropDrive(std::u16string_view folder);
// '/' becomes '\', the separator stored in archives.
std::u16string ToStoredSeparators(std::u16string_view text);
// Folds only A-Z to a-z, after '/' became '\', so keys compare as the archive stores them.
std::u16string FoldKey(std::u16string_view key);

} // namespace zlb
