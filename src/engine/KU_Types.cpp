/*
 * Reads and writes the binary store files through one buffered stream, and words the messages
 * about stores that cannot be loaded or saved. Written fields gather in FOut and pass to FSaveFile
 * in blocks, with the rest handed over by Commit, without which a new file does not take effect.
 * Reads are served from FIn, which FillInput refills from the handle. A valid FHandle marks an
 * opened existing file; creating and memory streams keep it at -1, and Read, Write and Seek branch
 * on that.
 */
#include "KU_Types.h"

#include "platform/SaveFile.h"
#include "rtl/SysUtils.h"
#include "rtl/TextCodec.h"

#include <QFileInfo>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Store files reach the disk, and are read from it, in blocks of this size.
constexpr size_t WriteBlockSize = 1 << 20;
constexpr size_t ReadAheadSize = 64 * 1024;

// Opens an existing regular file with the access the open mode asks for; -1
// on failure. A folder, a device or a pipe is refused (without blocking on a
// pipe that has no writer).
int OpenExisting(const std::string& FileName, uint16_t Mode)
{
    // Indexed by the low two bits of the mode; the fourth entry keeps a value of 3 inside the
    // table.
    static const int Access[] = {O_RDONLY, O_WRONLY, O_RDWR, O_RDWR};
    int Handle;
    // A signal can interrupt open before it finishes, so EINTR means try again, not failure.
    do
        Handle = ::open(FileName.c_str(), Access[Mode & 3] | O_CLOEXEC | O_NONBLOCK);
    while (Handle < 0 && errno == EINTR);
    struct stat Info
    {
    };
    // O_NONBLOCK was needed only for the open itself and is cleared once the file proves regular.
    // If any of these steps fails the handle is closed here, since the caller sees only -1.
    if (Handle >= 0 && (::fstat(Handle, &Info) != 0 || !S_ISREG(Info.st_mode) ||
                        ::fcntl(Handle, F_SETFL, ::fcntl(Handle, F_GETFL) & ~O_NONBLOCK) != 0)) {
        ::close(Handle);
        return -1;
    }
    return Handle;
}

// The longest prefix of at most Limit bytes that does not end inside a UTF-8 sequence.
size_t CharacterBoundary(const std::string& Text, size_t Limit)
{
    if (Text.size() <= Limit)
        return Text.size();
    // Text[Cut] is the first byte left out; while it is a continuation byte, the cut would split a
    // character. With Limit 65535 and a three-byte character starting at 65534, Cut steps back
    // once to 65534 and the whole character is dropped. Three steps suffice, as a UTF-8 sequence
    // has at most four bytes.
    size_t Cut = Limit;
    for (int i = 0; i < 3 && Cut > 0 && (static_cast<uint8_t>(Text[Cut]) & 0xC0) == 0x80; ++i)
        --Cut;
    // Still on a continuation byte after stepping back: the text is not UTF-8 here, so it is cut
    // at Limit exactly.
    return (static_cast<uint8_t>(Text[Cut]) & 0xC0) == 0x80 ? Limit : Cut;
}

} // namespace

TMyFileStream::TMyFileStream(const std::string& FileName, uint16_t Mode)
    : THandleStream(-1), FFileName(FileName)
{
    if (Mode == fmCreate) {
        FSaveFile = std::make_unique<TSaveFile>(FileName, TNewFileAccess::Private);
        if (!FSaveFile->Open())
            throw EFCreateError(Format("Cannot create file %s", FileName.c_str()));
        return;
    }
    FHandle = OpenExisting(FileName, Mode);
    if (FHandle < 0)
        throw EFOpenError(Format("Cannot open file %s", FileName.c_str()));
}

TMyFileStream::TMyFileStream() : THandleStream(-1) {}

TMyFileStream::~TMyFileStream()
{
    if (FHandle >= 0)
        ::close(FHandle);
}

int64_t TMyFileStream::Read(void* Buffer, int64_t Count)
{
    char* To = static_cast<char*>(Buffer);
    int64_t Done = 0;
    // A request may span blocks: with 100 bytes left in FIn and 300 asked for, 100 are copied,
    // FillInput runs, and 200 follow.
    while (Done < Count && (FInPos < FIn.size() || FillInput())) {
        const size_t Part = std::min(FIn.size() - FInPos, static_cast<size_t>(Count - Done));
        std::memcpy(To + Done, FIn.data() + FInPos, Part);
        FInPos += Part;
        Done += static_cast<int64_t>(Part);
    }
    // The flag is never reset, so one test after a whole record covers all its fields.
    if (Done < Count)
        FReadPastEnd = true;
    return Done;
}

