/*
 * Keeps the keys as a flat list of full paths in memory and mirrors that list to a text file in
 * .reg notation. A TRegistry object holds no data of its own beyond its root, an open flag and a
 * path; its methods take a TStoreAccess, which locks the one TStore and loads the file on first
 * use, and then look the key up again by path. Changes set Dirty, and CloseKey or Flush writes the
 * whole store out. The mutex is not recursive, so a method that holds a TStoreAccess must not call
 * another that takes one. Pointers to keys and values hold good just while the lock is held.
 */
#include "Registry.h"
#include "Folders.h"
#include "SaveFile.h"

#include "rtl/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QtDebug>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// Type tells which payload counts: Number for a DWORD, Data for text and binary. The other one
// stays empty or zero, which Assign relies on when it compares old and new.
struct TValue
{
    std::string Name;
    // The form lookups compare, so it must be set together with Name.
    std::string Folded;
    TRegDataType Type = TRegDataType::rdString;
    std::string Data; // string bytes or binary bytes
    uint32_t Number = 0;
};

struct TKey
{
    // Full path below the root, without a backslash at either end, in the case first seen. The
    // root itself has no entry here, and a parent may be missing although deeper keys are listed.
    std::string Path;
    std::string Folded;
    std::vector<TValue> Values;
};

// Names compare without case: ASCII by a plain fold, other UTF-8 by Unicode
// case folding.
std::string Fold(const std::string& name)
{
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
    // One non-ASCII byte sends the whole name through Qt; "OPTIONS" takes the short way below and
    // becomes "options".
    if (!ascii)
        return QString::fromUtf8(name.data(), qsizetype(name.size())).toCaseFolded().toStdString();
    std::string result = name;
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return result;
}

// Drops empty parts, so "\A\\B\" gives "A" and "B", and "" or "\" gives an empty list, which
// stands for the root.
std::vector<std::string> SplitPath(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        // With no further backslash, find gives npos and min turns it into the path's end; start
        // then moves past the size and the loop stops.
        const size_t end = std::min(path.find('\\', start), path.size());
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// With SplitPath this brings a path to its one stored spelling; an empty list gives "", the root.
std::string JoinPath(const std::vector<std::string>& parts)
{
    std::string result;
    for (const std::string& part : parts)
        result += (result.empty() ? "" : "\\") + part;
    return result;
}

bool HasControlChar(const std::string& text)
{
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there and
    // count as control characters.
    return std::any_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x20 || c == 0x7f; });
}

// ---- .reg notation ----------------------------------------------------------

const char HexDigits[] = "0123456789abcdef";

std::string HexByte(uint8_t b)
{
    return {HexDigits[b >> 4], HexDigits[b & 15]};
}

// Gives -1 for anything but a hex digit; callers test for a negative result before they combine
// two digits.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Text that is not UTF-8 keeps its bytes as "\xHH" escapes, so the file stays UTF-8.
std::string Quote(const std::string& text)
{
    // Judged for the text as a whole: a single invalid byte makes each byte from 0x80 up an
    // escape, even those of well-formed characters beside it.
    const bool utf8 = IsValidUtf8(text);
    std::string out = "\"";
    for (const char byte : text) {
        const uint8_t c = uint8_t(byte);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            // A raw line feed would split the value in two for Parse, which cuts the content at
            // line feeds.
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f || (c >= 0x80 && !utf8)) {
            out += "\\x" + HexByte(c);
        } else {
            out += byte;
        }
    }
    return out + "\"";
}

