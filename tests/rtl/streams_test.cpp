// Streams: file streams and their errors, 64-bit positions, short reads,
// the buffer helpers, memory and string streams, CopyFrom.
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The length comes from Size() and not from a terminator, so zero bytes inside the stream survive,
// as the gap tests need. The stream's position plays no part.
std::string Contents(TMemoryStream& S)
{
    return std::string(S.Memory(), static_cast<size_t>(S.Size()));
}

// The stream is a local and is gone on return, so a caller can open the same name straight away.
// An existing file loses its old contents.
void WriteText(const std::string& FileName, const std::string& Text)
{
    TFileStream F(FileName, fmCreate);
    F.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
}

// Opens the file by name a second time. ModesGiveTheirAccess calls it while other streams still
// hold the file, so what they wrote must be visible before they close.
std::string ReadText(const std::string& FileName)
{
    TMemoryStream M;
    M.LoadFromFile(FileName);
    return Contents(M);
}

// The message is exact; the system's reason goes with it (OSError), so a
// caller can tell the user why.
TEST(FileStream, CreateAndOpenFailuresCarryTheExactMessage)
{
    // Two rows below need a folder of this name. Without it the fmCreate row would make a plain
    // file called folder, and the last row would then open that file, hence the ASSERT.
    ASSERT_TRUE(ForceDirectories("folder"));
    struct Case
    {
        const char* Name;
        uint16_t Mode;
        // Tells which exception type the row expects: EFCreateError when true, EFOpenError when
        // false. Each handler checks it, so the right message in the wrong type still fails.
        bool Create;
        const char* Message;
        int OSError;
    };
    const Case Cases[] = {
        {"missing/new.bin", fmCreate, true, "Cannot create file missing/new.bin", ENOENT},
        {"folder", fmCreate, true, "Cannot create file folder", EISDIR},
        {"absent.bin", fmOpenRead, false, "Cannot open file absent.bin", ENOENT},
        {"absent.bin", fmOpenReadWrite | fmShareExclusive, false, "Cannot open file absent.bin", ENOENT},
        {"folder", fmOpenRead, false, "Cannot open file folder", EISDIR}, // a folder is no file
    };
    for (const Case& C : Cases) {
        try {
            TFileStream F(C.Name, C.Mode);
            ADD_FAILURE() << C.Name << " opened";
        } catch (const EFCreateError& E) {
            EXPECT_TRUE(C.Create) << C.Name;
            EXPECT_EQ(E.Message, C.Message);
            EXPECT_EQ(E.OSError, C.OSError) << C.Name;
        } catch (const EFOpenError& E) {
            EXPECT_FALSE(C.Create) << C.Name;
            EXPECT_EQ(E.Message, C.Message);
            EXPECT_EQ(E.OSError, C.OSError) << C.Name;
        }
    }
}

TEST(FileStream, ModesGiveTheirAccess)
{
    WriteText("f.bin", "0123456789");
    {
        TFileStream Again("f.bin", fmCreate); // create replaces the file
        EXPECT_EQ(Again.Size(), 0);
        EXPECT_EQ(Again.Write("abc", 3), 3);
    }
    EXPECT_EQ(ReadText("f.bin"), "abc");

    char Buffer[4] = {};
    TFileStream ReadOnly("f.bin", fmOpenRead | fmShareDenyWrite);
    // Write reports that nothing was taken, while WriteBuffer turns the same shortfall into an
    // exception. Neither moves the position, so the Read below still gets all three bytes from the
    // start.
    EXPECT_EQ(ReadOnly.Write("x", 1), 0);
    EXPECT_THROW(ReadOnly.WriteBuffer("x", 1), EWriteError);
    EXPECT_EQ(ReadOnly.Read(Buffer, 3), 3);

    // ReadOnly is still open with fmShareDenyWrite here, so this line also needs share flags that
    // do not shut out a second stream of the same process.
    TFileStream WriteOnly("f.bin", fmOpenWrite | fmShareDenyNone);
    EXPECT_EQ(WriteOnly.Read(Buffer, 1), -1); // a failure, not the end of the file
    WriteOnly.SetPosition(1);
    WriteOnly.WriteBuffer("Z", 1);
    EXPECT_EQ(ReadText("f.bin"), "aZc"); // opening for writing keeps the contents

    TFileStream Both("f.bin", fmOpenReadWrite);
    Both.Seek(0, soEnd);
    Both.WriteBuffer("d", 1);
    Both.SetPosition(0);
    // The buffer holds exactly four bytes and leaves no room for a terminator, so the string below
    // is built with an explicit length.
    Both.ReadBuffer(Buffer, 4);
    EXPECT_EQ(std::string(Buffer, 4), "aZcd");
}

