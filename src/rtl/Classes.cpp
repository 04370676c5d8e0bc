/*
 * Line lists with attached objects, and byte streams over file handles and memory. The TStrings
 * methods are built on a few basic ones such as Get, Insert and Count, which TStringList supplies
 * over one vector; in its sorted state every search and insertion relies on the order that Find
 * expects. Loading and saving a list goes through a stream: ReadToEnd collects the bytes and
 * SetText splits them, while Text joins the lines and WriteBuffer sends them. Read and Write
 * report short counts, and ReadBuffer, WriteBuffer and CopyFrom turn those into exceptions.
 */
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The system's reason goes with the exception: callers tell the user why.
template <typename TError> [[noreturn]] void ThrowWithReason(const std::string& Text, int Reason)
{
    TError Error(Text);
    Error.OSError = Reason;
    throw Error;
}

// Also the size of the stack buffer in ReadToEnd, so a larger value costs stack in the calling
// thread.
constexpr int64_t CopyBlockSize = 64 * 1024;

[[noreturn]] void ListIndexError(int Index)
{
    throw EStringListError(Format("List index out of bounds (%d)", Index));
}

[[noreturn]] void SortedListError()
{
    throw EStringListError("Operation not allowed on sorted list");
}

// Moves bytes with a POSIX call until all moved, the end, or an error.
// Moves up to Count bytes; -1 when the platform failed before anything moved.
template <typename Buffer, typename Call> int64_t MoveAll(Buffer* Data, int64_t Count, Call IoCall)
{
    // A call may move fewer bytes than asked, so the loop goes on from Done. EINTR means a signal
    // came before anything moved, and the call is simply repeated. An error after some progress
    // returns the partial count, since those bytes have already left or reached the handle.
    int64_t Done = 0;
    while (Done < Count) {
        // POSIX does not define the result of a single call for more than SSIZE_MAX bytes.
        const size_t Chunk = static_cast<size_t>(std::min<int64_t>(Count - Done, SSIZE_MAX));
        const ssize_t Moved = IoCall(static_cast<Buffer*>(Data) + Done, Chunk);
        if (Moved > 0)
            Done += Moved;
        else if (Moved == 0)
            break;
        else if (errno != EINTR)
            return Done > 0 ? Done : -1;
    }
    return Done;
}

} // namespace

// Starts at the stream's current position, without rewinding. A handle stream that fails midway
// first hands over the bytes it got; a lasting error then shows as -1 on the next Read.
std::string ReadToEnd(TStream& Stream)
{
    std::string Result;
    char Block[CopyBlockSize];
    int64_t Got;
    while ((Got = Stream.Read(Block, sizeof Block)) > 0)
        Result.append(Block, static_cast<size_t>(Got));
    // A failing read must not pass for the end: the caller would take part of
    // the data for all of it.
    if (Got < 0)
        throw EReadError("Stream read error");
    return Result;
}

// ------------------------------------------------------------------ TStrings

int TStrings::Add(const std::string& S)
{
    const int Index = Count();
    Insert(Index, S);
    return Index;
}

// The object goes to the index Add returns, which need not be the end. In a sorted list with
// dupIgnore that is the line already there, whose object is then replaced.
int TStrings::AddObject(const std::string& S, TObject* AObject)
{
    const int Index = Add(S);
    PutObject(Index, AObject);
    return Index;
}

void TStrings::InsertObject(int Index, const std::string& S, TObject* AObject)
{
    Insert(Index, S);
    PutObject(Index, AObject);
}

void TStrings::AddStrings(const TStrings& Strings)
{
    // The count is taken once, before adding: a list added to itself would otherwise grow ahead of
    // the loop without end.
    const int N = Strings.Count();
    for (int I = 0; I < N; ++I)
        AddObject(Strings.Get(I), Strings.GetObject(I));
}

void TStrings::Assign(const TStrings& Source)
{
    // Clear would empty the source as well if both were the same list.
    if (&Source == this)
        return;
    Clear();
    NameValueSeparator = Source.NameValueSeparator;
    AddStrings(Source);
}

int TStrings::IndexOf(const std::string& S) const
{
    const int N = Count();
    for (int I = 0; I < N; ++I)
        if (CompareStrings(Get(I), S) == 0)
            return I;
    return -1;
}

int TStrings::IndexOfObject(const TObject* AObject) const
{
    const int N = Count();
    for (int I = 0; I < N; ++I)
        if (GetObject(I) == AObject)
            return I;
    return -1;
}

