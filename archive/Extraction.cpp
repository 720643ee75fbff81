// Extraction: entries back to their content, as files in a folder or into a caller's stream.
// The archive is only read.
#include "FastDecoders.h"
#include "Internal.h"
#include "Text.h"
#include "ZlibStreams.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <optional>

namespace zlb {

namespace {

// Both separator styles count, so a stored folder written with either is split and checked the
// same way.
bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Only ASCII letters are folded, which is all the device names compared below need.
char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// A name Windows would take for a device or shorten: "NUL", "com1.txt", "name.", "name ".
bool IsWindowsSpecialName(std::u16string_view name) {
    // A trailing dot or space makes any name special whatever its base, so "report." and "report "
    // are refused.
    if (!name.empty() && (name.back() == u'.' || name.back() == u' ')) return true;
    // The base is what comes before the first dot, with trailing spaces trimmed: "com1.tar.gz" is
    // checked as "COM1" and "NUL .txt" as "NUL".
    std::u16string base(name.substr(0, name.find(u'.')));
    while (!base.empty() && base.back() == u' ')
        base.pop_back();
    std::transform(base.begin(), base.end(), base.begin(), AsciiUpper);
    if (base == u"CON" || base == u"PRN" || base == u"AUX" || base == u"NUL") return true;
    // Only COM or LPT followed by one digit from 1 to 9 is refused; "COM0" and "COM10" pass.
    return base.size() == 4 && (base.starts_with(u"COM") || base.starts_with(u"LPT")) && base[3] >= u'1' &&
           base[3] <= u'9';
}

} // namespace

// The name is checked first; the stored folder is looked at only when paths are used, so without
// paths a hostile folder never reaches the output.
bool IsSafeEntry(const TZLBFileRec& item, bool withPath, bool windowsRules) {
    const std::u16string name = FromAnsi(item.name);
    if (name.empty() || name == u"." || name == u"..") return false;
    // The count of three limits the set to '\\', '/' and ':'; NUL is looked for on its own on the
    // next line.
    if (name.find_first_of(u"\\/:", 0, 3) != std::u16string::npos) return false;
    if (name.find(u'\0') != std::u16string::npos) return false;
    if (windowsRules && IsWindowsSpecialName(name)) return false;
    if (!withPath) return true;
    const std::u16string path = FromAnsi(item.path);
    if (path.find(u'\0') != std::u16string::npos) return false;
    if (windowsRules) {
        // Two leading separators in either style, such as "\\/server", are taken for a UNC prefix,
        // and any ':' for a drive.
        const bool uncPrefix = path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
        if (uncPrefix || path.find(u':') != std::u16string::npos) return false;
    }
    size_t partStart = 0;
    // The loop runs one past the end so that the last part, which has no separator after it, is
    // checked too; "a\\..\\" gives the parts "a" and "..", and is refused at "..".
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !IsSeparator(path[i])) continue;
        const std::u16string_view part = std::u16string_view(path).substr(partStart, i - partStart);
        if (part == u"..") return false;
        // Empty parts from doubled separators and "." parts are let through; "." would otherwise
        // be refused for ending in a dot.
        if (windowsRules && !part.empty() && part != u"." && IsWindowsSpecialName(part)) return false;
        partStart = i + 1;
    }
    return true;
}

namespace {

std::u16string WithForwardSlashes(std::u16string text) {
    std::replace(text.begin(), text.end(), u'\\', u'/');
    return text;
}

} // namespace

// The name rules are the platform's default; a refused entry raises the unsafe-entry error with
// its index.
void CheckEntrySafety(int32_t index, const TZLBFileRec& item, bool withPath) {
    if (!IsSafeEntry(item, withPath)) throw Exception(FormatMessage(Messages::UnsafeEntryName, index));
}

