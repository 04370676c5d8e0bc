// TObject, string lists and streams of the class library.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TObject
{
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TStream;

// ------------------------------------------------------------------ TStrings

// An ordered list of texts, each with an object reference. Comparisons are
// not case-sensitive unless CaseSensitive is set (ASCII folding). A line
// "name=value" has a name part when it holds NameValueSeparator; the
// separator '\0' makes a plain list in which no line has a name.
// Out-of-range indexes raise EStringListError "List index out of bounds (%d)".
class TStrings : public TObject
{
public:
    virtual int Count() const = 0;
    virtual std::string Get(int Index) const = 0;
    virtual void Put(int Index, const std::string& S) = 0;
    virtual TObject* GetObject(int Index) const = 0;
    virtual void PutObject(int Index, TObject* AObject) = 0;
    virtual void Insert(int Index, const std::string& S) = 0;
    virtual void Delete(int Index) = 0;
    virtual void Clear() = 0;

    std::string operator[](int Index) const { return Get(Index); }
    std::string Strings(int Index) const { return Get(Index); }
    TObject* Objects(int Index) const { return GetObject(Index); }

    // Returns the index of the new line (a sorted list decides where it goes).
    virtual int Add(const std::string& S);
    int AddObject(const std::string& S, TObject* AObject);
    void InsertObject(int Index, const std::string& S, TObject* AObject);
    void AddStrings(const TStrings& Strings);
    // Replaces the lines (and their object references) and the separator by
    // those of Source. A list that owns its objects must not take another's.
    void Assign(const TStrings& Source);
    virtual int IndexOf(const std::string& S) const; // -1 when absent
    int IndexOfObject(const TObject* AObject) const;

    char NameValueSeparator = '=';
    std::string Names(int Index) const;          // text before the first separator, or ""
    std::string ValueFromIndex(int Index) const; // text after the first separator, or ""
    int IndexOfName(const std::string& Name) const;
    std::string Values(const std::string& Name) const; // "" when the name is absent
    // Sets the value of Name, adding "Name=Value" when absent; an empty Value
    // deletes the line.
    void SetValue(const std::string& Name, const std::string& Value);

    // Every line followed by CR LF. Setting splits at CR LF, LF or CR; a line
    // break at the end adds no empty line, and an empty text gives no lines.
    std::string Text() const;
    void SetText(const std::string& Value);

    // The bytes of the file or stream as Text (no conversion). The file
    // helpers raise EFOpenError / EFCreateError like TFileStream.
    void LoadFromFile(const std::string& FileName);
    void SaveToFile(const std::string& FileName) const;
    void LoadFromStream(TStream& Stream); // from the stream's position to its end
    void SaveToStream(TStream& Stream) const;

    // <0, 0, >0; the base compares without case. TStringList honours CaseSensitive.
    virtual int CompareStrings(const std::string& S1, const std::string& S2) const;

protected:
    // Replaces a line for SetValue; a sorted list moves it to its sorted place.
    virtual void ReplaceLine(int Index, const std::string& S);
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList;
// Compares the lines at two indexes of the list (<0, 0, >0).
using TStringListSortCompare = std::function<int(const TStringList& List, int Index1, int Index2)>;

// The list held in memory. While Sorted, Add puts a line at its sorted place
// (Duplicates: dupIgnore keeps the existing line and returns its index,
// dupAccept adds another, dupError raises "String list does not allow
// duplicates"), IndexOf uses Find, and Insert and Put raise "Operation not
// allowed on sorted list". With OwnsObjects the list deletes the object of a
// line when the line goes (Delete, Clear, destruction, PutObject). A copy
// shares the object references and never owns them.
class TStringList : public TStrings
{
public:
    TStringList() = default;
    TStringList(const TStringList& Other);
    TStringList& operator=(const TStringList& Other);
    ~TStringList() override;

    int Count() const override;
    std::string Get(int Index) const override;
    void Put(int Index, const std::string& S) override;
    TObject* GetObject(int Index) const override;
    void PutObject(int Index, TObject* AObject) override;
    void Insert(int Index, const std::string& S) override;
    void Delete(int Index) override;
    void Clear() override;
    int Add(const std::string& S) override;
    int IndexOf(const std::string& S) const override;
    int CompareStrings(const std::string& S1, const std::string& S2) const override;

    // Binary search of a sorted list: true when found, Index the first
    // matching line; else Index is where S would go.
    bool Find(const std::string& S, int& Index) const;
    void Sort(); // by CompareStrings; stable
    // Stable sort by Compare; does nothing while Sorted (the order is fixed then).
    void CustomSort(const TStringListSortCompare& Compare);

    bool Sorted() const { return FSorted; }
    void SetSorted(bool Value); // turning it on sorts the list
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool Value); // a sorted list is sorted again

    TDuplicates Duplicates = dupIgnore;
    bool OwnsObjects = false;

protected:
    void ReplaceLine(int Index, const std::string& S) override;

private:
    struct TStringItem
    {
        std::string FString;
        TObject* FObject = nullptr;
    };
    void CheckIndex(int Index) const;
    void FreeObject(TObject* AObject);
    void InsertItem(int Index, const std::string& S, TObject* AObject);
    void SortItems(const TStringListSortCompare& Compare);

    std::vector<TStringItem> FList;
    bool FSorted = false;
    bool FCaseSensitive = false;
};

// ------------------------------------------------------------------- streams

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

// Read and Write move up to Count bytes, return how many moved, and never
// raise. Read returns 0 only at the end of the data and -1 when reading failed
// before anything was read, so a failing disk is never taken for the end of a
// file. ReadBuffer and WriteBuffer raise EReadError "Stream read error" /
// EWriteError "Stream write error" when fewer bytes moved.
class TStream : public TObject
{
public:
    virtual int64_t Read(void* Buffer, int64_t Count) = 0;
    virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
    // Returns the new position, or -1 when the seek failed (position unchanged).
    virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
    virtual int64_t Size();
    virtual void SetSize(int64_t NewSize) = 0;

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }

    void ReadBuffer(void* Buffer, int64_t Count);
    void WriteBuffer(const void* Buffer, int64_t Count);
    // Copies Count bytes from Source's position; Count 0 copies the whole of
    // Source from its beginning. Returns the bytes copied.
    int64_t CopyFrom(TStream& Source, int64_t Count);
};