// Gives the part before the first separator: "a=b=c" has the name "a" and the value "b=c" when the
// separator is '='. A line without a separator gives an empty text here and in ValueFromIndex. A
// separator of '\0' turns the splitting off.
std::string TStrings::Names(int Index) const
{
    const std::string S = Get(Index);
    const size_t At = NameValueSeparator == '\0' ? std::string::npos : S.find(NameValueSeparator);
    return At == std::string::npos ? std::string() : S.substr(0, At);
}

std::string TStrings::ValueFromIndex(int Index) const
{
    const std::string S = Get(Index);
    const size_t At = NameValueSeparator == '\0' ? std::string::npos : S.find(NameValueSeparator);
    return At == std::string::npos ? std::string() : S.substr(At + 1);
}

// Lines without a separator are passed over, so a line "abc" is not found under the name "abc".
// The first match wins; later lines with the same name stay out of reach.
int TStrings::IndexOfName(const std::string& Name) const
{
    if (NameValueSeparator == '\0')
        return -1;
    const int N = Count();
    for (int I = 0; I < N; ++I) {
        const std::string S = Get(I);
        const size_t At = S.find(NameValueSeparator);
        if (At != std::string::npos && CompareStrings(S.substr(0, At), Name) == 0)
            return I;
    }
    return -1;
}

// A missing name and a name with nothing after the separator both give an empty text; IndexOfName
// tells them apart.
std::string TStrings::Values(const std::string& Name) const
{
    const int Index = IndexOfName(Name);
    return Index < 0 ? std::string() : ValueFromIndex(Index);
}

// An empty Value removes the line instead of storing "Name=", and does nothing when the name is
// missing. Otherwise the first line with that name is replaced, or a new one is added.
void TStrings::SetValue(const std::string& Name, const std::string& Value)
{
    const int Index = IndexOfName(Name);
    if (Value.empty()) {
        if (Index >= 0)
            Delete(Index);
        return;
    }
    const std::string Line = Name + NameValueSeparator + Value;
    if (Index < 0)
        Add(Line);
    else
        ReplaceLine(Index, Line);
}

void TStrings::ReplaceLine(int Index, const std::string& S)
{
    Put(Index, S);
}

// The last line gets a line break too, so a list holding one empty line gives "\r\n" and differs
// from an empty list.
std::string TStrings::Text() const
{
    std::string Result;
    const int N = Count();
    for (int I = 0; I < N; ++I)
        Result.append(Get(I)).append("\r\n");
    return Result;
}

// Accepts CR LF, a lone CR and a lone LF, even mixed: "a\r\nb\n\nc" gives "a", "b", "" and "c". A
// break at the very end adds no empty line, which makes the output of Text load back with the same
// number of lines.
void TStrings::SetText(const std::string& Value)
{
    Clear();
    size_t Start = 0;
    while (Start < Value.size()) {
        const size_t Break = Value.find_first_of("\r\n", Start);
        if (Break == std::string::npos) {
            Add(Value.substr(Start));
            break;
        }
        Add(Value.substr(Start, Break - Start));
        // The bounds test comes before the look at the next character, as a CR may be the last
        // one.
        const bool CrLf = Value[Break] == '\r' && Break + 1 < Value.size() && Value[Break + 1] == '\n';
        Start = Break + (CrLf ? 2 : 1);
    }
}

void TStrings::LoadFromFile(const std::string& FileName)
{
    TFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(Stream);
}

void TStrings::SaveToFile(const std::string& FileName) const
{
    TFileStream Stream(FileName, fmCreate);
    SaveToStream(Stream);
}

// Reads from where the stream stands, whereas TMemoryStream::LoadFromStream goes back to the start
// first. If the read throws, the list still has its old lines, because SetText has not run yet.
void TStrings::LoadFromStream(TStream& Stream)
{
    SetText(ReadToEnd(Stream));
}

void TStrings::SaveToStream(TStream& Stream) const
{
    const std::string S = Text();
    Stream.WriteBuffer(S.data(), static_cast<int64_t>(S.size()));
}

int TStrings::CompareStrings(const std::string& S1, const std::string& S2) const
{
    return CompareText(S1, S2);
}

// --------------------------------------------------------------- TStringList

TStringList::TStringList(const TStringList& Other)
    : TStrings(Other), Duplicates(Other.Duplicates), FList(Other.FList), FSorted(Other.FSorted),
      FCaseSensitive(Other.FCaseSensitive)
{
}

