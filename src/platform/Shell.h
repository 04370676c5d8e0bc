// Opening a file, folder or address with the desktop's program for it (the
// help file, a link of the about box). The interface lives here; the program
// installs the QDesktopServices backend of src/ui, tests the recording one.
// Until one is installed every request is refused.
#pragma once

#include <memory>
#include <string>
#include <vector>

class IShell
{
public:
    virtual ~IShell() = default;
    // target: a local path (file or folder) or an address such as
    // "https://..."; true when the desktop took the request.
    virtual bool Open(const std::string& target) = 0;
};

void SetShell(std::shared_ptr<IShell> shell); // null: refuse all
IShell& Shell();
bool ShellOpen(const std::string& target);

// The test backend: records every target and answers Result.
class TRecordingShell : public IShell
{
public:
    bool Open(const std::string& target) override;
    const std::vector<std::string>& Opened() const { return FOpened; }

    bool Result = true;

private:
    std::vector<std::string> FOpened;
};
