// The text of a file as the internal editor holds it, and back to bytes.
//
// A file is decoded by what it is (a UTF-8 or UTF-16 byte order mark, valid
// UTF-8, else Windows-1252) and split into lines, each remembering the line
// end that followed it (LF, CR LF, CR, or the paragraph separator U+2029,
// which the editor's document would otherwise take for a line end of its
// own). Encoding the same lines gives the same bytes again: encoding, byte
// order mark and every line end survive; a line the user added ends with the
// file's most frequent line end. A decoding that would not give the same
// bytes back falls back to Windows-1252, which keeps every byte.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

enum class TTextEncoding { Utf8, Utf16LE, Utf16BE, Windows1252 };

enum TLineEnd : int { leNone = -1, leLF = 0, leCRLF = 1, leCR = 2, lePS = 3 };

struct TEditorText
{
    TTextEncoding Encoding = TTextEncoding::Utf8;
    bool Bom = false;
    std::vector<QString> Lines{QString()}; // at least one
    // The end after each line; the last line has leNone (nothing follows it).
    std::vector<TLineEnd> LineEnds{leNone};
    // The end of lines the user adds: the file's most frequent one, LF for a
    // file without any.
    TLineEnd DefaultLineEnd = leLF;
};

TEditorText DecodeEditorText(const QByteArray& Bytes);

// The bytes of the lines; a line end of leNone before the last line stands
// for the default one. False when a character cannot be stored in the
// encoding; Bad then holds the first such character and Bytes is untouched.
bool EncodeEditorText(const TEditorText& Text, QByteArray& Bytes, QString& Bad);

// "UTF-8", "UTF-8 with BOM", "UTF-16LE", "UTF-16BE", "Windows-1252".
QString EncodingName(TTextEncoding Encoding, bool Bom);
