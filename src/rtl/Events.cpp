#include "rtl/Events.h"

void TEventLink::Cut()
{
    // Id 0 names no added listener (a null handler was added).
    if (const auto List = FList.lock(); List && FId != 0)
        List->Remove(FId);
    FList.reset();
    FId = 0;
}

void TEventLinks::Clear()
{
    // Taken out first: a listener cut here may own objects whose teardown
    // comes back to this owner.
    std::vector<TEventLink> Links = std::move(FLinks);
    FLinks.clear();
    for (TEventLink& Link : Links)
        Link.Cut();
}
