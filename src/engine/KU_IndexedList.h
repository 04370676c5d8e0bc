// TIndexedList: a list of object references in the order they were added,
// with the position of any of them found in logarithmic time. The queue, the
// waiting list and the rows of the queue views are such lists: a folder
// download adds hundreds of thousands of items one after another, and each of
// them is later looked up, re-labelled and taken out again, mostly near one
// end (the oldest items finish first). Adding costs O(1), finding an index or
// testing membership O(log n) / O(1), taking an item out O(distance to the
// nearer end). Items are not owned; an item is in the list at most once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

template <typename T> class TIndexedList
{
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    bool Empty() const { return FItems.empty(); }
    // Index must be in range.
    T* operator[](int Index) const { return FItems[static_cast<size_t>(Index)]; }
    bool Contains(const T* Item) const { return FSeqOf.count(Item) != 0; }

    // -1 when the item is not in the list.
    int IndexOf(const T* Item) const
    {
        const auto Found = FSeqOf.find(Item);
        if (Found == FSeqOf.end())
            return -1;
        // Sequence numbers grow with every Add, so they are sorted.
        return static_cast<int>(std::lower_bound(FSeqs.begin(), FSeqs.end(), Found->second) - FSeqs.begin());
    }

    // Appends the item; an item already in the list stays where it is.
    void Add(T* Item)
    {
        if (!FSeqOf.emplace(Item, FNext).second)
            return;
        FItems.push_back(Item);
        FSeqs.push_back(FNext++);
    }

    // False when the item was not in the list.
    bool Remove(const T* Item)
    {
        const int Index = IndexOf(Item);
        if (Index < 0)
            return false;
        FSeqOf.erase(Item);
        FItems.erase(FItems.begin() + Index);
        FSeqs.erase(FSeqs.begin() + Index);
        return true;
    }

    // Makes room for More items to come, so that adding them never stops to
    // rebuild the look-up table.
    void Reserve(size_t More) { FSeqOf.reserve(FSeqOf.size() + More); }

    void Clear()
    {
        FItems.clear();
        FSeqs.clear();
        FSeqOf.clear();
    }

    // For a list taken out of use: forgets up to Count of its items, in no
    // particular order, so that a long list is freed a piece at a time (a
    // whole one takes as many frees as it has items); true once it is empty.
    // Until then it is no list to look anything up in.
    bool ForgetSome(size_t Count)
    {
        for (; Count > 0 && !FSeqOf.empty(); --Count)
            FSeqOf.erase(FSeqOf.begin());
        if (!FSeqOf.empty())
            return false;
        Clear();
        return true;
    }

    // A copy, in order, for operations that change the list as they go.
    std::vector<T*> Items() const { return std::vector<T*>(FItems.begin(), FItems.end()); }

private:
    std::deque<T*> FItems;
    std::deque<uint64_t> FSeqs; // FSeqs[i] is the sequence number of FItems[i]
    std::unordered_map<const T*, uint64_t> FSeqOf;
    uint64_t FNext = 0;
};
