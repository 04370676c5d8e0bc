// Paths as text that keep their bytes. A server names its folders and files
// with bytes that need not be UTF-8, and so may a local file system; the
// lists, the listing cache, the path box and dropped file lists hold paths as
// QString. PathText keeps every byte that is not part of valid UTF-8 as a
// lone low surrogate (U+DC80 to U+DCFF), which no valid UTF-8 decodes to, so
// PathBytes gives back exactly the bytes a path was made from. UTF-8 paths
// are their plain text both ways. Only what is shown goes through
// PathDisplay, which shows such bytes as replacement characters.
#pragma once

#include <QString>
#include <QStringView>

#include <string>
#include <string_view>

QString PathText(std::string_view Bytes);
std::string PathBytes(QStringView Text);
QString PathDisplay(QStringView Text);