TStringList& TStringList::operator=(const TStringList& Other)
{
    if (&Other != this) {
        // Must come before OwnsObjects changes: the old objects are freed under the old ownership.
        Clear();
        NameValueSeparator = Other.NameValueSeparator;
        Duplicates = Other.Duplicates;
        // The copied pointers refer to the same objects as in Other. Two owning lists would delete
        // them twice.
        OwnsObjects = false;
        FList = Other.FList;
        FSorted = Other.FSorted;
        FCaseSensitive = Other.FCaseSensitive;
    }
    return *this;
}

TStringList::~TStringList()
{
    Clear();
}

int TStringList::Count() const
{
    return static_cast<int>(FList.size());
}

void TStringList::CheckIndex(int Index) const
{
    if (Index < 0 || Index >= Count())
        ListIndexError(Index);
}

void TStringList::FreeObject(TObject* AObject)
{
    if (OwnsObjects)
        delete AObject;
}

std::string TStringList::Get(int Index) const
{
    CheckIndex(Index);
    return FList[static_cast<size_t>(Index)].FString;
}

void TStringList::Put(int Index, const std::string& S)
{
    // A text written in place could break the order Find depends on. ReplaceLine is the way to
    // change a line of a sorted list.
    if (FSorted)
        SortedListError();
    CheckIndex(Index);
    FList[static_cast<size_t>(Index)].FString = S;
}

TObject* TStringList::GetObject(int Index) const
{
    CheckIndex(Index);
    return FList[static_cast<size_t>(Index)].FObject;
}

void TStringList::PutObject(int Index, TObject* AObject)
{
    CheckIndex(Index);
    TObject*& Slot = FList[static_cast<size_t>(Index)].FObject;
    // Storing the same pointer again must not free it. The slot gets its new value before the old
    // object is deleted, so the list does not hold a dangling pointer while that destructor runs.
    if (Slot != AObject) {
        TObject* Old = Slot;
        Slot = AObject;
        FreeObject(Old);
    }
}

void TStringList::InsertItem(int Index, const std::string& S, TObject* AObject)
{
    FList.insert(FList.begin() + Index, TStringItem{S, AObject});
}

void TStringList::Insert(int Index, const std::string& S)
{
    if (FSorted)
        SortedListError();
    // Index may equal Count, which appends.
    if (Index < 0 || Index > Count())
        ListIndexError(Index);
    InsertItem(Index, S, nullptr);
}

void TStringList::Delete(int Index)
{
    CheckIndex(Index);
    TObject* Old = FList[static_cast<size_t>(Index)].FObject;
    FList.erase(FList.begin() + Index);
    FreeObject(Old);
}

void TStringList::Clear()
{
    // The items are moved out first, so the list is already empty while the objects are being
    // deleted.
    std::vector<TStringItem> Old;
    Old.swap(FList);
    for (const TStringItem& Item : Old)
        FreeObject(Item.FObject);
}

int TStringList::Add(const std::string& S)
{
    if (!FSorted) {
        InsertItem(Count(), S, nullptr);
        return Count() - 1;
    }
    int Index = 0;
    // Find sets Index in either case: to the first equal line, or to the place where S belongs. An
    // accepted duplicate therefore goes in front of its equals.
    if (Find(S, Index)) {
        if (Duplicates == dupIgnore)
            return Index;
        if (Duplicates == dupError)
            throw EStringListError("String list does not allow duplicates");
    }
    InsertItem(Index, S, nullptr);
    return Index;
}

int TStringList::IndexOf(const std::string& S) const
{
    if (!FSorted)
        return TStrings::IndexOf(S);
    int Index = 0;
    return Find(S, Index) ? Index : -1;
}

int TStringList::CompareStrings(const std::string& S1, const std::string& S2) const
{
    return FCaseSensitive ? CompareStr(S1, S2) : CompareText(S1, S2);
}

bool TStringList::Find(const std::string& S, int& Index) const
{
    bool Found = false;
    int L = 0;
    int H = Count() - 1;
    while (L <= H) {
        const int I = (L + H) / 2;
        const int C = CompareStrings(FList[static_cast<size_t>(I)].FString, S);
        if (C < 0) {
            L = I + 1;
        } else {
            H = I - 1;
            Found = Found || C == 0;
        }
    }
    Index = L;
    return Found;
}

