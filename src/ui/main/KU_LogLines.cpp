/*
 * Turns a kind and a message into log text, and later finds the colour from that text alone.
 * MakeLogText puts the kind text in front; MakeLogLine flattens the whole with OneLine, then
 * compares the part up to the first TAB with the settings it is given. No state is kept between
 * calls.
 */
#include "ui/main/KU_LogLines.h"

#include "rtl/SysUtils.h"

#include <QString>

namespace {

// Every line is matched against the kind texts: ASCII ones, the usual, are
// compared without making Unicode strings.
bool SameKind(const std::string& A, const std::string& B)
{
    if (IsAscii(A) && IsAscii(B))
        return SameText(A, B);
    return QString::fromStdString(A).toUpper() == QString::fromStdString(B).toUpper();
}

} // namespace

// The reference points into Display and must not outlive it.
const std::string& LogKindText(const TDisplaySettings& Display, TLogKind Kind)
{
    switch (Kind) {
    case lkCommand:
        return Display.LogCommandText;
    case lkResponse:
        return Display.LogResponseText;
    case lkError:
        return Display.LogErrorText;
    case lkInfo:
        break;
    }
    return Display.LogInfoText;
}

std::string MakeLogText(const TDisplaySettings& Display, TLogKind Kind, const std::string& Message)
{
    return LogKindText(Display, Kind) + " " + Message;
}

std::string OneLine(const std::string& Text)
{
    std::string Result;
    Result.reserve(Text.size());
    for (size_t i = 0; i < Text.size(); ++i) {
        const char C = Text[i];
        // Skips the LF too and adds nothing for the pair: "a\r\nb\rc" becomes "ab c".
        if (C == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n')
            ++i;
        else if (C == '\r' || C == '\n')
            Result += ' ';
        else
            Result += C;
    }
    return Result;
}

bool MakeLogLine(const TDisplaySettings& Display, const std::string& Text, bool IsError, TLogLine& Line)
{
    Line = TLogLine();
    Line.Text = OneLine(Text);
    const size_t Tab = Line.Text.find('\t');
    if (Tab == std::string::npos)
        return false;
    // The TAB stays in, since the kind texts end in one: "X\t hello" is compared as "X\t".
    const std::string Kind = Line.Text.substr(0, Tab + 1);
    Line.HasColor = true;
    if (SameKind(Kind, Display.LogCommandText))
        Line.Color = Display.LogCommandColor;
    else if (SameKind(Kind, Display.LogResponseText))
        Line.Color = IsError ? Display.LogResponseErrColor : Display.LogResponseColor;
    else if (SameKind(Kind, Display.LogErrorText))
        Line.Color = Display.LogErrorColor;
    else if (SameKind(Kind, Display.LogInfoText))
        Line.Color = Display.LogInfoColor;
    else
        Line.HasColor = false;
    // An unknown kind still counts as a line, only without a colour.
    return true;
}
