// Format, number conversions, string, path and file helpers, the tick
// counter and the handling of exceptions that reach the message loop.
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include <cinttypes>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <sys/stat.h>

namespace {

TEST(Format, ProducesOutputOfAnyLength)
{
    // The argument is far longer than a small fixed buffer could hold, and the next check puts
    // text after it, so a result cut at some length would lose its tail and fail.
    const std::string Long(100000, 'x');
    EXPECT_EQ(Format("%s", Long.c_str()), Long);
    EXPECT_EQ(Format("<%s|%d>", Long.c_str(), 42), "<" + Long + "|42>");
    EXPECT_EQ(Format("%s", ""), "");
    EXPECT_EQ(Format("Running %d of %d", 3, 6), "Running 3 of 6");
    EXPECT_EQ(Format("%d:%.2d:%.2d", 1, 2, 5), "1:02:05");
    EXPECT_EQ(Format("%.2x", 10), "0a");
    // The double nearest to 2.345 lies slightly above it, so correct rounding gives 2.35; this is
    // no tie between 2.34 and 2.35.
    EXPECT_EQ(Format("%0.2f", 2.345), "2.35");
    EXPECT_EQ(Format("%" PRId64, INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(Format("100%%"), "100%");
}

// The process in a locale whose decimal mark is a comma, compiled for the
// test from the system's locale sources (the machine may have none compiled).
class CommaLocale
{
public:
    CommaLocale()
    {
        const QString Folder = QDir::currentPath() + "/locales";
        QDir().mkpath(Folder);
        QProcess Compile;
        Compile.start("localedef", {"-i", "de_DE", "-f", "UTF-8", Folder + "/de_DE.UTF-8"});
        // Any failure to run localedef leaves Active false; the test that owns the object has to
        // check it, since a constructor returns nothing.
        if (!Compile.waitForFinished(120000) || Compile.exitCode() != 0)
            return;
        // LOCPATH must be set before setlocale, which looks there for the compiled locale.
        setenv("LOCPATH", Folder.toLocal8Bit().constData(), 1);
        Active = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    ~CommaLocale()
    {
        // This also runs after a failed setup, where it merely sets the same locale again.
        std::setlocale(LC_NUMERIC, Previous.c_str());
        unsetenv("LOCPATH");
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // A null locale only queries the current one. The name is copied into a string because a later
    // setlocale may overwrite the returned buffer, and as a member initializer it is read before
    // the constructor body changes the locale.
    const std::string Previous = std::setlocale(LC_NUMERIC, nullptr);
    bool Active = false;
};

// Goes straight to snprintf, which follows LC_NUMERIC, so its decimal mark shows which locale the
// process is really using. Text beyond 31 characters would be cut.
std::string NativeFormat(double Value)
{
    char Text[32];
    std::snprintf(Text, sizeof Text, "%.2f", Value);
    return Text;
}

// Formatted numbers are stored and parsed (registry values, store files,
// commands), so they never take the process locale's decimal comma.
TEST(Format, NumbersIgnoreTheProcessLocale)
{
    // Has to live to the end of the test; its destructor puts the locale back even when an ASSERT
    // returns early.
    const CommaLocale German;
    ASSERT_TRUE(German.Active) << "no comma locale: localedef and the Debian package locales are needed";
    ASSERT_EQ(NativeFormat(12.0), "12,00"); // the locale is really in force
    EXPECT_EQ(Format("%.2f", 12.0), "12.00");
    // The long long value does not fit in 32 bits and stands between ints and a double, so an
    // argument read with the wrong width would spoil its own field or those after it.
    EXPECT_EQ(Format("%d%d|%lld|%.9f|", 1, 0, 5000000000LL, 45000.5), "10|5000000000|45000.500000000|");
    std::string OnAnotherThread;
    // A new thread shows that the result does not depend on a locale set up for the calling thread
    // alone. The join comes before the string is read.
    std::thread([&] { OnAnotherThread = Format("%g", 2.5); }).join();
    EXPECT_EQ(OnAnotherThread, "2.5");
    EXPECT_EQ(NativeFormat(12.0), "12,00"); // the caller's locale is left as it was
}

TEST(IntConversion, StrToIntAcceptsTheClassLibrarySyntaxOnly)
{
    struct Case
    {
        const char* Text;
        // Separate from Valid64 because the ranges differ: "2147483648" is one past the 32-bit
        // maximum, yet a valid 64-bit number.
        bool Valid32;
        int64_t Value; // also for the 64-bit form when Valid64
        bool Valid64;
    };
    const Case Cases[] = {
        {"12", true, 12, true},
        {"  12", true, 12, true},
        {"-12", true, -12, true},
        {"+7", true, 7, true},
        {"$1F", true, 31, true},
        {"0x1f", true, 31, true},
        {"-$10", true, -16, true},
        {"2147483647", true, 2147483647, true},
        {"-2147483648", true, -2147483648LL, true},
        {"2147483648", false, 2147483648LL, true},
        {"9223372036854775807", false, INT64_MAX, true},
        {"-9223372036854775808", false, INT64_MIN, true},
        {"9223372036854775808", false, 0, false},
        {"", false, 0, false},
        {" ", false, 0, false},
        {"12 ", false, 0, false},
        {"1a", false, 0, false},
        {"-", false, 0, false},
        {"$", false, 0, false},
        {"1.5", false, 0, false},
        {"\t1", false, 0, false},
    };
    for (const Case& C : Cases) {
        // The value is compared only after a successful conversion, so the test sets no rule for
        // what a rejected text leaves in the variable.
        int32_t V32 = 99;
        EXPECT_EQ(TryStrToInt(C.Text, V32), C.Valid32) << '"' << C.Text << '"';
        if (C.Valid32) {
            EXPECT_EQ(V32, C.Value) << C.Text;
        }
        int64_t V64 = 99;
        EXPECT_EQ(TryStrToInt64(C.Text, V64), C.Valid64) << '"' << C.Text << '"';
        if (C.Valid64) {
            EXPECT_EQ(V64, C.Value) << C.Text;
        }
        // No row has the value -5, so getting it proves that the default was used. "2147483648"
        // gives -5 here but 2147483648 in the 64-bit call below.
        EXPECT_EQ(StrToIntDef(C.Text, -5), C.Valid32 ? C.Value : -5) << C.Text;
        EXPECT_EQ(StrToInt64Def(C.Text, -5), C.Valid64 ? C.Value : -5) << C.Text;
    }
    // A try block instead of EXPECT_THROW, because the message is checked too, including the
    // quoted text with its trailing blank.
    try {
        StrToInt("12 ");
        ADD_FAILURE() << "accepted";
    } catch (const EConvertError& E) {
        EXPECT_EQ(E.Message, "'12 ' is not a valid integer value");
    }
    EXPECT_THROW(StrToInt64(""), EConvertError);
    // INT64_MIN has no positive counterpart in 64 bits, so a conversion that negates first would
    // overflow.
    EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(IntToStr(INT64_MAX), "9223372036854775807");
}

TEST(Strings, TrimCaseAndComparison)
{
    // Control characters such as \x01 are trimmed like blanks, while the blanks inside the text
    // stay.
    EXPECT_EQ(Trim(" \t\r\n a b \x01"), "a b");
    EXPECT_EQ(TrimLeft("  x  "), "x  ");
    EXPECT_EQ(TrimRight("  x  "), "  x");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(Trim("caf\xC3\xA9"), "caf\xC3\xA9"); // UTF-8 bytes are no blanks
    // Only ASCII letters change: the two bytes of the accented letter pass through, and the z
    // after them is still converted.
    EXPECT_EQ(UpperCase("abc\xC3\xA9z"), "ABC\xC3\xA9Z");
    EXPECT_EQ(LowerCase("ABC\xC3\x89Z"), "abc\xC3\x89z");
    EXPECT_EQ(CompareText("apple", "APPLE"), 0);
    EXPECT_LT(CompareText("apple", "Banana"), 0);
    EXPECT_GT(CompareText("b", "A"), 0);
    EXPECT_LT(CompareText("ab", "ABC"), 0);
    EXPECT_GT(CompareText("\xC3\xA9", "z"), 0); // bytes above ASCII sort after it
    // CompareStr goes by byte value, 66 for B against 97 for a; ignoring case, the order would be
    // the reverse.
    EXPECT_LT(CompareStr("B", "a"), 0);
    EXPECT_TRUE(SameText("Host", "hOST"));
    EXPECT_FALSE(SameText("Host", "Hosts"));
}

TEST(Strings, StringReplace)
{
    struct Case
    {
        const char* S;
        const char* Old;
        const char* New;
        int Flags;
        const char* Expected;
    };
    // Matching resumes behind each replaced piece: in "aaa" the first two letters become b and the
    // single a left over stays, giving "ba". An empty search text matches nowhere and returns the
    // input unchanged.
    const Case Cases[] = {
        {"a/b/c", "/", "\\", rfReplaceAll, "a\\b\\c"},
        {"a/b/c", "/", "\\", 0, "a\\b/c"},
        {"One one ONE", "one", "1", rfReplaceAll | rfIgnoreCase, "1 1 1"},
        {"One one ONE", "one", "1", rfReplaceAll, "One 1 ONE"},
        {"aaa", "aa", "b", rfReplaceAll, "ba"},
        {"abc", "", "x", rfReplaceAll, "abc"},
        {"abc", "abc", "", rfReplaceAll, ""},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(StringReplace(C.S, C.Old, C.New, C.Flags), C.Expected) << C.S << " " << C.Old;
}

TEST(Paths, SplittingAndJoining)
{
    struct Case
    {
        const char* Path;
        const char* Name;
        const char* FilePath;
        const char* Dir;
        const char* Ext;
    };
    // The name starts after the last slash and the extension at the last dot within that name, so
    // the dot in "dir.d" does not count. Dir drops one slash from FilePath, hence "a/" for "a//b",
    // but keeps the root's.
    const Case Cases[] = {
        {"/home/u/file.tar.gz", "file.tar.gz", "/home/u/", "/home/u", ".gz"},
        {"/file", "file", "/", "/", ""},
        {"rel/dir.d/name", "name", "rel/dir.d/", "rel/dir.d", ""},
        {"name.", "name.", "", "", "."},
        {".bashrc", ".bashrc", "", "", ".bashrc"},
        {"a//b", "b", "a//", "a/", ""},
        {"dir/", "", "dir/", "dir", ""},
        {"", "", "", "", ""},
    };
    for (const Case& C : Cases) {
        EXPECT_EQ(ExtractFileName(C.Path), C.Name) << C.Path;
        EXPECT_EQ(ExtractFilePath(C.Path), C.FilePath) << C.Path;
        EXPECT_EQ(ExtractFileDir(C.Path), C.Dir) << C.Path;
        EXPECT_EQ(ExtractFileExt(C.Path), C.Ext) << C.Path;
    }
    EXPECT_EQ(ChangeFileExt("a/b.txt", ".log"), "a/b.log");
    EXPECT_EQ(ChangeFileExt("a.d/b", ".log"), "a.d/b.log");
    EXPECT_EQ(ChangeFileExt("b.tar.gz", ""), "b.tar");
    EXPECT_EQ(IncludeTrailingPathDelimiter("a"), "a/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("a/"), "a/");
    // An empty path turns into the root, so a caller that means the current folder must not pass
    // an empty string.
    EXPECT_EQ(IncludeTrailingPathDelimiter(""), "/");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("a/"), "a");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("a"), "a");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/"); // the root keeps its delimiter
}

// The steps build on each other: later checks use the folders and files that earlier ones left
// under "deep", relative to the working directory.
TEST(Files, ExistenceFoldersAndRenaming)
{
    ASSERT_TRUE(ForceDirectories("deep/er/folder/"));
    EXPECT_TRUE(DirectoryExists("deep/er/folder"));
    EXPECT_FALSE(FileExists("deep/er/folder")); // a folder is no file
    EXPECT_TRUE(ForceDirectories("deep/er"));   // already there
    {
        // The inner block closes the file before its name is tested and renamed.
        TFileStream F("deep/file.txt", fmCreate);
    }
    EXPECT_TRUE(FileExists("deep/file.txt"));
    EXPECT_FALSE(DirectoryExists("deep/file.txt"));
    EXPECT_FALSE(ForceDirectories("deep/file.txt/sub")); // a file in the way
    EXPECT_FALSE(ForceDirectories(""));

    {
        TFileStream F("deep/other.txt", fmCreate);
        F.WriteBuffer("keep", 4);
    }
    EXPECT_FALSE(RenameFile("deep/file.txt", "deep/other.txt")); // never replaces
    TFileStream Kept("deep/other.txt", fmOpenRead);
    // The source file is empty, so a size of 4 shows that the failed rename left the target's
    // content alone.
    EXPECT_EQ(Kept.Size(), 4);
    EXPECT_TRUE(RenameFile("deep/file.txt", "deep/moved.txt"));
    EXPECT_FALSE(FileExists("deep/file.txt"));
    EXPECT_TRUE(FileExists("deep/moved.txt"));

    EXPECT_FALSE(DeleteFile("deep/er")); // not for folders
    EXPECT_TRUE(DeleteFile("deep/moved.txt"));
    EXPECT_FALSE(DeleteFile("deep/moved.txt"));
    EXPECT_FALSE(RemoveDir("deep/er")); // not empty
    // Innermost folder first, because RemoveDir refuses one that still has entries.
    EXPECT_TRUE(RemoveDir("deep/er/folder"));
    EXPECT_TRUE(RemoveDir("deep/er"));
}

TEST(Files, FileDatesInPackedAndFullForm)
{
    EXPECT_EQ(FileAge("nothing.txt"), -1);
    TDateTime Age = 0;
    EXPECT_FALSE(FileAge("nothing.txt", Age));
    {
        TFileStream F("dated.txt", fmCreate);
    }
    const int32_t Packed = DateTimeToFileDate(EncodeDateTime(2021, 6, 15, 8, 30, 42, 0));
    // Zero means success here and an error code means failure, the opposite sense of the Boolean
    // file helpers.
    EXPECT_EQ(FileSetDate("dated.txt", Packed), 0);
    EXPECT_EQ(FileAge("dated.txt"), Packed);
    ASSERT_TRUE(FileAge("dated.txt", Age));
    EXPECT_DOUBLE_EQ(Age, EncodeDateTime(2021, 6, 15, 8, 30, 42, 0));
    EXPECT_EQ(FileSetDate("dated.txt", 0), EINVAL); // no real date
    EXPECT_NE(FileSetDate("nothing.txt", Packed), 0);

    // Moves the date back from 2021, with a time of midnight, so neither an earlier date nor an
    // empty time part may be refused.
    const int32_t Old = DateTimeToFileDate(EncodeDate(1980, 1, 1));
    ASSERT_EQ(FileSetDate("dated.txt", Old), 0);
    EXPECT_EQ(FileAge("dated.txt"), Old);
}

TEST(Time, TickCountAdvancesAcrossASleep)
{
    const uint32_t Start = GetTickCount();
    Sleep(20);
    // For example, a start of 4294967290 and a later count of 14 give 20.
    const uint32_t Elapsed = GetTickCount() - Start; // unsigned: correct across the wrap
    EXPECT_GE(Elapsed, 20u);
    // Loose enough for a busy machine, yet a counter that ran backwards would give a difference
    // near 2^32 and fail.
    EXPECT_LT(Elapsed, 60000u);
    Sleep(0); // yields, returns
}

TEST(Exceptions, LoopHandlerDropsAbortAndReportsTheRest)
{
    std::vector<std::string> Shown;
    // The handler is global and captures a local by reference, so it must be cleared before the
    // test returns.
    ApplicationHandleException = [&](const std::exception& E) { Shown.push_back(E.what()); };
    HandleException(std::make_exception_ptr(EAbort()));
    HandleException(std::make_exception_ptr(EFOpenError("Cannot open file x")));
    // An exception from outside the class library is reported as well, since the handler takes any
    // std::exception and reads what().
    HandleException(std::make_exception_ptr(std::runtime_error("plain")));
    ApplicationHandleException = nullptr;
    EXPECT_EQ(Shown, (std::vector<std::string>{"Cannot open file x", "plain"}));
    EXPECT_EQ(EAbort().Message, "Operation aborted");
}

} // namespace