// Reads a quoted text starting at line[pos] == '"'; pos ends after the closing quote.
bool Unquote(const std::string& line, size_t& pos, std::string& text)
{
    if (pos >= line.size() || line[pos] != '"')
        return false;
    // On failure text and pos are left half-way, so the caller must discard both.
    text.clear();
    for (++pos; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c != '\\') {
            text += c;
            continue;
        }
        if (++pos >= line.size())
            return false;
        switch (line[pos]) {
        case '\\':
            text += '\\';
            break;
        case '"':
            text += '"';
            break;
        case 'n':
            text += '\n';
            break;
        case 'r':
            text += '\r';
            break;
        case 't':
            text += '\t';
            break;
        case 'x': {
            // pos stands on the "x" here, and both digits at pos + 1 and pos + 2 must lie inside
            // the line.
            if (pos + 2 >= line.size())
                return false;
            const int high = HexValue(line[pos + 1]), low = HexValue(line[pos + 2]);
            if (high < 0 || low < 0)
                return false;
            text += char(high * 16 + low);
            // Leaves pos on the second digit; the loop's own step moves past it.
            pos += 2;
            break;
        }
        // An unknown escape fails the line instead of being taken literally, so a damaged text is
        // not read as a valid one.
        default:
            return false;
        }
    }
    // The line ended before a closing quote.
    return false;
}

// Gives the line without its line end, which Serialize adds. ParseValueLine is the inverse, so a
// change of notation has to be made in both.
std::string FormatValue(const TValue& value)
{
    std::string line = value.Name.empty() ? "@=" : Quote(value.Name) + "=";
    switch (value.Type) {
    case TRegDataType::rdInteger: {
        // Eight digits and the terminator; 60 becomes "0000003c".
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08x", value.Number);
        return line + "dword:" + digits;
    }
    case TRegDataType::rdBinary: {
        line += "hex:";
        // The comma goes before each byte but the first, since ParseHex refuses a trailing one. No
        // bytes at all gives a bare "hex:", which reads back as an empty value.
        for (size_t i = 0; i < value.Data.size(); ++i)
            line += (i ? "," : "") + HexByte(uint8_t(value.Data[i]));
        return line;
    }
    default:
        return line + Quote(value.Data);
    }
}

bool ParseDword(const std::string& text, uint32_t& number)
{
    // At most eight digits fit 32 bits, so the sum below cannot overflow. Fewer are accepted: "3c"
    // gives 3 * 16 + 12 = 60.
    if (text.empty() || text.size() > 8)
        return false;
    number = 0;
    for (char c : text) {
        const int digit = HexValue(c);
        if (digit < 0)
            return false;
        number = number * 16 + uint32_t(digit);
    }
    return true;
}

// Reads pairs of digits parted by commas, with spaces allowed around each pair. Empty text is
// valid and gives no bytes.
bool ParseHex(const std::string& text, std::string& bytes)
{
    bytes.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && text[pos] == ' ')
            ++pos;
        if (pos + 2 > text.size())
            return false;
        const int high = HexValue(text[pos]), low = HexValue(text[pos + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes += char(high * 16 + low);
        pos += 2;
        while (pos < text.size() && text[pos] == ' ')
            ++pos;
        // Steps over the comma while testing it; any other character after a pair is an error.
        if (pos < text.size() && text[pos++] != ',')
            return false;
        // Catches "96,": the comma was just consumed and no pair follows. Without this the loop
        // would end and accept the text.
        if (pos == text.size() && text.back() == ',')
            return false;
    }
    return true;
}

// The line must not be empty, as its first character is read unchecked; Parse skips or rejects
// empty lines before it calls this.
bool ParseValueLine(const std::string& line, TValue& value)
{
    size_t pos = 0;
    if (line[0] == '@') {
        value.Name.clear();
        pos = 1;
    } else if (!Unquote(line, pos, value.Name)) {
        return false;
    }
    // The equals sign must follow the name directly, without a space.
    if (pos >= line.size() || line[pos] != '=')
        return false;
    const std::string data = line.substr(pos + 1);
    if (!data.empty() && data[0] == '"') {
        size_t at = 0;
        value.Type = TRegDataType::rdString;
        // The second test rejects text left over after the closing quote.
        return Unquote(data, at, value.Data) && at == data.size();
    }
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (data.rfind("dword:", 0) == 0) {
        value.Type = TRegDataType::rdInteger;
        return ParseDword(data.substr(6), value.Number);
    }
    if (data.rfind("hex:", 0) == 0) {
        value.Type = TRegDataType::rdBinary;
        return ParseHex(data.substr(4), value.Data);
    }
    return false;
}

// ---- the process-wide store -------------------------------------------------

