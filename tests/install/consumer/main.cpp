// Writes an archive with one entry through the installed component and reads it back.
#include <ZLIBArchive.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string name = argv[1];
    zlb::TZLBArchive archive;
    archive.CreateArchive(std::u16string(name.begin(), name.end()));
    zlb::TMemoryStream content(std::vector<uint8_t>{'h', 'e', 'j'});
    archive.AddStream(u"hej.txt", content);
    zlb::TMemoryStream out;
    archive.ExtractStreamByName(out, u"hej.txt");
    const bool ok = archive.FileCount() == 1 && out.Bytes() == content.Bytes();
    std::puts(ok ? "installed component works" : "installed component failed");
    return ok ? 0 : 1;
}