TEST(FileStream, SeeksAndSizesBeyondFourGigabytes)
{
    // The value is 5368709123, above 2^32. An offset cut to 32 bits would become 1073741827 (1 GiB
    // + 3), and the checks on Seek, Size and Position would show it.
    const int64_t Far = (int64_t{5} << 30) + 3; // 5 GiB + 3, sparse
    {
        TFileStream F("sparse.bin", fmCreate);
        EXPECT_EQ(F.Seek(Far, soBeginning), Far);
        F.WriteBuffer("tail", 4);
        EXPECT_EQ(F.Size(), Far + 4);
        EXPECT_EQ(F.Position(), Far + 4);
        EXPECT_EQ(F.Seek(-4, soEnd), Far);
        // The low 32 bits of 2^32 are all zero, so a truncated offset would land at 0. The step
        // back by one then has to borrow across the 32-bit boundary to reach 4294967295.
        EXPECT_EQ(F.Seek(int64_t{1} << 32, soBeginning), int64_t{1} << 32);
        EXPECT_EQ(F.Seek(-1, soCurrent), (int64_t{1} << 32) - 1);
    }
    TFileStream F("sparse.bin", fmOpenRead);
    EXPECT_EQ(F.Size(), Far + 4);
    // Starts two bytes before the text, inside the hole that the seek left. Six bytes are two
    // zeros plus "tail" and end exactly at Far + 4, the position that the failed seek must keep.
    F.SetPosition(Far - 2);
    char Buffer[6];
    F.ReadBuffer(Buffer, 6);
    EXPECT_EQ(std::string(Buffer, 6), std::string("\0\0tail", 6));
    EXPECT_EQ(F.Seek(-1, soBeginning), -1); // a failed seek reports -1 ...
    EXPECT_EQ(F.Position(), Far + 4);       // ... and leaves the position

    TFileStream Shrink("sparse.bin", fmOpenReadWrite);
    // Growing and shrinking both go through SetSize. Growing to 8 GiB also moves the position to
    // the new end, although nothing was read or written through this stream.
    Shrink.SetSize(int64_t{1} << 33);
    EXPECT_EQ(Shrink.Size(), int64_t{1} << 33);
    EXPECT_EQ(Shrink.Position(), int64_t{1} << 33);
    Shrink.SetSize(10);
    EXPECT_EQ(Shrink.Size(), 10);
    EXPECT_THROW(Shrink.SetSize(-1), EStreamError);
}

TEST(FileStream, ShortReadsReturnWhatThereIs)
{
    WriteText("short.bin", "0123456789");
    TFileStream F("short.bin", fmOpenRead);
    char Buffer[100];
    EXPECT_EQ(F.Read(Buffer, 100), 10);
    EXPECT_EQ(F.Read(Buffer, 100), 0); // at the end
    EXPECT_EQ(F.Read(Buffer, 0), 0);
    // Three bytes are left from position 7, so a request for four cannot be met. Read would return
    // the three; ReadBuffer has to raise.
    F.SetPosition(7);
    try {
        F.ReadBuffer(Buffer, 4);
        ADD_FAILURE() << "short read accepted";
    } catch (const EReadError& E) {
        EXPECT_EQ(E.Message, "Stream read error");
    }
    F.SetPosition(20); // past the end: reads nothing, raises nothing
    EXPECT_EQ(F.Read(Buffer, 1), 0);
}