const char* TypeName(TRegDataType type)
{
    switch (type) {
    case TRegDataType::rdString:
        return "string";
    case TRegDataType::rdInteger:
        return "DWORD";
    case TRegDataType::rdBinary:
        return "binary";
    default:
        return "unknown";
    }
}

class TStore
{
public:
    std::mutex Lock;

    // Everything below is called with Lock held.
    void EnsureLoaded();
    // Finds a key that has an entry of its own; a parent known just through deeper keys gives null
    // although KeyExists says true. The pointer is void once a key is added or removed, because
    // the vector may move its elements.
    TKey* FindKey(const std::string& path);
    bool KeyExists(const std::string& path) const;
    TKey& CreateKey(const std::string& path);
    bool DeleteKey(const std::string& path);
    std::vector<std::string> SubKeyNames(const std::string& path) const;
    bool SaveIfDirty();
    void Report(const std::string& message);
    void Reset();

    // Set by changes in memory and cleared by a successful save, so a failed save is tried again
    // at the next close or flush.
    bool Dirty = false;
    TRegistryErrorHandler Handler;
    std::vector<std::string> Outbox; // reports not yet handed to the handler

private:
    size_t KeyIndex(const std::string& path);
    void Parse(const std::string& content, std::vector<int>& badLines, std::vector<std::string>& badKeys);
    void KeepBrokenFile(const std::string& content, const std::vector<int>& badLines,
                        const std::vector<std::string>& badKeys);
    std::string Serialize() const;

    // Means that loading was attempted, not that it succeeded.
    bool FLoaded = false;
    // Set when the file on disk could neither be read nor copied aside; SaveIfDirty then leaves
    // that file alone.
    bool FSaveBlocked = false;
    bool FSaveFailureReported = false;
    std::vector<TKey> FKeys; // in file order
};

TStore& Store()
{
    // Built on the first call; the language makes this initialisation thread-safe.
    static TStore store;
    return store;
}

// Holds the store's lock; on release hands the reports gathered meanwhile to
// the handler, outside the lock, since a handler may show a message box whose
// event loop runs code that uses the registry again.
class TStoreAccess
{
public:
    // The lock is taken before the body runs, so two threads cannot load the file at the same
    // time.
    TStoreAccess() : FLock(Store().Lock) { Store().EnsureLoaded(); }
    ~TStoreAccess()
    {
        std::vector<std::string> reports;
        // Copied under the lock, as another thread may replace the handler once the lock is
        // released.
        TRegistryErrorHandler handler = Store().Handler;
        if (handler)
            reports.swap(Store().Outbox);
        // Must come before the calls: a handler that uses the registry would otherwise wait for a
        // lock its own thread holds.
        FLock.unlock();
        for (const std::string& report : reports)
            handler(report);
    }
    TStore* operator->() const { return &Store(); }
    TStore& operator*() const { return Store(); }

private:
    std::unique_lock<std::mutex> FLock;
};

// Strictly below: a key is not below itself. The backslash test keeps "a\bc" from passing as a
// child of "a\b". An empty parent is the root, which has each stored key below it.
bool IsBelow(const std::string& folded, const std::string& foldedParent)
{
    return foldedParent.empty() ||
           (folded.size() > foldedParent.size() && folded[foldedParent.size()] == '\\' &&
            folded.compare(0, foldedParent.size(), foldedParent) == 0);
}

std::string RegistryFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString() + "/kestrix";
}

void TStore::EnsureLoaded()
{
    if (FLoaded)
        return;
    // Set before reading, so a file that fails to load is not read and reported again on each
    // access.
    FLoaded = true;
    QFile file(QString::fromStdString(TRegistry::FileName()));
    // No file is the normal first run: the store starts empty and saving stays allowed.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        FSaveBlocked = true;
        Report("The settings file " + TRegistry::FileName() + " cannot be read (" +
               file.errorString().toStdString() +
               "). The program runs with its default settings and saves no settings during this run.");
        return;
    }
    const QByteArray bytes = file.readAll();
    // Built with an explicit size so that NUL bytes survive and Parse can see them.
    const std::string content(bytes.constData(), size_t(bytes.size()));
    std::vector<int> badLines;
    std::vector<std::string> badKeys;
    Parse(content, badLines, badKeys);
    if (!badLines.empty())
        KeepBrokenFile(content, badLines, badKeys);
}