// The stored folder is joined to the destination with '/'. Collapse folds runs of separators, and
// create trims one trailing separator and makes the folder. For example, "out/" and a stored
// "docs\\" give "out/docs/", which becomes "out/docs" with create.
std::u16string TZLBArchive::ComposeOutputFolder(const std::u16string& Destination, const TZLBFileRec& item,
                                                bool collapse, bool create) {
    std::u16string folder = Destination;
    if (fExtractWithPath) {
        const std::u16string path = WithForwardSlashes(FromAnsi(item.path));
        // A stored folder without a leading separator still goes below the destination.
        if (!path.empty() && !folder.empty() && !IsSeparator(folder.back()) && !IsSeparator(path.front()))
            folder += u'/';
        folder += path;
    }
    if (collapse) {
        std::u16string collapsed;
        for (const char16_t c : folder) {
            // Of two adjacent separators the earlier one is dropped, so "a\\/b" becomes "a/b".
            if (IsSeparator(c) && !collapsed.empty() && IsSeparator(collapsed.back())) collapsed.pop_back();
            collapsed += c;
        }
        folder = std::move(collapsed);
    }
    if (create && !folder.empty() && IsSeparator(folder.back())) folder.pop_back();
    // An empty output folder would put the files in the root folder or the current one.
    if (folder.empty()) throw Exception(Messages::EmptyDestination);
    // A folder made here is certainly one, and the user's own.
    const bool made = create && platform::ForceDirectories(folder);
    // A folder not made here must already exist when create is set, and must pass IsTrustedFolder
    // in every case.
    if (create && !made && !platform::DirectoryExists(folder)) throw Exception(Messages::UnableToCreatePath);
    if (!made && !platform::IsTrustedFolder(folder)) throw Exception(FormatMessage(Messages::UntrustedFolder, folder));
    return folder;
}

// A missing file or no handler means go ahead; otherwise the handler decides, and if it leaves the
// flag alone the existing file is kept.
bool TZLBArchive::MayReplace(const std::u16string& outputName) {
    if (!platform::FileExists(outputName) || !fOnReplaceFile) return true;
    bool replace = false;
    fOnReplaceFile(outputName, replace);
    return replace;
}

// There are three routes. A compressed entry for which the whole-entry inflater returns a buffer
// is copied out of that buffer. A larger one may be streamed by the fast inflater. Anything else
// goes through zlib's stream, or is copied as stored bytes. Library errors come back as "File (n)
// is corrupt".
void DecodeEntry(int32_t index, const TZLBFileRec& item, TStream& archive, TStream& OutFile, TFastDecoders& fast,
                 bool freshOutput, const TBlockWatcher& watcher) {
    const bool compressed = item.Status == fsCompressed;
    const uint8_t* whole = nullptr;
    std::optional<TDecompressionStream> decoder;
    try {
        whole = compressed ? fast.whole.Inflate(item, archive) : nullptr;
        if (compressed && !fast.whole.Fits(item) && freshOutput && !watcher) {
            // Nobody watches the blocks of a file made for this entry: a larger entry is
            // decoded in pieces by the fastest inflater. Anything but a clean, complete stream
            // of exactly the entry's size is decoded again by zlib's stream below, into the
            // file emptied again, so that what is left is what zlib leaves.
            archive.SetPosition(item.start);
            const bool decoded =
                fast.streaming.Decode(archive, item.csize, item.osize, [&](const uint8_t* data, size_t size) {
                    OutFile.Write(data, static_cast<int64_t>(size));
                });
            if (decoded) {
                OutFile.Flush();
                return;
            }
            OutFile.SetPosition(0);
            OutFile.SetSize(0);
        }
        // The archive is positioned again because the streaming attempt may have moved it.
        archive.SetPosition(item.start);
        // Only compressed data is read through the decoder.
        if (compressed && whole == nullptr) decoder.emplace(archive);
    } catch (const Exception&) {
        throw Exception(FormatMessage(Messages::FileIsCorrupt, index));
    }
    // This one block on the stack serves only reads of stored bytes. The whole buffer and the
    // decoder's View hand out their own pointers, so data may point elsewhere.
    uint8_t block[kBlockSize];
    try {
        auto* archiveFile = dynamic_cast<TFileStream*>(&archive);
        auto* outputFile = dynamic_cast<TFileStream*>(&OutFile);
        if (!compressed && !watcher && archiveFile != nullptr && outputFile != nullptr) {
            // Nobody watches the blocks: stored bytes go from file to file inside the system.
            if (item.osize > 0) outputFile->CopyFromFile(*archiveFile, item.osize);
        } else {
            int64_t done = 0;
            // Each pass takes off a whole block, and the last asks only for what is left: 10,000
            // bytes go as 4,096, 4,096 and 1,808.
            for (int64_t remaining = item.osize; remaining > 0; remaining -= kBlockSize) {
                const int64_t wanted = std::min(remaining, kBlockSize);
                const uint8_t* data = block;
                int64_t got = 0;
                if (whole != nullptr)
                    data = whole + done, got = wanted;
                else if (compressed)
                    got = decoder->View(wanted, data);
                else
                    got = archive.Read(block, wanted);
                // The offset into the whole buffer moves by what arrived, and the watcher hears
                // each block's count, even zero.
                done += got;
                if (watcher) watcher(got);
                if (got > 0) OutFile.Write(data, got);
            }
        }
        OutFile.Flush();
    } catch (const std::exception&) {
        throw Exception(FormatMessage(Messages::FileIsCorrupt, index));
    }
}

