#include "TestSupport.h"

namespace zlb::test {
namespace {

TEST(AnsiCodePage, RoundTripsWindows1252AndReplacesWhatItLacks) {
    struct Case {
        std::u16string text;
        std::vector<uint8_t> bytes;
        std::u16string readBack;
    };
    const Case cases[] = {
        {u"abc", {'a', 'b', 'c'}, u"abc"},
        {u"åäö ÅÄÖ", {0xE5, 0xE4, 0xF6, ' ', 0xC5, 0xC4, 0xD6}, u"åäö ÅÄÖ"},
        {u"€‰Ÿ", {0x80, 0x89, 0x9F}, u"€‰Ÿ"},
        {u"\u0081\u008D\u008F\u0090\u009D", {0x81, 0x8D, 0x8F, 0x90, 0x9D}, u"\u0081\u008D\u008F\u0090\u009D"},
        {u"łπ", {'?', '?'}, u"??"},
    };
    for (const auto& c : cases) {
        TShortString stored{};
        ToAnsi(c.text, stored);
        ASSERT_EQ(stored.Length, c.bytes.size());
        EXPECT_EQ(0, std::memcmp(stored.Chars, c.bytes.data(), c.bytes.size()));
        EXPECT_TRUE(FromAnsi(stored) == c.readBack);
    }
}

TEST(AnsiCodePage, CutsLongTextTo255AndKeepsBytesBehindTheLength) {
    TShortString stored{};
    ToAnsi(std::u16string(300, u'x'), stored);
    EXPECT_EQ(stored.Length, 255);
    ToAnsi(u"ab", stored);
    EXPECT_EQ(stored.Length, 2);
    EXPECT_EQ(stored.Chars[2], 'x'); // carries no meaning, but is not cleared
    EXPECT_TRUE(FromAnsi(stored) == u"ab");
}

TEST(PathParts, SplitAtTheLastSeparatorOrColon) {
    struct Case {
        std::u16string name, folder, file;
    };
    const Case cases[] = {
        {u"C:\\data\\a.txt", u"C:\\data\\", u"a.txt"},
        {u"/home/eva/a.txt", u"/home/eva/", u"a.txt"},
        {u"C:a.txt", u"C:", u"a.txt"},
        {u"a.txt", u"", u"a.txt"},
        {u"dir\\", u"dir\\", u""},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(FolderPart(c.name) == c.folder) << ToUtf8(c.name);
        EXPECT_TRUE(NamePart(c.name) == c.file) << ToUtf8(c.name);
    }
    EXPECT_TRUE(DropDrive(u"C:\\data\\") == u"\\data\\");
    EXPECT_TRUE(DropDrive(u"\\data\\") == u"\\data\\");
}

TEST(PathParts, KeysFoldOnlyAsciiLettersAndTreatSlashAsBackslash) {
    EXPECT_TRUE(FoldKey(u"\\Data/A.TXT") == u"\\data\\a.txt");
    EXPECT_TRUE(FoldKey(u"Å.txt") == u"Å.txt");
}

TEST(Utf8, RoundTripsAndReplacesBrokenSequences) {
    const std::u16string text = u"bild åäö €  \U0001F600";
    EXPECT_TRUE(FromUtf8(ToUtf8(text)) == text);
    EXPECT_TRUE(FromUtf8("a\xC3") == u"a\uFFFD");
    EXPECT_EQ(ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
}

} // namespace
} // namespace zlb::test