// A key with a bad line is dropped whole (it stays as an empty key): half a
// record of settings is worse than the defaults. Lines after a damaged
// section header belong to no key and are dropped as well.
void TStore::Parse(const std::string& content, std::vector<int>& badLines, std::vector<std::string>& badKeys)
{
    const size_t none = size_t(-1);
    size_t current = none;
    // Indexes rather than pointers, since KeyIndex may grow FKeys while the loop runs.
    std::vector<size_t> broken;
    size_t start = 0;
    for (int lineNo = 1; start < content.size(); ++lineNo) {
        // Without a further line feed, end becomes the content's size, which is what marks the
        // last line as cut below.
        const size_t end = std::min(content.find('\n', start), content.size());
        const std::string raw = content.substr(start, end - start);
        const std::string line = Trim(raw);
        start = end + 1;
        // NUL is no blank and no text: a run of NUL bytes is what a crash
        // leaves in a file whose data never reached the disk.
        const bool zeroed = raw.find('\0') != std::string::npos;
        // Every line the program writes ends with a line end: a last line
        // without one is where the file was cut, and what is left of it may
        // read as a value it never held (a shorter number, fewer bytes).
        const bool cut = end == content.size() && !line.empty();
        // A zeroed or cut line is not skipped even if it looks blank or like a comment; it falls
        // through and is counted as bad.
        if (!zeroed && !cut && (line.empty() || line[0] == ';'))
            continue;
        if (!zeroed && line[0] == '[') {
            // "[]" or "[\]" would name the root, which holds no values here;
            // such a section is damage like any other bad header.
            const std::string path = !cut && line.back() == ']' && !HasControlChar(line)
                                         ? JoinPath(SplitPath(line.substr(1, line.size() - 2)))
                                         : std::string();
            // A section that appears twice continues the same key. After a bad header current is
            // none, so the value lines that follow are counted as bad until the next good header.
            current = path.empty() ? none : KeyIndex(path);
            if (path.empty())
                badLines.push_back(lineNo);
            continue;
        }
        TValue value;
        if (!zeroed && !cut && current != none && ParseValueLine(line, value)) {
            value.Folded = Fold(value.Name);
            std::vector<TValue>& values = FKeys[current].Values;
            // When a name occurs twice in a key, the later line wins but keeps the earlier one's
            // position.
            auto same = std::find_if(values.begin(), values.end(),
                                     [&](const TValue& v) { return v.Folded == value.Folded; });
            if (same != values.end())
                *same = value;
            else
                values.push_back(value);
            continue;
        }
        badLines.push_back(lineNo);
        if (current != none && std::find(broken.begin(), broken.end(), current) == broken.end())
            broken.push_back(current);
    }
    // Cleared after the loop, not at the bad line, because good lines further down in the same key
    // would fill it again.
    for (size_t index : broken) {
        FKeys[index].Values.clear();
        badKeys.push_back(FKeys[index].Path);
    }
}

// Keeps the damaged file beside the new one before anything can be saved over
// it; when no copy can be made, saving stays off for the run.
void TStore::KeepBrokenFile(const std::string& content, const std::vector<int>& badLines,
                            const std::vector<std::string>& badKeys)
{
    const std::string fileName = TRegistry::FileName();
    std::string copyName = fileName + ".bad";
    // Looks for the first free name (".bad", then ".bad.2", ".bad.3"), so copies from earlier runs
    // are kept.
    for (int n = 2; QFile::exists(QString::fromStdString(copyName)); ++n)
        copyName = fileName + ".bad." + std::to_string(n);
    std::string error;
    const bool kept = SaveFileAtomically(copyName, content, error, TNewFileAccess::Private);
    FSaveBlocked = !kept;

    std::string message =
        "The settings file " + fileName + " is damaged at line " + std::to_string(badLines[0]);
    if (badLines.size() > 1)
        message += " and " + std::to_string(badLines.size() - 1) + " more";
    message += ".";
    if (!badKeys.empty()) {
        message += " These keys were ignored:";
        for (const std::string& key : badKeys)
            message += " \"" + key + "\"";
        message += ".";
    }
    message += kept ? " The damaged file was kept as " + copyName + "."
                    : " It could not be copied (" + error + "), so no settings are saved during this run.";
    Report(message);
}