void TStringList::SortItems(const TStringListSortCompare& Compare)
{
    if (FList.size() < 2)
        return;
    // Positions are sorted rather than items, because Compare looks lines up by index and FList
    // must hold still meanwhile. For c, a, b the order becomes 1, 2, 0, and the items are then
    // moved over in that sequence with their objects. Equal lines keep their relative order.
    std::vector<int> Order(FList.size());
    std::iota(Order.begin(), Order.end(), 0);
    std::stable_sort(Order.begin(), Order.end(), [&](int A, int B) { return Compare(*this, A, B) < 0; });
    std::vector<TStringItem> Sorted;
    Sorted.reserve(FList.size());
    for (int I : Order)
        Sorted.push_back(std::move(FList[static_cast<size_t>(I)]));
    FList.swap(Sorted);
}

void TStringList::Sort()
{
    SortItems([](const TStringList& List, int A, int B) {
        return List.CompareStrings(List.FList[static_cast<size_t>(A)].FString,
                                   List.FList[static_cast<size_t>(B)].FString);
    });
}

void TStringList::CustomSort(const TStringListSortCompare& Compare)
{
    // A sorted list is left as it is, since a foreign order would make Find fail.
    if (!FSorted)
        SortItems(Compare);
}

void TStringList::SetSorted(bool Value)
{
    // Sorting happens just on the change from unsorted to sorted. Duplicates already in the list
    // stay, whatever the Duplicates setting, and switching off keeps the current order.
    if (Value && !FSorted)
        Sort();
    FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value)
{
    if (Value == FCaseSensitive)
        return;
    // Set before Sort, which compares through this flag. A sorted list must be reordered because
    // the two comparisons can rank lines differently.
    FCaseSensitive = Value;
    if (FSorted)
        Sort();
}

void TStringList::ReplaceLine(int Index, const std::string& S)
{
    if (!FSorted) {
        Put(Index, S);
        return;
    }
    // The line is taken out and put back where the new text belongs, so its index may change. The
    // object moves along without being freed, and Duplicates is not consulted. Removal comes first
    // so that Find sees just the remaining lines.
    CheckIndex(Index);
    TObject* Kept = FList[static_cast<size_t>(Index)].FObject;
    FList.erase(FList.begin() + Index);
    int At = 0;
    Find(S, At);
    InsertItem(At, S, Kept);
}

// ------------------------------------------------------------------- TStream

int64_t TStream::Size()
{
    // The size is found by seeking to the end, so the old position has to be restored afterwards.
    const int64_t Pos = Seek(0, soCurrent);
    const int64_t End = Seek(0, soEnd);
    Seek(Pos, soBeginning);
    return End;
}

void TStream::ReadBuffer(void* Buffer, int64_t Count)
{
    if (Count != 0 && Read(Buffer, Count) != Count)
        throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count)
{
    if (Count != 0 && Write(Buffer, Count) != Count)
        throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count)
{
    // Zero or less means the whole source from its start; a positive Count copies from the current
    // position. 150000 bytes go in blocks of 65536, 65536 and 18928. A source that ends early
    // raises EReadError, with the earlier blocks already written.
    if (Count <= 0) {
        Source.SetPosition(0);
        Count = Source.Size();
    }
    std::vector<char> Block(static_cast<size_t>(std::min(Count, CopyBlockSize)));
    for (int64_t Left = Count; Left > 0;) {
        const int64_t N = std::min<int64_t>(Left, static_cast<int64_t>(Block.size()));
        Source.ReadBuffer(Block.data(), N);
        WriteBuffer(Block.data(), N);
        Left -= N;
    }
    return Count;
}

// ------------------------------------------------------------- THandleStream

int64_t THandleStream::Read(void* Buffer, int64_t Count)
{
    return MoveAll(static_cast<char*>(Buffer), Count,
                   [this](char* P, size_t N) { return ::read(FHandle, P, N); });
}

int64_t THandleStream::Write(const void* Buffer, int64_t Count)
{
    const int64_t Done = MoveAll(static_cast<const char*>(Buffer), Count,
                                 [this](const char* P, size_t N) { return ::write(FHandle, P, N); });
    // Unlike Read, Write reports a failure as 0 bytes; WriteBuffer notices the short count.
    return std::max<int64_t>(Done, 0);
}

int64_t THandleStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    // Indexed by Origin, so the order here must match the values of TSeekOrigin.
    static const int Whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    return ::lseek(FHandle, static_cast<off_t>(Offset), Whence[Origin]);
}

void THandleStream::SetSize(int64_t NewSize)
{
    // ftruncate does not move the file position; the Seek before it leaves the position at the new
    // end.
    if (NewSize < 0 || Seek(NewSize, soBeginning) < 0 ||
        ::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0)
        throw EStreamError(Format("Cannot set the stream size to %lld: %s", static_cast<long long>(NewSize),
                                  std::strerror(errno)));
}