// Progress is reset for this entry. A watcher is passed only when a progress handler is set, so
// without one DecodeEntry may take its faster routes.
void TZLBArchive::DecodeEntryBlocks(int32_t index, const TZLBFileRec& item, TStream& archive, TStream& OutFile,
                                    TFastDecoders& fast, bool freshOutput) {
    fProgressFlag = ifExtracting;
    fProgressTotal = item.osize;
    fProgressIndex = 0;
    fProgressText = u"Extracting " + FromAnsi(item.name);
    TBlockWatcher watcher;
    if (fOnProgress) {
        watcher = [this](int64_t got) {
            // Progress counts decoded bytes against the entry's original size as the total.
            fProgressIndex += static_cast<int32_t>(got);
            ReportProgress();
        };
    }
    DecodeEntry(index, item, archive, OutFile, fast, freshOutput, watcher);
}

bool TZLBArchive::ExtractEntryToStream(int32_t index, TStream& OutFile, bool freshOutput) {
    const TZLBFileRec item = GetFileItem(index);
    auto archive = OpenArchiveForReading();
    TFastDecoders fast;
    DecodeEntryBlocks(index, item, *archive, OutFile, fast, freshOutput);
    // With CRC checking on, the CRC-32 of the written stream is compared with the stored one, and
    // a mismatch raises the failed-CRC error.
    if (fCheckCRC && StreamCRC32(OutFile, 0) != item.CRC)
        throw Exception(FormatMessage(Messages::FileFailedCRC, index));
    return true;
}

