#include "Shell.h"
#include "ServiceSlot.h"

#include <QtDebug>

namespace {

// Before the desktop backend is installed nothing can be opened.
class TRefusingShell : public IShell
{
public:
    bool Open(const std::string& target) override
    {
        qWarning("No shell is installed to open %s", target.c_str());
        return false;
    }
};

} // namespace

void SetShell(std::shared_ptr<IShell> shell)
{
    ServiceSlot<IShell, TRefusingShell>().Set(std::move(shell));
}

IShell& Shell()
{
    return ServiceSlot<IShell, TRefusingShell>().Get();
}

bool ShellOpen(const std::string& target)
{
    return Shell().Open(target);
}

bool TRecordingShell::Open(const std::string& target)
{
    FOpened.push_back(target);
    return Result;
}
