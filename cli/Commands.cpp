/*
 * Implements each subcommand of the tool over the archive component: it opens or creates a
 * TZLBArchive, sets its options and callbacks, runs one operation and then checks the result
 * itself. The commands that rewrite the archive (add, create, update, delete, rename) take the
 * file's identity before the operation and compare it afterwards through ExpectReplaced. They also
 * check the entry count or the new name. A problem that ends a command is thrown as Failure. A
 * problem with single entries is printed as a warning on stderr and makes the command return 1.
 */
#include "Commands.h"

#include "Support.h"

#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace zlbcli {

namespace {

void Warn(const std::string& text) { std::fprintf(stderr, "zlb: warning: %s\n", text.c_str()); }

// A false result from OpenArchive becomes a Failure; main prints it after the archive name.
void Open(zlb::TZLBArchive& archive, const std::string& name) {
    if (!archive.OpenArchive(FromUtf8(name))) throw Failure("no archive named");
}

// Any level other than the three named here, fcNone included, reads "none".
const char* LevelName(uint8_t level) {
    switch (level) {
    case zlb::fcFastest: return "fastest";
    case zlb::fcDefault: return "default";
    case zlb::fcMaximum: return "maximum";
    default: return "none";
    }
}

// Compressed entries show their level, as in "deflate:maximum"; every other status reads "stored".
std::string Method(const zlb::TZLBFileRec& item) {
    return item.Status == zlb::fsCompressed ? std::string("deflate:") + LevelName(item.CompressionLevel) : "stored";
}

// Percentage saved: size 200 and packed 50 give 100 * (1 - 0.25) = 75.0. Packed above size goes
// negative (100 and 120 give -20.0), and an empty entry gives 0 instead of dividing by zero.
double Ratio(long long size, long long packed) {
    return size > 0 ? 100.0 * (1.0 - double(packed) / double(size)) : 0.0;
}

// Builds a quoted JSON string literal. Bytes from 0x80 up are copied unchanged, so UTF-8 names
// pass through whole.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

zlb::TFileCompressionLevel ParseLevel(const std::string& level) {
    static const std::map<std::string, zlb::TFileCompressionLevel> levels = {
        {"none", zlb::fcNone}, {"fastest", zlb::fcFastest}, {"default", zlb::fcDefault}, {"maximum", zlb::fcMaximum}};
    // at() throws std::out_of_range for any other text; main limits --level to these four names.
    return levels.at(level);
}

// The files that AddFiles will take from the list: listed files as they are, and with
// recursion every file below a listed folder (linked folders are not entered).
std::vector<std::string> FilesOf(const std::vector<std::string>& paths, bool recurse) {
    std::vector<std::string> files;
    for (const auto& path : paths) {
        std::error_code error;
        // A path that is missing or cannot be examined counts as a file here, so it raises the
        // expected entry count in AddCommand.
        if (!fs::is_directory(path, error)) {
            files.push_back(path);
            continue;
        }
        // Without recursion a listed folder adds no files at all.
        if (!recurse) continue;
        // Unreadable subfolders are passed over; any other error ends the walk of this folder.
        for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            // is_directory follows links, so a link to a folder is neither entered nor listed as a
            // file.
            if (!it->is_directory(error)) files.push_back(it->path().string());
        }
    }
    return files;
}

// Refuses names that the archive's code page cannot hold, before anything is changed.
void CheckStorable(const std::vector<std::string>& files, bool savePaths) {
    for (const auto& file : files) {
        const std::u16string name = FromUtf8(file);
        // Without saved paths only the part after the last '/', '\' or ':' is stored, so
        // "photos/a.jpg" is checked as "a.jpg".
        const auto split = name.find_last_of(u"/\\:");
        const std::u16string stored = savePaths || split == std::u16string::npos ? name : name.substr(split + 1);
        if (!Representable(stored))
            throw Failure(file + ": the name cannot be stored in the archive's code page (Windows-1252)");
    }
}

std::vector<std::u16string> Keys(const std::vector<std::string>& names) {
    std::vector<std::u16string> keys;
    for (const auto& name : names)
        keys.push_back(KeyFromArgument(name));
    return keys;
}

// The rewrite operations absorb their failures: whether the file was replaced tells.
void ExpectReplaced(const TFileIdentity& before, const std::string& archive) {
    const TFileIdentity after = IdentityOf(archive);
    // The caller must take the identity before the component runs, or an unchanged file cannot be
    // told apart from a rewritten one.
    if (!after.exists || after == before)
        throw Failure("the archive could not be rewritten; it is unchanged (is it read-only or in use?)");
}

} // namespace

