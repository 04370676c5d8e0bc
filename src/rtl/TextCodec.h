// Text encodings of stored strings. Store files hold UTF-8; files written on
// Windows hold Windows-1252, so a stored string that is not valid UTF-8 is
// taken as Windows-1252 and converted.
#pragma once

#include <string>
#include <string_view>

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view S);
// Every byte as its Windows-1252 character. The five bytes that code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the C1 control
// characters of the same number, as the platform's conversion does.
std::string Windows1252ToUtf8(std::string_view S);
// S unchanged when it is valid UTF-8, else converted from Windows-1252.
std::string StoredStringToUtf8(std::string_view S);
