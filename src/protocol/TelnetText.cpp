#include "protocol/TelnetText.h"

namespace {

constexpr unsigned char Iac = 255;
constexpr unsigned char FirstCommand = 240; // SE; 240 to 254 are commands
constexpr unsigned char Will = 251;         // WILL, WONT, DO, DONT: 251 to 254
                                            // take an option byte

} // namespace

std::string TelnetEscaped(const std::string& Line)
{
    std::string Out;
    Out.reserve(Line.size());
    for (const char C : Line) {
        Out += C;
        if (static_cast<unsigned char>(C) == Iac)
            Out += C;
    }
    return Out;
}

void TTelnetReader::Reset()
{
    FPending = TPending::None;
}

void TTelnetReader::Read(const char* In, std::size_t Count, std::string& Out)
{
    for (std::size_t I = 0; I < Count; ++I) {
        const auto B = static_cast<unsigned char>(In[I]);
        switch (FPending) {
        case TPending::None:
            if (B == Iac)
                FPending = TPending::Iac;
            else
                Out += char(B);
            break;
        case TPending::Iac:
            FPending = TPending::None;
            if (B == Iac) {
                Out += char(Iac);
            } else if (B >= Will) {
                FPending = TPending::Option;
            } else if (B < FirstCommand) {
                // Not a command: a lone 0xFF of a server that does not double it.
                Out += char(Iac);
                Out += char(B);
            }
            break;
        case TPending::Option:
            FPending = TPending::None;
            break;
        }
    }
}
