// The lines of the log pane and what the session log copies of them.
//
// A pane line is the kind text of the display settings (ending in one TAB), a
// blank and the message. The text before the first TAB decides the line's
// colour, so a kind text edited to have no TAB makes its lines vanish, and
// two kinds with the same text share the colour of the first. Server text is
// data: it is kept on one line, so a reply can never start a line of its own.
#pragma once

#include "engine/KU_Consts.h"

#include <string>

enum TLogKind { lkInfo, lkCommand, lkResponse, lkError };

// The kind text the display settings give a kind.
const std::string& LogKindText(const TDisplaySettings& Display, TLogKind Kind);
// The pane text of a message: its kind text, a blank and the message.
std::string MakeLogText(const TDisplaySettings& Display, TLogKind Kind, const std::string& Message);

// A text on one line: CR LF pairs are deleted (texts made of several reply
// lines join up), a CR or LF left alone becomes a blank.
std::string OneLine(const std::string& Text);

// What the pane shows for one text.
struct TLogLine
{
    std::string Text;
    bool HasColor = false; // the kind matched no kind text: the colour stays as it was
    TColor Color = clBlack;
};

// The rules of adding a text to the pane: false when nothing is added (an
// empty text, or one without a TAB). Kinds are compared without case, in the
// order command, response, error, info; a response with IsError takes the
// error-reply colour.
bool MakeLogLine(const TDisplaySettings& Display, const std::string& Text, bool IsError, TLogLine& Line);
