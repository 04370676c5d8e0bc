// The one installed backend of a desktop service. Start-up installs the real
// backend, tests a test backend; while none is installed (or after null is
// installed) the default stands in, so a call never meets an empty slot.
#pragma once

#include <memory>

template <class TInterface, class TDefault>
class TServiceSlot {
public:
    void Set(std::shared_ptr<TInterface> service)
    {
        FService = service ? std::move(service) : std::make_shared<TDefault>();
    }
    TInterface& Get() const { return *FService; }

private:
    std::shared_ptr<TInterface> FService = std::make_shared<TDefault>();
};

// The process-wide slot of a service.
template <class TInterface, class TDefault>
TServiceSlot<TInterface, TDefault>& ServiceSlot()
{
    static TServiceSlot<TInterface, TDefault> slot;
    return slot;
}