// Prints either a table or one JSON document: a header or prefix, one row per entry, then totals
// summed in long long.
int ListCommand(const TCommonOptions& options, bool json) {
    zlb::TZLBArchive archive;
    Open(archive, options.archive);
    long long totalSize = 0, totalPacked = 0;
    const int32_t count = archive.FileCount();
    if (json) {
        std::printf("{\"archive\":%s,\"entries\":[", JsonString(options.archive).c_str());
    } else {
        std::printf("%6s %12s %12s %7s %-16s %-8s  %s\n", "Index", "Size", "Packed", "Saved", "Method", "CRC-32",
                    "Name");
    }
    for (int32_t i = 0; i < count; ++i) {
        const zlb::TZLBFileRec item = archive.Files(i);
        totalSize += item.osize;
        totalPacked += item.csize;
        // The cast makes %08x print the checksum as eight unsigned hex digits.
        const auto crc = static_cast<uint32_t>(item.CRC);
        if (json) {
            // A comma goes before every entry but the first, which keeps the array valid JSON.
            std::printf("%s{\"index\":%d,\"name\":%s,\"size\":%d,\"packed\":%d,\"saved\":%.1f,\"method\":\"%s\","
                        "\"level\":\"%s\",\"crc32\":\"%08x\"}",
                        i > 0 ? "," : "", i, JsonString(DisplayName(item)).c_str(), item.osize, item.csize,
                        Ratio(item.osize, item.csize), item.Status == zlb::fsCompressed ? "deflate" : "stored",
                        LevelName(item.CompressionLevel), crc);
        } else {
            std::printf("%6d %12d %12d %6.1f%% %-16s %08x  %s\n", i, item.osize, item.csize,
                        Ratio(item.osize, item.csize), Method(item).c_str(), crc, DisplayName(item).c_str());
        }
    }
    if (json) {
        std::printf("],\"total\":{\"entries\":%d,\"size\":%lld,\"packed\":%lld,\"saved\":%.1f}}\n", count, totalSize,
                    totalPacked, Ratio(totalSize, totalPacked));
    } else {
        // The total row leaves the index column blank and uses "entry" only for a count of exactly
        // one.
        std::printf("%6s %12lld %12lld %6.1f%% %d %s\n", "", totalSize, totalPacked, Ratio(totalSize, totalPacked),
                    count, count == 1 ? "entry" : "entries");
    }
    return 0;
}

int ExtractCommand(const TExtractOptions& options) {
    zlb::TZLBArchive archive;
    TProgressBar progress(options.quiet);
    // The progress callback is attached before any operation, so every operation that follows can
    // report progress.
    progress.Attach(archive);
    Open(archive, options.archive);
    archive.SetExtractWithPath(options.paths);
    archive.SetCheckCRC(options.check);
    int kept = 0;
    // Asked for each existing file: it is replaced only with --overwrite. With neither flag it is
    // kept, warned about and counted, and a nonzero count makes the command return 1. With
    // --skip-existing it is kept silently.
    archive.SetOnReplaceFile([&](const std::u16string& file, bool& replace) {
        replace = options.overwrite;
        if (!options.overwrite && !options.skipExisting) {
            Warn(ToUtf8(file) + ": exists; not replaced (use --overwrite or --skip-existing)");
            ++kept;
        }
    });
    const std::u16string folder = FromUtf8(options.folder);
    // With no names, every entry is extracted. Otherwise each name is looked up as a key, with '/'
    // turned into '\'.
    if (options.names.empty()) {
        archive.ExtractAll(folder);
    } else {
        for (const auto& name : options.names)
            archive.ExtractFileByName(folder, KeyFromArgument(name));
    }
    return kept > 0 ? 1 : 0;
}

int CatCommand(const TCommonOptions& options, const std::string& name) {
    zlb::TZLBArchive archive;
    Open(archive, options.archive);
    TStdoutStream out;
    archive.ExtractStreamByName(out, KeyFromArgument(name));
    // The flush makes a failed write to stdout throw here and end with status 1, not vanish at
    // exit.
    out.Flush();
    return 0;
}

int TestCommand(const TCommonOptions& options) {
    zlb::TZLBArchive archive;
    TProgressBar progress(options.quiet);
    progress.Attach(archive);
    Open(archive, options.archive);
    const int32_t count = archive.FileCount();
    // The callback runs once per damaged entry with its index and the problem. The return value is
    // the number of damaged entries.
    const int32_t damaged = archive.TestEntries([&](int32_t index, const std::string& problem) {
        std::fprintf(stderr, "zlb: %s: %s: %s\n", options.archive.c_str(), DisplayName(archive.Files(index)).c_str(),
                     problem.c_str());
    });
    std::printf("%s: %d %s tested, %d damaged\n", options.archive.c_str(), count, count == 1 ? "entry" : "entries",
                damaged);
    return damaged > 0 ? 1 : 0;
}