// Adds the key when missing but leaves Dirty alone, so loading through Parse does not count as a
// change; CreateKey sets the mark itself.
size_t TStore::KeyIndex(const std::string& path)
{
    if (TKey* key = FindKey(path))
        return size_t(key - FKeys.data());
    FKeys.push_back(TKey{path, Fold(path), {}});
    return FKeys.size() - 1;
}

TKey* TStore::FindKey(const std::string& path)
{
    const std::string folded = Fold(path);
    for (TKey& key : FKeys)
        if (key.Folded == folded)
            return &key;
    return nullptr;
}

// A key also exists when a deeper one does: with "A\B\C" stored, "A\B" and "A" exist too. Such a
// parent lasts just as long as some key below it.
bool TStore::KeyExists(const std::string& path) const
{
    const std::string folded = Fold(path);
    return std::any_of(FKeys.begin(), FKeys.end(),
                       [&](const TKey& key) { return key.Folded == folded || IsBelow(key.Folded, folded); });
}

TKey& TStore::CreateKey(const std::string& path)
{
    // KeyIndex does not tell whether it added a key; the changed count does.
    const size_t count = FKeys.size();
    TKey& key = FKeys[KeyIndex(path)];
    Dirty = Dirty || FKeys.size() != count;
    return key;
}

// Removes the key and those below it from memory; the file follows at the next save.
bool TStore::DeleteKey(const std::string& path)
{
    const std::string folded = Fold(path);
    const size_t count = FKeys.size();
    std::erase_if(FKeys,
                  [&](const TKey& key) { return key.Folded == folded || IsBelow(key.Folded, folded); });
    Dirty = Dirty || FKeys.size() != count;
    return FKeys.size() != count;
}

std::vector<std::string> TStore::SubKeyNames(const std::string& path) const
{
    const std::string folded = Fold(path);
    const size_t depth = SplitPath(path).size();
    std::vector<std::string> names, foldedNames;
    for (const TKey& key : FKeys) {
        if (!IsBelow(key.Folded, folded))
            continue;
        // The part at index depth is the direct child's name: for "Software", depth is 1, and
        // "Software\Tolvane\Kestrix" yields "Tolvane". IsBelow has ensured that this part exists.
        const std::string name = SplitPath(key.Path)[depth];
        const std::string foldedName = Fold(name);
        // Several deeper keys can share one child, perhaps in different case; the first spelling
        // is returned.
        if (std::find(foldedNames.begin(), foldedNames.end(), foldedName) == foldedNames.end()) {
            names.push_back(name);
            foldedNames.push_back(foldedName);
        }
    }
    return names;
}

std::string TStore::Serialize() const
{
    std::string text = "; Kestrix settings of the current user. Written by the program; keep the format when "
                       "editing.\n";
    for (const TKey& key : FKeys) {
        // Written for keys without values too, so an empty key still exists after a reload.
        text += "\n[" + key.Path + "]\n";
        // The line end is required on the last line as well: Parse takes a last line without one
        // for a cut file.
        for (const TValue& value : key.Values)
            text += FormatValue(value) + "\n";
    }
    return text;
}

bool TStore::SaveIfDirty()
{
    // Nothing to save counts as success; changes held back by FSaveBlocked count as failure.
    if (!Dirty || FSaveBlocked)
        return !Dirty;
    Folders::MakePrivateFolder(RegistryFolder()); // the settings hold enciphered passwords
    std::string error;
    if (!SaveFileAtomically(TRegistry::FileName(), Serialize(), error, TNewFileAccess::Private)) {
        // Reported once per run of failures, since each closing key would otherwise repeat the
        // message.
        if (!FSaveFailureReported)
            Report("The settings could not be saved: " + error);
        FSaveFailureReported = true;
        return false;
    }
    Dirty = false;
    FSaveFailureReported = false;
    return true;
}

