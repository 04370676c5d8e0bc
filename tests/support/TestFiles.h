#pragma once
// Small file helpers for tests that compare what a transfer wrote.
#include <cstdint>
#include <string>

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

// A fresh folder for the running test inside the current folder (which the
// test mains make a temporary one), named after the test; empty on failure.
std::string TestFolder();

} // namespace kxtest
