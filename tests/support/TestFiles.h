#pragma once
// Small file helpers for tests that compare what a transfer wrote.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kxtest {

// Count bytes of a fixed, position-dependent pattern (not periodic in any
// short block size), so a shifted, duplicated or dropped block shows up.
std::string PatternBytes(int64_t Count);

// The whole file as bytes; an empty string when it cannot be read.
std::string ReadFileBytes(const std::string& Path);

// Text as a download in ASCII keeps it here: each CR LF of the wire form
// becomes LF, and a lone CR stays.
std::string LinuxForm(const std::string& Wire);

// Writes Bytes to Path (creating or emptying it) with mode 0644; false on any failure.
bool WriteFileBytes(const std::string& Path, const std::string& Bytes);

// Bytes with Size bytes from offset At replaced by Value, little-endian: a
// field of a store file changed in place (its version, its record count).
std::string WithLittleEndian(std::string Bytes, size_t At, uint32_t Value, size_t Size);

// A store file of a newer version than the program writes, made from a whole
// file of the current version.
struct TNewerStoreFile
{
    const char* Name;
    std::string Bytes;
    bool Readable; // its records end where the current version's do
};

// From Full, a whole store file with its version Word at VersionAt: its
// records under version Newer and under the highest version (readable), and
// under Newer with more bytes per file than the current version writes, and
// cut short (not readable).
std::vector<TNewerStoreFile> NewerStoreFiles(const std::string& Full, size_t VersionAt, uint16_t Newer);

// The permission bits of a file or folder (links followed); 0 when it is not there.
unsigned FileMode(const std::string& Path);

// A fresh folder for the running test inside the current folder (which the
// test mains make a temporary one), named after the test; empty on failure.
std::string TestFolder();

// Makes a file no delete can take while it lives: the file immutable for
// root (whom no permission stops), its folder read-only for anyone else.
// Holds tells whether it worked; the destructor undoes it.
class TUndeletable
{
public:
    explicit TUndeletable(std::string Path);
    ~TUndeletable();
    TUndeletable(const TUndeletable&) = delete;
    TUndeletable& operator=(const TUndeletable&) = delete;
    bool Holds() const { return FHolds; }
    // What the system says when it refuses to delete the file.
    static std::string Reason();

private:
    bool SetImmutable(bool On) const;
    std::string FPath;
    std::string FFolder;
    bool FHolds = false;
};

} // namespace kxtest