void TStore::Report(const std::string& message)
{
    // The text goes in as an argument, not as the format, so a percent sign in a file name does no
    // harm.
    if (!Handler)
        qWarning("%s", message.c_str());
    // Queued, not delivered, because the lock is held here; TStoreAccess hands it over after
    // release.
    Outbox.push_back(message);
}

void TStore::Reset()
{
    Dirty = false;
    Handler = nullptr;
    Outbox.clear();
    FLoaded = false;
    FSaveBlocked = false;
    FSaveFailureReported = false;
    FKeys.clear();
}

// Null covers three cases alike: no open key, a key without an entry of its own, and an unknown
// name.
const TValue* FindValue(TStore& store, bool open, const std::string& path, const std::string& name)
{
    TKey* key = open ? store.FindKey(path) : nullptr;
    if (!key)
        return nullptr;
    const std::string folded = Fold(name);
    for (const TValue& value : key->Values)
        if (value.Folded == folded)
            return &value;
    return nullptr;
}

// The value when it exists with the wanted type; one of another type is
// skipped with a warning, as a hand-edited or foreign file may hold one.
const TValue* TypedValue(TStore& store, bool open, const std::string& path, const std::string& name,
                         TRegDataType type)
{
    const TValue* value = FindValue(store, open, path, name);
    if (value && value->Type != type) {
        qWarning("Registry value \"%s\" of key \"%s\" is a %s value where a %s value is expected; skipped",
                 name.c_str(), path.c_str(), TypeName(value->Type), TypeName(type));
        return nullptr;
    }
    return value;
}

ERegistryException GetDataFailed(const std::string& name)
{
    return ERegistryException("Failed to get data for '" + name + "'");
}

ERegistryException InvalidType(const std::string& name)
{
    return ERegistryException("Invalid data type for '" + name + "'");
}

// The class library's strict read: a missing value or one of another type raises.
const TValue& RequiredValue(TStore& store, bool open, const std::string& path, const std::string& name,
                            TRegDataType type)
{
    const TValue* value = FindValue(store, open, path, name);
    if (!value)
        throw GetDataFailed(name);
    if (value->Type != type)
        throw InvalidType(name);
    return *value;
}

// The value to write, appended to the key when new. Writing needs an open key
// that still exists (another TRegistry may have deleted it meanwhile).
TValue& WritableValue(TStore& store, bool open, const std::string& path, const std::string& name)
{
    // An open root has an empty path and holds no values, so writing to it raises as well.
    if (!open || path.empty() || !store.KeyExists(path))
        throw ERegistryException("Failed to set data for '" + name + "'");
    // Gives a parent known just through deeper keys an entry of its own, so that it can hold the
    // value.
    TKey& key = store.CreateKey(path);
    const std::string folded = Fold(name);
    for (TValue& value : key.Values)
        if (value.Folded == folded)
            return value;
    // The caller must pass this to Assign under the same lock. No write uses rdUnknown, so Assign
    // sees a change even when the new value is empty or zero, and marks the store dirty.
    key.Values.push_back(TValue{name, folded, TRegDataType::rdUnknown, {}, 0});
    return key.Values.back();
}

void Assign(TStore& store, TValue& value, TRegDataType type, const std::string& data, uint32_t number)
{
    // Writing the same value again leaves Dirty alone and so causes no rewrite of the file.
    if (value.Type == type && value.Data == data && value.Number == number)
        return;
    value.Type = type;
    value.Data = data;
    value.Number = number;
    store.Dirty = true;
}

} // namespace

TRegistry::TRegistry() = default;

TRegistry::~TRegistry()
{
    CloseKey();
}