TEST(FileStream, HandleStreamLeavesItsDescriptorOpen)
{
    const int Fd = ::open("handle.bin", O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(Fd, 0);
    {
        THandleStream H(Fd);
        H.WriteBuffer("abc", 3);
        EXPECT_EQ(H.Handle(), Fd);
    }
    // F_GETFD gives -1 for a closed descriptor, so any other answer shows that the end of H did
    // not close it. The test closes it itself.
    EXPECT_NE(::fcntl(Fd, F_GETFD), -1);
    // A seek by 0 only reports the offset. The 3 shows that the stream wrote through this very
    // descriptor and moved its offset.
    EXPECT_EQ(::lseek(Fd, 0, SEEK_CUR), 3);
    ::close(Fd);
}

// Real descriptors whose read fails: a file opened for writing only, a folder,
// and a file whose read fails with an I/O error at its first byte. None of
// them may look like a file that ended.
TEST(FileStream, AFailingReadIsNotTheEndOfTheData)
{
    WriteText("written.bin", "0123456789");
    const int WriteOnly = ::open("written.bin", O_WRONLY);
    const int Folder = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(WriteOnly, 0);
    ASSERT_GE(Folder, 0);
    char Buffer[16];
    for (const int Fd : {WriteOnly, Folder}) {
        THandleStream H(Fd);
        EXPECT_EQ(H.Read(Buffer, sizeof Buffer), -1);
        EXPECT_THROW(H.ReadBuffer(Buffer, 1), EReadError);
        TMemoryStream Copy;
        // The failure has to pass through the copy as well. If -1 were taken for the end of the
        // data, the caller would get an empty stream and no error.
        EXPECT_THROW(Copy.LoadFromStream(H), EReadError);
        ::close(Fd);
    }
    TFileStream Unreadable("/proc/self/mem", fmOpenRead); // offset 0 is never mapped
    EXPECT_EQ(Unreadable.Read(Buffer, sizeof Buffer), -1);
}

TEST(MemoryStream, GrowsAcrossManyWritesAndReadsBack)
{
    TMemoryStream M;
    std::string Expected;
    // Chunk lengths run from 1 to 97 and letters through the alphabet, about 20,000 writes in all.
    // Since 97 and 26 share no factor, length and letter pair up anew for 2522 chunks, so a
    // misplaced block shows in the comparison.
    for (int I = 0; Expected.size() < 1'000'000; ++I) {
        const std::string Chunk(static_cast<size_t>(I % 97 + 1), static_cast<char>('a' + I % 26));
        EXPECT_EQ(M.Write(Chunk.data(), static_cast<int64_t>(Chunk.size())),
                  static_cast<int64_t>(Chunk.size()));
        Expected += Chunk;
    }
    EXPECT_EQ(M.Size(), static_cast<int64_t>(Expected.size()));
    EXPECT_EQ(Contents(M), Expected);
    M.SetPosition(0);
    std::string Back(Expected.size(), '\0');
    M.ReadBuffer(Back.data(), static_cast<int64_t>(Back.size()));
    EXPECT_EQ(Back, Expected);
    EXPECT_EQ(M.Read(Back.data(), 1), 0);
}

TEST(MemoryStream, SeekPastTheEndAndWriteFillsTheGapWithZeros)
{
    TMemoryStream M;
    M.WriteBuffer("ab", 2);
    // The position is 2 after the write, and 2 + 3 gives 5. The later write of one byte at 5 makes
    // the size 6 and has to zero bytes 2 to 4.
    EXPECT_EQ(M.Seek(3, soCurrent), 5);
    EXPECT_EQ(M.Size(), 2); // a seek alone does not grow the stream
    char C;
    EXPECT_EQ(M.Read(&C, 1), 0);
    M.WriteBuffer("z", 1);
    EXPECT_EQ(Contents(M), std::string("ab\0\0\0z", 6));
    // The size is 6, so this aims at -1, before the start. The seek is refused and the position
    // stays at 6.
    EXPECT_EQ(M.Seek(-7, soEnd), -1);
    EXPECT_EQ(M.Position(), 6);
    M.SetSize(3);
    EXPECT_EQ(M.Position(), 3); // clamped to the new size
    EXPECT_EQ(Contents(M), std::string("ab\0", 3));
    M.Clear();
    EXPECT_EQ(M.Size(), 0);
    EXPECT_EQ(M.Position(), 0);
}

TEST(MemoryStream, FileRoundTripAndCopyFrom)
{
    TMemoryStream M;
    M.WriteBuffer("header|body", 11);
    M.SaveToFile("m.bin");
    TMemoryStream Loaded;
    Loaded.LoadFromFile("m.bin");
    EXPECT_EQ(Contents(Loaded), "header|body");
    EXPECT_EQ(Loaded.Position(), 0);

    TFileStream Source("m.bin", fmOpenRead);
    Source.SetPosition(7);
    TMemoryStream Part;
    // "header|" takes seven bytes, so the source stands at the "b" and exactly the four bytes of
    // "body" remain.
    EXPECT_EQ(Part.CopyFrom(Source, 4), 4); // from the current position
    EXPECT_EQ(Contents(Part), "body");
    TMemoryStream Whole;
    EXPECT_EQ(Whole.CopyFrom(Source, 0), 11); // 0: all of it, from the start
    EXPECT_EQ(Contents(Whole), "header|body");
    // Only 2 of the 11 bytes are left from here. A count other than 0 must be met in full, so
    // asking for 5 raises and does not copy less.
    Source.SetPosition(9);
    EXPECT_THROW(Whole.CopyFrom(Source, 5), EReadError);
}

TEST(StringStream, OverwritesInPlaceAndExtends)
{
    TStringStream S("hello world");
    EXPECT_EQ(S.Size(), 11);
    S.SetPosition(6);
    S.WriteBuffer("W", 1);
    EXPECT_EQ(S.DataString(), "hello World");
    // The overwrite at 6 left the position at 7. Without this seek the "!!" would replace the "or"
    // of "World" and not extend the text.
    S.Seek(0, soEnd);
    S.WriteBuffer("!!", 2);
    EXPECT_EQ(S.DataString(), "hello World!!");
    S.SetPosition(0);
    char Buffer[5];
    S.ReadBuffer(Buffer, 5);
    EXPECT_EQ(std::string(Buffer, 5), "hello");
}

} // namespace
