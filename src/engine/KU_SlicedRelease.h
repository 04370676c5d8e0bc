// Memory given up at one moment and freed a piece at a time afterwards. A
// queue of hundreds of thousands of items cleared at once leaves as many
// items, rows and entries of look-up tables; freeing them in the handler that
// cleared the queue held the GUI thread for most of a second. The owner takes
// whole containers out of use (a move, O(1)) and frees them later in slices
// between which the event loop runs. GUI thread only.
#pragma once

#include "KU_IndexedList.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

// Each frees up to Count elements of a container taken out of use; true once
// the container is empty.
template <typename T> bool ReleaseSome(std::vector<std::unique_ptr<T>>& Owned, size_t Count)
{
    for (; Count > 0 && !Owned.empty(); --Count)
        Owned.pop_back();
    return Owned.empty();
}

template <typename K, typename V> bool ReleaseSome(std::unordered_multimap<K, V>& Map, size_t Count)
{
    for (; Count > 0 && !Map.empty(); --Count)
        Map.erase(Map.begin());
    return Map.empty();
}

template <typename T> bool ReleaseSome(TIndexedList<T>& List, size_t Count)
{
    return List.ForgetSome(Count);
}

class TSlicedRelease
{
public:
    // Frees up to Count of the elements it holds; true once it holds none.
    using TStep = std::function<bool(size_t Count)>;

    void Add(TStep Step) { FSteps.push_back(std::move(Step)); }
    // A container taken out of use, freed by its ReleaseSome.
    template <typename TContainer> void AddContainer(TContainer Doomed)
    {
        auto Held = std::make_shared<TContainer>(std::move(Doomed));
        Add([Held](size_t Count) { return ReleaseSome(*Held, Count); });
    }
    bool Empty() const { return FSteps.empty(); }
    // Frees Step elements at a time until Until has come; true once nothing
    // is left.
    bool ReleaseUntil(std::chrono::steady_clock::time_point Until, size_t Step)
    {
        while (!FSteps.empty()) {
            if (FSteps.front()(Step))
                FSteps.pop_front();
            if (std::chrono::steady_clock::now() >= Until)
                break;
        }
        return FSteps.empty();
    }

private:
    std::deque<TStep> FSteps;
};