int AddCommand(const TAddOptions& options, bool create) {
    // The files are gathered and their names checked before the archive is created or opened, so a
    // name that cannot be stored leaves the disk untouched.
    const auto files = FilesOf(options.paths, options.recurse);
    CheckStorable(files, options.savePaths);
    zlb::TZLBArchive archive;
    TProgressBar progress(options.quiet);
    progress.Attach(archive);
    archive.SetCompressionLevel(ParseLevel(options.level));
    archive.SetSavePaths(options.savePaths);
    archive.SetRecursePaths(options.recurse);
    if (create)
        archive.CreateArchive(FromUtf8(options.archive));
    else
        Open(archive, options.archive);
    int skipped = 0;
    // Every logged error is printed. Those starting "Unable to open file" (rfind at position 0 is
    // a prefix test) count as skipped files.
    archive.SetOnErrorLogged([&](const std::u16string& message) {
        const std::string text = ToUtf8(message);
        Warn(text);
        if (text.rfind("Unable to open file", 0) == 0) ++skipped;
    });
    const int32_t before = archive.FileCount();
    const TFileIdentity identity = IdentityOf(options.archive);
    std::vector<std::u16string> list;
    // The original paths are passed, not the expanded list, because the component walks folders
    // itself under SetRecursePaths.
    for (const auto& path : options.paths)
        list.push_back(FromUtf8(path));
    archive.AddFiles(list);
    ExpectReplaced(identity, options.archive);
    // For example 3 entries, 5 files and 1 unreadable file give 3 + 5 - 1 = 7.
    const int64_t expected = before + static_cast<int64_t>(files.size()) - skipped;
    // An empty ArchiveName means the archive is no longer open, so the message reports 0 entries.
    if (archive.ArchiveName().empty() || archive.FileCount() != expected)
        throw Failure("the archive was not written as asked; it holds " +
                      std::to_string(archive.ArchiveName().empty() ? 0 : archive.FileCount()) + " entries");
    return skipped > 0 ? 1 : 0;
}

// No compression level is set here, and main gives update no --level option.
int UpdateCommand(const TAddOptions& options) {
    zlb::TZLBArchive archive;
    TProgressBar progress(options.quiet);
    progress.Attach(archive);
    archive.SetSavePaths(options.savePaths);
    archive.SetRecursePaths(options.recurse);
    Open(archive, options.archive);
    const TFileIdentity identity = IdentityOf(options.archive);
    std::vector<std::u16string> list;
    for (const auto& path : options.paths)
        list.push_back(FromUtf8(path));
    archive.UpdateFiles(list);
    ExpectReplaced(identity, options.archive);
    // UpdateFiles leaves in the list every path it matched to no entry; each one is reported and
    // makes the return value 1.
    for (const auto& left : list)
        Warn(ToUtf8(left) + ": no entry of that name in the archive; not added");
    return list.empty() ? 0 : 1;
}

int DeleteCommand(const TCommonOptions& options, const std::vector<std::string>& names) {
    zlb::TZLBArchive archive;
    Open(archive, options.archive);
    const int32_t before = archive.FileCount();
    const TFileIdentity identity = IdentityOf(options.archive);
    std::vector<std::u16string> list = Keys(names);
    // DeleteFiles takes the names it removed out of the list and leaves the unknown ones.
    archive.DeleteFiles(list);
    ExpectReplaced(identity, options.archive);
    // Three names with one unknown give 2 removed, so the count must fall by exactly 2.
    const auto removed = static_cast<int64_t>(names.size() - list.size());
    if (archive.FileCount() != before - removed) throw Failure("the entries were not removed");
    for (const auto& left : list) {
        std::string name = ToUtf8(left);
        for (auto& c : name)
            if (c == '\\') c = '/';
        Warn(name + ": no entry of that name in the archive");
    }
    return list.empty() ? 0 : 1;
}

int RenameCommand(const TCommonOptions& options, const std::string& original, const std::string& renamed) {
    zlb::TZLBArchive archive;
    Open(archive, options.archive);
    const std::u16string newName = KeyFromArgument(renamed);
    // The new name is checked and the old entry looked up before anything is written, so these
    // failures leave the archive as it was.
    if (!Representable(newName))
        throw Failure(renamed + ": the name cannot be stored in the archive's code page (Windows-1252)");
    const int32_t index = archive.FileInArchive(KeyFromArgument(original));
    if (index < 0) throw Failure(original + ": " + zlb::Messages::FileNotFoundInArchive);
    const TFileIdentity identity = IdentityOf(options.archive);
    archive.RenameFileByName(KeyFromArgument(original), newName);
    ExpectReplaced(identity, options.archive);
    // Only the part after the last '\' or ':' is compared with the entry's name field:
    // "notes/info.txt" becomes the key "notes\info.txt" and is expected as "info.txt" at the index
    // found before the rename.
    const auto split = newName.find_last_of(u"\\:");
    const std::u16string expectedName = split == std::u16string::npos ? newName : newName.substr(split + 1);
    if (archive.ArchiveName().empty() || zlb::FromAnsi(archive.Files(index).name) != expectedName)
        throw Failure("the entry was not renamed");
    return 0;
}

} // namespace zlbcli
