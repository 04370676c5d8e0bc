// The shell service over QDesktopServices: a local file or folder opens in
// the desktop's program for it, an address (https:, mailto:, ...) in the
// desktop's handler for its scheme.
#pragma once

#include "platform/Shell.h"

#include <QUrl>

class TQtShell : public IShell
{
public:
    bool Open(const std::string& target) override;
};

// What a target stands for: an existing local path, a path relative to the
// current folder ("kxhelp.chm") or an address with a scheme.
QUrl ShellUrl(const std::string& target);