// --------------------------------------------------------------- TFileStream

TFileStream::TFileStream(const std::string& AFileName, uint16_t Mode)
    : THandleStream(-1), FFileName(AFileName)
{
    if (Mode == fmCreate) {
        FHandle = ::open(AFileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (FHandle < 0) {
            // Saved at once, as building the message may change errno.
            const int Reason = errno;
            ThrowWithReason<EFCreateError>(Format("Cannot create file %s", AFileName.c_str()), Reason);
        }
        return;
    }
    static const int Access[] = {O_RDONLY, O_WRONLY, O_RDWR, -1};
    // The two lowest bits of Mode choose the access, and the value 3 is refused with EINVAL. The
    // remaining bits have no effect here.
    const int Flags = Access[Mode & 3];
    FHandle = Flags < 0 ? -1 : ::open(AFileName.c_str(), Flags | O_CLOEXEC);
    int Reason = Flags < 0 ? EINVAL : errno;
    struct stat St;
    // Opening a directory for reading succeeds on POSIX systems, so it has to be turned away
    // separately.
    if (FHandle >= 0 && ::fstat(FHandle, &St) == 0 && !S_ISDIR(St.st_mode))
        return;
    // The destructor does not run when the constructor throws, so the handle must be closed here.
    if (FHandle >= 0) {
        Reason = EISDIR;
        ::close(FHandle);
    }
    ThrowWithReason<EFOpenError>(Format("Cannot open file %s", AFileName.c_str()), Reason);
}

TFileStream::~TFileStream()
{
    if (FHandle >= 0)
        ::close(FHandle);
}

// ------------------------------------------------------------- TMemoryStream

int64_t TMemoryStream::Read(void* Buffer, int64_t Count)
{
    // Negative when Seek has moved past the end; the read then returns 0 like any read at the end.
    const int64_t Available = static_cast<int64_t>(FData.size()) - FPosition;
    const int64_t N = std::min(Count, Available);
    if (N <= 0)
        return 0;
    std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(N));
    FPosition += N;
    return N;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count)
{
    if (Count <= 0)
        return 0;
    const int64_t End = FPosition + Count;
    try {
        // Writing past the end fills the gap with zero bytes: with 10 bytes held and the position
        // at 15, writing 5 bytes gives a size of 20, and bytes 10 to 14 are zero.
        if (End > static_cast<int64_t>(FData.size()))
            FData.resize(static_cast<size_t>(End));
    } catch (const std::exception&) {
        return 0; // out of memory: nothing moved
    }
    std::memcpy(FData.data() + FPosition, Buffer, static_cast<size_t>(Count));
    FPosition = End;
    return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    const int64_t Base = Origin == soBeginning ? 0 : (Origin == soCurrent ? FPosition : Size());
    // A target before the start is refused and the position stays put. A target past the end is
    // allowed and does not change the size.
    if (Base + Offset < 0)
        return -1;
    FPosition = Base + Offset;
    return FPosition;
}

int64_t TMemoryStream::Size()
{
    return static_cast<int64_t>(FData.size());
}

void TMemoryStream::SetSize(int64_t NewSize)
{
    if (NewSize < 0)
        throw EStreamError(Format("Cannot set the stream size to %lld", static_cast<long long>(NewSize)));
    FData.resize(static_cast<size_t>(NewSize));
    // Shrinking pulls the position back to the new end; growing leaves it alone.
    FPosition = std::min(FPosition, NewSize);
}

void TMemoryStream::Clear()
{
    // Swapping with a temporary releases the memory, which clear() on the string need not do.
    std::string().swap(FData);
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& Stream)
{
    Stream.SetPosition(0);
    // If reading throws, the assignment does not happen and the old content remains.
    FData = ReadToEnd(Stream);
    FPosition = 0;
}

void TMemoryStream::SaveToStream(TStream& Stream) const
{
    // Writes the whole content wherever FPosition stands, and does not move it.
    Stream.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

void TMemoryStream::LoadFromFile(const std::string& FileName)
{
    TFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(Stream);
}

void TMemoryStream::SaveToFile(const std::string& FileName) const
{
    TFileStream Stream(FileName, fmCreate);
    SaveToStream(Stream);
}

// ------------------------------------------------------------- TStringStream

TStringStream::TStringStream(const std::string& AString)
{
    // Set directly rather than through Write, which would move the position to the end of the
    // text.
    FData = AString;
}