// A failing read counts as the end of the file: readers take what came
// before it as all there is, and the end marker decides.
bool TMyFileStream::FillInput()
{
    FIn.resize(ReadAheadSize);
    FInPos = 0;
    const int64_t Got = FHandle >= 0 ? THandleStream::Read(FIn.data(), ReadAheadSize) : 0;
    FIn.resize(static_cast<size_t>(std::max<int64_t>(Got, 0)));
    return !FIn.empty();
}

int64_t TMyFileStream::Write(const void* Buffer, int64_t Count)
{
    if (FHandle >= 0) { // an existing file opened for writing
        // Reading ahead left the file's own position beyond the reader's. Seeking to the reader's
        // position first makes the bytes land where the reader stopped, and drops the stale
        // read-ahead.
        if (FInPos < FIn.size())
            Seek(Seek(0, soCurrent), soBeginning);
        return THandleStream::Write(Buffer, Count);
    }
    // After a failed write nothing more is gathered; Commit reports the failure. A memory stream
    // has no FSaveFile and goes on collecting.
    if (Count <= 0 || (FSaveFile && FSaveFile->Failed()))
        return 0;
    FOut.append(static_cast<const char*>(Buffer), static_cast<size_t>(Count));
    if (FSaveFile && FOut.size() >= WriteBlockSize)
        FlushOutput();
    return Count;
}

void TMyFileStream::FlushOutput()
{
    // FSaveFile must exist: both callers check it first.
    FSaveFile->Write(FOut.data(), FOut.size());
    FOut.clear();
}

// The position a reader sees is behind the file's by what was read ahead
// and not yet handed out; a move drops what was read ahead.
int64_t TMyFileStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    if (FHandle < 0) { // writing: only the position can be asked
        const int64_t Written =
            (FSaveFile ? FSaveFile->BytesWritten() : 0) + static_cast<int64_t>(FOut.size());
        return Origin == soCurrent && Offset == 0 ? Written : -1;
    }
    // With the file at 65536 and 65000 bytes not yet handed out, the reader is at 536. A relative
    // move of 10 therefore becomes the absolute position 546. Asking only for the position returns
    // early and keeps the read-ahead.
    const int64_t Ahead = static_cast<int64_t>(FIn.size() - FInPos);
    if (Origin == soCurrent) {
        const int64_t Here = THandleStream::Seek(0, soCurrent) - Ahead;
        if (Offset == 0)
            return Here;
        Offset += Here;
        Origin = soBeginning;
    }
    FIn.clear();
    FInPos = 0;
    return THandleStream::Seek(Offset, Origin);
}

void TMyFileStream::Commit()
{
    if (!FSaveFile)
        return;
    // The last bytes, fewer than a block, are still in FOut and must go out before the file is put
    // in place.
    FlushOutput();
    if (!FSaveFile->Commit())
        throw EWriteError(FSaveFile->ErrorText());
}

void TMyFileStream::ReserveData(size_t Size)
{
    FOut.reserve(Size);
}

std::string TMyFileStream::TakeData()
{
    return std::exchange(FOut, std::string());
}

template <typename T> void TMyFileStream::WriteLE(T Value)
{
    uint8_t Bytes[sizeof(T)];
    // Shifting, not copying memory, fixes the byte order on any machine: the Word 0x0102 is stored
    // as 02 01.
    for (size_t i = 0; i < sizeof(T); ++i)
        Bytes[i] = static_cast<uint8_t>(Value >> (8 * i));
    Write(Bytes, sizeof(T));
}

template <typename T> T TMyFileStream::ReadLE()
{
    // Bytes starts zeroed, so a value cut off by the end of the file has zeros for its missing
    // bytes, and ReadPastEnd tells it from a real one.
    uint8_t Bytes[sizeof(T)] = {};
    Read(Bytes, sizeof(T));
    T Value = 0;
    // The inner cast widens the byte before the shift; an int could not be shifted by the 56 bits
    // an Int64 needs.
    for (size_t i = 0; i < sizeof(T); ++i)
        Value |= static_cast<T>(static_cast<T>(Bytes[i]) << (8 * i));
    return Value;
}

void TMyFileStream::WriteMagic(std::string_view Magic)
{
    Write(Magic.data(), static_cast<int64_t>(Magic.size()));
}

void TMyFileStream::WriteByte(uint8_t Value)
{
    WriteLE(Value);
}

void TMyFileStream::WriteBoolean(bool Value)
{
    WriteLE<uint8_t>(Value ? 1 : 0);
}

void TMyFileStream::WriteWord(uint16_t Value)
{
    WriteLE(Value);
}