// The bytes of Stream from its position to its end. Raises EReadError when a
// read fails, so a failing disk never passes for a shorter file.
std::string ReadToEnd(TStream& Stream);

// A stream over a POSIX file descriptor that it does not own; 64-bit seeks.
// SetSize truncates or extends the file and moves the position to the new
// end (EStreamError on failure).
class THandleStream : public TStream
{
public:
    explicit THandleStream(int AHandle) : FHandle(AHandle) {}

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t NewSize) override;

    int Handle() const { return FHandle; }

protected:
    int FHandle;
};

// Open modes: fmCreate creates or truncates (read and write); otherwise the
// low two bits choose the access of an existing file. The share flags are
// accepted and ignored (the platform has no mandatory locks).
constexpr uint16_t fmCreate = 0xFFFF;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

// A file stream that owns its descriptor. Creating fails with EFCreateError
// "Cannot create file %s", opening with EFOpenError "Cannot open file %s"
// (a folder cannot be opened as a file).
class TFileStream : public THandleStream
{
public:
    TFileStream(const std::string& AFileName, uint16_t Mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    const std::string& FileName() const { return FFileName; }

private:
    std::string FFileName;
};

// A stream over a byte buffer in memory that grows as it is written; a seek
// past the end is allowed and a write there fills the gap with zero bytes.
class TMemoryStream : public TStream
{
public:
    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t Size() override;
    void SetSize(int64_t NewSize) override; // the position stays, at most the new size

    const char* Memory() const { return FData.data(); }
    char* Memory() { return FData.data(); }
    void Clear();
    void LoadFromStream(TStream& Stream); // the whole of Stream; position 0
    void SaveToStream(TStream& Stream) const;
    void LoadFromFile(const std::string& FileName);
    void SaveToFile(const std::string& FileName) const;

protected:
    std::string FData;
    int64_t FPosition = 0;
};

// A memory stream that starts with a string's bytes and hands them back.
class TStringStream : public TMemoryStream
{
public:
    explicit TStringStream(const std::string& AString = std::string());
    const std::string& DataString() const { return FData; }
};