void TZLBArchive::ExtractAll(const std::u16string& Destination) {
    if (fArchive.empty()) throw Exception(Messages::NoArchiveOpen);
    auto archive = OpenArchiveForReading();
    TFastDecoders fast;
    // The archive handle is closed before the cleared report, on success and on failure alike.
    auto reportCleared = [&] {
        archive.reset();
        fProgressFlag = ifClear;
        ReportProgress();
    };
    try {
        // Without a progress handler the side-by-side path may do the whole job; when it returns
        // false, the loop below extracts everything.
        if (!fOnProgress && ExtractAllSideBySide(Destination)) {
            reportCleared();
            return;
        }
        const int32_t count = FileCount();
        // Entries of one folder follow each other: a folder just made and checked is not
        // made and checked again for the next entry.
        std::u16string lastPath, folder;
        bool haveFolder = false;
        for (int32_t i = 0; i < count; ++i) {
            const TZLBFileRec item = GetFileItem(i);
            // Each entry is checked before its folder is composed or its file created, so a
            // refused entry stops the run with earlier files already written.
            CheckEntrySafety(i, item, fExtractWithPath);
            const std::u16string path = fExtractWithPath ? FromAnsi(item.path) : std::u16string();
            if (!haveFolder || path != lastPath) {
                folder = ComposeOutputFolder(Destination, item, false, true);
                lastPath = path;
                haveFolder = true;
            }
            const std::u16string name = FromAnsi(item.name);
            const std::u16string outputName = folder + u'/' + name;
            // An entry the handler refuses to replace is skipped, and no extracted event is raised
            // for it.
            if (!MayReplace(outputName)) continue;
            {
                // The inner braces close the output file before the extracted event is raised.
                TFileStream output(outputName, TFileMode::fmCreate, TFileShare::shExclusive);
                DecodeEntryBlocks(i, item, *archive, output, fast, true);
                // Here a CRC mismatch raises the corrupt-file error rather than the failed-CRC
                // one.
                if (fCheckCRC && StreamCRC32(output, 0) != item.CRC)
                    throw Exception(FormatMessage(Messages::FileIsCorrupt, i));
            }
            if (fOnFileExtracted) fOnFileExtracted(Destination + name);
        }
    } catch (...) {
        reportCleared();
        throw;
    }
    reportCleared();
}

void TZLBArchive::ExtractToFile(const std::u16string& Destination, int32_t index, bool collapse) {
    const TZLBFileRec item = GetFileItem(index);
    CheckEntrySafety(index, item, fExtractWithPath);
    std::u16string folder;
    if (collapse || fExtractWithPath) {
        folder = ComposeOutputFolder(Destination, item, true, true);
    } else {
        // The destination is used as it is: not trimmed, not created.
        folder = ComposeOutputFolder(Destination, item, false, false);
    }
    const std::u16string name = FromAnsi(item.name);
    const std::u16string outputName = folder + u'/' + name;
    // Progress is cleared whether or not the file was written.
    if (MayReplace(outputName)) {
        TFileStream output(outputName, TFileMode::fmCreate, TFileShare::shExclusive);
        ExtractEntryToStream(index, output, true);
        if (fOnFileExtracted) fOnFileExtracted(Destination + name);
    }
    fProgressFlag = ifClear;
    ReportProgress();
}

void TZLBArchive::ExtractFileByIndex(const std::u16string& Destination, int32_t index) {
    if (fArchive.empty()) throw Exception(Messages::NoArchiveOpen);
    GetFileItem(index); // "Index out of bounds" before anything is made
    ExtractToFile(Destination, index, false);
}

void TZLBArchive::ExtractFileByName(const std::u16string& Destination, const std::u16string& Filename) {
    if (fArchive.empty()) throw Exception(Messages::NoArchiveOpen);
    // A negative index means no entry has that key.
    const int32_t index = FindEntryByKey(Filename);
    if (index < 0) throw Exception(Messages::FileNotFoundInArchive);
    ExtractToFile(Destination, index, true);
}

void TZLBArchive::ExtractStreamByIndex(TStream& OutFile, int32_t index) {
    if (fArchive.empty()) throw Exception(Messages::NoArchiveOpen);
    ExtractEntryToStream(index, OutFile, false);
    // The event is raised only after the entry was decoded and, with checking on, its CRC matched.
    if (fOnStreamExtracted) fOnStreamExtracted(EntryKey(fArchiveRegistry[static_cast<size_t>(index)]));
    fProgressFlag = ifClear;
    ReportProgress();
}

void TZLBArchive::ExtractStreamByName(TStream& OutFile, const std::u16string& Filename) {
    if (fArchive.empty()) throw Exception(Messages::NoArchiveOpen);
    const int32_t index = FindEntryByKey(Filename);
    if (index < 0) throw Exception(Messages::FileNotFoundInArchive);
    ExtractStreamByIndex(OutFile, index);
}

} // namespace zlb