void TMyFileStream::WriteInteger(int32_t Value)
{
    WriteLE(static_cast<uint32_t>(Value));
}

void TMyFileStream::WriteCardinal(uint32_t Value)
{
    WriteLE(Value);
}

void TMyFileStream::WriteInt64(int64_t Value)
{
    WriteLE(static_cast<uint64_t>(Value));
}

void TMyFileStream::WriteDouble(double Value)
{
    WriteLE(std::bit_cast<uint64_t>(Value));
}

void TMyFileStream::WriteString(const std::string& Text)
{
    // The length is settled before the Word is written, so the prefix always matches the bytes
    // that follow.
    const size_t Length = CharacterBoundary(Text, MaxStoreStringLength);
    WriteWord(static_cast<uint16_t>(Length));
    Write(Text.data(), static_cast<int64_t>(Length));
}

bool TMyFileStream::ReadMagic(std::string_view Magic)
{
    std::string Bytes(Magic.size(), '\0');
    Read(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    return !FReadPastEnd && Bytes == Magic;
}

bool TMyFileStream::ReadEndMarker()
{
    // The flag is tested twice: before, for an earlier short read, and after, since the marker
    // itself may be cut off.
    return !FReadPastEnd && ReadCardinal() == StoreEndMarker && !FReadPastEnd;
}

bool TMyFileStream::AtEnd()
{
    // May read the next block ahead, but consumes nothing and leaves ReadPastEnd alone.
    return FInPos >= FIn.size() && !FillInput();
}

uint8_t TMyFileStream::ReadByte()
{
    return ReadLE<uint8_t>();
}

bool TMyFileStream::ReadBoolean()
{
    return ReadByte() != 0;
}

uint16_t TMyFileStream::ReadWord()
{
    return ReadLE<uint16_t>();
}

int32_t TMyFileStream::ReadInteger()
{
    return static_cast<int32_t>(ReadLE<uint32_t>());
}

uint32_t TMyFileStream::ReadCardinal()
{
    return ReadLE<uint32_t>();
}

int64_t TMyFileStream::ReadInt64()
{
    return static_cast<int64_t>(ReadLE<uint64_t>());
}

double TMyFileStream::ReadDouble()
{
    return std::bit_cast<double>(ReadLE<uint64_t>());
}

std::string TMyFileStream::ReadString()
{
    // The Word prefix limits the allocation to 65535 bytes even in a damaged file; the text then
    // shrinks to what was really read.
    std::string Text(ReadWord(), '\0');
    const int64_t Done = Read(Text.data(), static_cast<int64_t>(Text.size()));
    Text.resize(static_cast<size_t>(Done));
    if (IsValidUtf8(Text))
        return Text;
    return StoredStringToUtf8(Text);
}

std::string StoreFilePath(const std::string& FileName)
{
    return QFileInfo(QString::fromStdString(FileName)).absoluteFilePath().toStdString();
}

std::string DamagedStoreMessage(const std::string& Text, const std::string& FileName)
{
    const std::string Path = StoreFilePath(FileName);
    // The copy is promised only for a file that exists, as KeepDamagedCopy makes none otherwise.
    const std::string Copy =
        FileExists(FileName) ? "\nA copy of it is kept as " + Path + ".bad before anything is saved over it."
                             : "";
    return Text + "\n" + Path + Copy;
}

std::string NewerStoreMessage(const std::string& FileName)
{
    return "The file " + StoreFilePath(FileName) +
           " was written by a newer version of Kestrix and is left as it is.\n"
           "Changes made now are not saved into it.";
}

std::string FolderAtStoreMessage(const std::string& FileName)
{
    return "A folder stands where the file " + StoreFilePath(FileName) +
           " belongs, so nothing can be saved there.\n"
           "Remove or rename the folder to keep the changes made now.";
}

bool KeepDamagedCopy(const std::string& FileName, std::string& Error)
{
    if (!FileExists(FileName))
        return true;
    try {
        TMyFileStream Damaged(FileName, fmOpenRead);
        std::string Data(static_cast<size_t>(Damaged.Size()), '\0');
        Damaged.Read(Data.data(), static_cast<int64_t>(Data.size()));
        // A short read would make an incomplete copy, so it counts as failure and the caller keeps
        // the original. An empty file asks for 0 bytes, which does not set the flag, and gets an
        // empty copy.
        if (Damaged.ReadPastEnd()) {
            Error = "it cannot be read";
            return false;
        }
        return SaveFileAtomically(FileName + ".bad", Data, Error, TNewFileAccess::Private);
    } catch (const Exception& E) {
        Error = E.Message;
        return false;
    }
}
