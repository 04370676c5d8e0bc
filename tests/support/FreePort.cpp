#include "FreePort.h"

#include "LoopbackSocket.h"

#include <random>
#include <vector>

namespace kxtest {

namespace {

// Ports for ranges come from below the kernel's ephemeral range (32768 and up
// by default), where nothing is handed out behind our back.
constexpr int RangeLow = 20000;
constexpr int RangeHigh = 32000;
constexpr int RangeTries = 200;

} // namespace

uint16_t FreePort()
{
    const Fd S = ListenOn("127.0.0.1", 0);
    return S.valid() ? LocalPort(S.get()) : 0;
}

uint16_t FreePortRange(int Count)
{
    // Random starts keep test programs that run side by side from picking the same range.
    std::mt19937 Random{std::random_device{}()};
    std::uniform_int_distribution<int> First(RangeLow, RangeHigh - Count);
    for (int Try = 0; Try < RangeTries; ++Try) {
        const int Start = First(Random);
        std::vector<Fd> Held;
        for (int I = 0; I < Count; ++I) {
            Fd S = ListenOn("127.0.0.1", static_cast<uint16_t>(Start + I));
            if (!S.valid())
                break;
            Held.push_back(std::move(S));
        }
        if (static_cast<int>(Held.size()) == Count)
            return static_cast<uint16_t>(Start);
    }
    return 0;
}

} // namespace kxtest