std::string TRegistry::ResolvePath(const std::string& key) const
{
    // With "Software\Tolvane" open, "Kestrix" resolves to "Software\Tolvane\Kestrix" and
    // "\Kestrix" to "Kestrix"; "" resolves to the open key itself.
    const bool absolute = !key.empty() && key[0] == '\\';
    std::vector<std::string> parts =
        absolute || !FOpen ? std::vector<std::string>{} : SplitPath(FCurrentPath);
    for (const std::string& part : SplitPath(key))
        parts.push_back(part);
    return JoinPath(parts);
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate)
{
    // Resolved before CloseKey, which clears the path that a relative key starts from.
    const std::string path = ResolvePath(key);
    // Takes and releases the lock itself, so it must run before the TStoreAccess below. The old
    // key is closed even when opening the new one then fails.
    CloseKey();
    if (RootKey != HKEY_CURRENT_USER)
        return false;
    TStoreAccess store;
    if (!path.empty() && !store->KeyExists(path)) {
        // Paths are written to the file without escapes, and Parse rejects a header with control
        // characters, so such a key could not be read back.
        if (!canCreate || HasControlChar(path))
            return false;
        store->CreateKey(path);
    }
    FOpen = true;
    FCurrentPath = path;
    return true;
}

void TRegistry::CloseKey()
{
    FOpen = false;
    FCurrentPath.clear();
    TStoreAccess store;
    // Saves changes made through other TRegistry objects too, as the store is shared. The result
    // is dropped here; a failed write is announced through Report.
    store->SaveIfDirty();
}

std::string TRegistry::CurrentPath() const
{
    return FCurrentPath;
}

bool TRegistry::KeyExists(const std::string& key) const
{
    if (RootKey != HKEY_CURRENT_USER)
        return false;
    const std::string path = ResolvePath(key);
    TStoreAccess store;
    return path.empty() || store->KeyExists(path);
}

bool TRegistry::DeleteKey(const std::string& key)
{
    const std::string path = ResolvePath(key);
    // The root cannot be deleted. If the open key goes, this object still counts as open: lookups
    // then find nothing and writes raise.
    if (RootKey != HKEY_CURRENT_USER || path.empty())
        return false;
    TStoreAccess store;
    return store->DeleteKey(path);
}

std::vector<std::string> TRegistry::GetKeyNames() const
{
    TStoreAccess store;
    return FOpen ? store->SubKeyNames(FCurrentPath) : std::vector<std::string>{};
}

std::vector<std::string> TRegistry::GetValueNames() const
{
    TStoreAccess store;
    std::vector<std::string> names;
    if (TKey* key = FOpen ? store->FindKey(FCurrentPath) : nullptr)
        for (const TValue& value : key->Values)
            names.push_back(value.Name);
    return names;
}

bool TRegistry::ValueExists(const std::string& name) const
{
    TStoreAccess store;
    return FindValue(*store, FOpen, FCurrentPath, name) != nullptr;
}

bool TRegistry::DeleteValue(const std::string& name)
{
    TStoreAccess store;
    TKey* key = FOpen ? store->FindKey(FCurrentPath) : nullptr;
    if (!key)
        return false;
    const std::string folded = Fold(name);
    const size_t removed = std::erase_if(key->Values, [&](const TValue& v) { return v.Folded == folded; });
    // Keeps an earlier mark; assigning the result alone would lose unsaved changes when nothing
    // was removed.
    store->Dirty = store->Dirty || removed > 0;
    return removed > 0;
}

TRegDataType TRegistry::GetDataType(const std::string& name) const
{
    TStoreAccess store;
    const TValue* value = FindValue(*store, FOpen, FCurrentPath, name);
    return value ? value->Type : TRegDataType::rdUnknown;
}

int TRegistry::GetDataSize(const std::string& name) const
{
    TStoreAccess store;
    const TValue* value = FindValue(*store, FOpen, FCurrentPath, name);
    if (!value)
        return -1;
    return value->Type == TRegDataType::rdInteger ? 4 : int(value->Data.size());
}

std::string TRegistry::ReadString(const std::string& name) const
{
    TStoreAccess store;
    // Not RequiredValue, because a missing string reads as empty here while a missing number
    // raises.
    const TValue* value = FindValue(*store, FOpen, FCurrentPath, name);
    if (!value)
        return {};
    if (value->Type != TRegDataType::rdString)
        throw InvalidType(name);
    // The result is copied before the destructor of store releases the lock.
    return value->Data;
}

