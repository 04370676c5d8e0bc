// A small pattern language for names and its matcher, used to select rows by
// a mask. Matching works on characters (UTF-8 code points), so "?" is always
// one whole character; comparisons are exact (callers fold case first).
//
//   ?  one character            _  zero or one character       #  one digit
//   *  any run, shortest first  %  a run of at least one character
//   [count:parts]               a run of characters from a set, e.g. [3:09], [!09], [%:?ab]
//   (min;max;separator;extra)   a decimal number within a range, e.g. (1;100)
//   {a;b}  alternatives         <a>  anything but a        |ab|  ab repeated
//   \c \l \s \t  CR, LF, space, tab; a backslash before any other character takes it literally
//
// A malformed mask never raises: what cannot be read is dropped. A mask over
// MaxMaskLength characters, or a match that would take more than
// MaxMaskSteps steps of backtracking, gives no match.
#pragma once

#include <cstdint>
#include <string>

constexpr int MaxMaskLength = 512;
constexpr int64_t MaxMaskSteps = 1000000;

// Mode 0: the mask must match the whole text from StartPos (1-based) on.
// Mode 1: it must match at StartPos; the text after the match is free.
// Mode 2: it may match at any position from StartPos on.
bool MatchMask(const std::string& Text, const std::string& Mask, uint8_t Mode, int32_t StartPos);
