// zlb: list, check, extract and build the archives from the command line.
#include "Commands.h"
#include "Console.h"
#include "Support.h"

#include <CLI/CLI.hpp>

#include <cstdio>

using namespace zlbcli;

namespace {

const char* kExamples = R"(Examples:
  zlb list bild1.org                  what is inside
  zlb extract bild1.org -d restored   every file into the folder "restored"
  zlb test bild1.org                  check every entry against its CRC-32
  zlb create new.org -r photos        a new archive of every file below "photos"
  zlb cat bild1.org info.txt | less   one entry to standard output
)";

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"zlb: list, check, extract and build .org archives (one zlib stream per entry)"};
    app.footer(kExamples);
    app.require_subcommand(1);
    app.set_version_flag("--version", "zlb 1.0");

    // One option set is shared by list, cat, test, delete and rename. Only one subcommand is
    // parsed per run, so they never collide.
    TCommonOptions common;
    TExtractOptions extract;
    TAddOptions add;
    bool json = false;
    std::string entry, original, renamed;
    std::vector<std::string> names;

    auto* list = app.add_subcommand("list", "List the entries: size, packed size, saving, method, CRC-32, name");
    list->alias("l");
    list->add_option("ARCHIVE", common.archive, "The archive")->required();
    list->add_flag("--json", json, "Print one JSON document instead of a table");
    list->footer("Example: zlb list bild1.org --json");

    auto* extractCommand = app.add_subcommand("extract", "Extract every entry, or the named ones, into a folder");
    extractCommand->alias("x");
    extractCommand->add_option("ARCHIVE", extract.archive, "The archive")->required();
    extractCommand->add_option("NAME", extract.names, "Entries to extract (their stored path and name, with /)");
    extractCommand->add_option("-d,--directory", extract.folder, "Folder to extract into (default: the current one)");
    extractCommand->add_flag("--paths", extract.paths, "Recreate the stored folders below the folder");
    extractCommand->add_flag("--check", extract.check, "Check each entry's CRC-32");
    auto* overwrite = extractCommand->add_flag("--overwrite", extract.overwrite, "Replace existing files");
    auto* skip = extractCommand->add_flag("--skip-existing", extract.skipExisting, "Keep existing files, silently");
    // --overwrite and --skip-existing cannot be given together; CLI11 refuses it as a parse error.
    overwrite->excludes(skip);
    extractCommand->add_flag("-q,--quiet", extract.quiet, "No progress bar");
    extractCommand->footer("Without --overwrite or --skip-existing an existing file is kept and reported.\n"
                           "Example: zlb extract bild1.org bild1.bmp -d out --overwrite");

    auto* cat = app.add_subcommand("cat", "Write one entry to standard output");
    cat->add_option("ARCHIVE", common.archive, "The archive")->required();
    cat->add_option("NAME", entry, "The entry (its stored path and name, with /)")->required();
    cat->footer("Example: zlb cat bild1.org info.txt");

    auto* test = app.add_subcommand("test", "Check the archive and every entry against its CRC-32; writes nothing");
    test->alias("t");
    test->add_option("ARCHIVE", common.archive, "The archive")->required();
    test->add_flag("-q,--quiet", common.quiet, "No progress bar");
    test->footer("Exit status 1 when any entry is damaged.\nExample: zlb test bild1.org");

    // Registers the options shared by create, add and update. Update passes false and so has no
    // --level.
    auto addOptions = [&](CLI::App* command, bool withLevel) {
        command->add_option("ARCHIVE", add.archive, "The archive")->required();
        command->add_option("PATH", add.paths, "Files and folders")->required();
        if (withLevel)
            command->add_option("-l,--level", add.level, "Compression: none, fastest, default or maximum")
                ->check(CLI::IsMember({"none", "fastest", "default", "maximum"}));
        command->add_flag("--paths", add.savePaths, "Store each file's folder (without a drive)");
        command->add_flag("-r,--recursive", add.recurse, "Take every file below the listed folders");
        command->add_flag("-q,--quiet", add.quiet, "No progress bar");
    };
    auto* create = app.add_subcommand("create", "Make a new archive from files and folders");
    create->alias("c");
    addOptions(create, true);
    create->footer("Example: zlb create new.org -l maximum -r photos notes.txt");
    auto* addCommand = app.add_subcommand("add", "Add files and folders to an archive");
    addCommand->alias("a");
    addOptions(addCommand, true);
    addCommand->footer(
        "A name the archive already holds is added again and reported.\nExample: zlb add bild1.org bild2.bmp");
    auto* update = app.add_subcommand("update", "Replace entries by the files of the same name");
    update->alias("u");
    addOptions(update, false);
    update->footer("Example: zlb update bild1.org edited/bild1.bmp");

    auto* remove = app.add_subcommand("delete", "Remove entries");
    remove->alias("d");
    remove->add_option("ARCHIVE", common.archive, "The archive")->required();
    remove->add_option("NAME", names, "Entries to remove (their stored path and name, with /)")->required();
    remove->footer("Example: zlb delete bild1.org info.txt");

    auto* rename = app.add_subcommand("rename", "Give an entry a new folder and name");
    rename->add_option("ARCHIVE", common.archive, "The archive")->required();
    rename->add_option("OLD", original, "The entry's stored path and name")->required();
    rename->add_option("NEW", renamed, "The new folder and name")->required();
    rename->footer("A NEW without a folder is stored with the folder \"/\".\nExample: zlb rename bild1.org info.txt "
                   "notes/info.txt");

    // The console is prepared before parsing, so help and errors from the parser already go out as
    // UTF-8.
    PrepareConsole();
    std::vector<std::string> arguments = Utf8Arguments(argc, argv);
    std::vector<char*> pointers;
    // The pointers point into the strings in arguments, which must stay alive and unchanged until
    // parsing ends.
    for (auto& argument : arguments)
        pointers.push_back(argument.data());
    try {
        app.parse(static_cast<int>(pointers.size()), pointers.data());
    } catch (const CLI::ParseError& error) {
        // app.exit prints the help, version or error text. Help and version give 0, and every
        // other parse error gives 2, apart from the 1 used for failed commands.
        const int status = app.exit(error);
        return status == 0 ? 0 : 2;
    }

    // The name shown on failure defaults to the shared option. Commands with their own option set
    // first assign their archive through the comma operator, so the message names the right file.
    std::string archiveName = common.archive;
    try {
        if (*list) return ListCommand(common, json);
        if (*extractCommand) return archiveName = extract.archive, ExtractCommand(extract);
        if (*cat) return CatCommand(common, entry);
        if (*test) return TestCommand(common);
        if (*create) return archiveName = add.archive, AddCommand(add, true);
        if (*addCommand) return archiveName = add.archive, AddCommand(add, false);
        if (*update) return archiveName = add.archive, UpdateCommand(add);
        if (*remove) return DeleteCommand(common, names);
        if (*rename) return RenameCommand(common, original, renamed);
    } catch (const std::exception& error) {
        // Stdout is flushed first, so anything already printed appears before the error line.
        std::fflush(stdout);
        std::fprintf(stderr, "zlb: %s: %s\n", archiveName.c_str(), error.what());
        return 1;
    }
    // Reached only when none of the subcommands was selected.
    return 2;
}