int32_t TRegistry::ReadInteger(const std::string& name) const
{
    TStoreAccess store;
    // Stored unsigned and read back as signed: ffffffff gives -1.
    return int32_t(RequiredValue(*store, FOpen, FCurrentPath, name, TRegDataType::rdInteger).Number);
}

bool TRegistry::ReadBool(const std::string& name) const
{
    return ReadInteger(name) != 0;
}

int TRegistry::ReadBinaryData(const std::string& name, void* buffer, int bufSize) const
{
    TStoreAccess store;
    const std::string& data = RequiredValue(*store, FOpen, FCurrentPath, name, TRegDataType::rdBinary).Data;
    // Checked before copying, so a buffer that is too small is left untouched. A negative bufSize
    // counts as 0 instead of turning into a huge unsigned size.
    if (data.size() > size_t(std::max(bufSize, 0)))
        throw GetDataFailed(name);
    // With no bytes to copy the buffer may be null, which memcpy does not permit even for size 0.
    if (!data.empty())
        std::memcpy(buffer, data.data(), data.size());
    return int(data.size());
}

bool TRegistry::TryReadString(const std::string& name, std::string& value) const
{
    TStoreAccess store;
    const TValue* found = TypedValue(*store, FOpen, FCurrentPath, name, TRegDataType::rdString);
    if (found)
        value = found->Data;
    return found != nullptr;
}

bool TRegistry::TryReadInteger(const std::string& name, int32_t& value) const
{
    TStoreAccess store;
    const TValue* found = TypedValue(*store, FOpen, FCurrentPath, name, TRegDataType::rdInteger);
    if (found)
        value = int32_t(found->Number);
    return found != nullptr;
}

bool TRegistry::TryReadBool(const std::string& name, bool& value) const
{
    // A local number, so that value stays as it was when the read fails.
    int32_t number = 0;
    if (!TryReadInteger(name, number))
        return false;
    value = number != 0;
    return true;
}

bool TRegistry::TryReadBinary(const std::string& name, std::vector<uint8_t>& value) const
{
    TStoreAccess store;
    const TValue* found = TypedValue(*store, FOpen, FCurrentPath, name, TRegDataType::rdBinary);
    if (found)
        value.assign(found->Data.begin(), found->Data.end());
    return found != nullptr;
}

void TRegistry::WriteString(const std::string& name, const std::string& value)
{
    TStoreAccess store;
    Assign(*store, WritableValue(*store, FOpen, FCurrentPath, name), TRegDataType::rdString, value, 0);
}

void TRegistry::WriteInteger(const std::string& name, int32_t value)
{
    TStoreAccess store;
    // Empty data clears the bytes of a text or binary value that had this name before.
    Assign(*store, WritableValue(*store, FOpen, FCurrentPath, name), TRegDataType::rdInteger, {},
           uint32_t(value));
}

void TRegistry::WriteBool(const std::string& name, bool value)
{
    WriteInteger(name, value ? 1 : 0);
}

void TRegistry::WriteBinaryData(const std::string& name, const void* buffer, int bufSize)
{
    const std::string data(static_cast<const char*>(buffer), size_t(std::max(bufSize, 0)));
    TStoreAccess store;
    Assign(*store, WritableValue(*store, FOpen, FCurrentPath, name), TRegDataType::rdBinary, data, 0);
}

bool TRegistry::Flush()
{
    TStoreAccess store;
    return store->SaveIfDirty();
}

void TRegistry::SetErrorHandler(TRegistryErrorHandler handler)
{
    TStoreAccess store;
    // When store is released at the end of this call, the new handler receives the reports that
    // were waiting, such as one from loading.
    store->Handler = std::move(handler);
}

std::string TRegistry::FileName()
{
    return RegistryFolder() + "/registry.ini";
}

void TRegistry::ResetForTesting()
{
    // Locks directly, as a TStoreAccess would load the file first and could call the handler.
    std::lock_guard<std::mutex> lock(Store().Lock);
    Store().Reset();
}
