/*
 * Judges a name from its bytes and the arguments alone, with no state kept between calls.
 */
#include "ui/rules/KU_WorkItems.h"

#include "engine/KU_Types.h"
#include "engine/KU_Utilities.h"
#include "rtl/SysUtils.h"

bool ServerCanTakeName(const std::string& Name)
{
    // The length 4 keeps the NUL in the set; without it the string would end at "/".
    return Name.find_first_of(std::string("\r\n/\0", 4)) == std::string::npos;
}

bool IsAsciiFile(const std::string& Name, int TransferType, const std::string& AsciiTypes)
{
    switch (TransferType) {
    case ttAuto:
        return MatchesExtList(ExtractFileExt(Name), AsciiTypes, ';');
    case ttAscii:
        return true;
    default:
        return false;
    }
}
