/*
 * Finds values by string key in two steps: a bucket record, picked by the key's hash, holds an
 * index, and the typed table keeps the value at that index of its vector. Reads go through
 * ItemIndexOf, which throws for a missing key, while writes go through ItemIndexForSet, which adds
 * a slot for a new one. The base class reaches the vector only through virtual methods, so records
 * and values must grow and be cleared together.
 */
#include "Hashes.h"

namespace {

void CheckKey(const std::string& Key)
{
    if (Key.empty())
        throw EHashInvalidKeyError("Key cannot be an empty string");
}

} // namespace

uint32_t HashKey(const std::string& Key)
{
    CheckKey(Key);
    uint32_t Hash = 0x12345670;
    for (unsigned char Byte : Key) {
        Hash = (Hash << 4) + Byte;
        // The top nibble is folded into the low bits and deliberately left set.
        const uint32_t Top = Hash & 0xF0000000u;
        // For the key "A" the sum is 0x23456741 and Top >> 24 is 0x20, so the hash becomes
        // 0x23456761 and selects bucket 0x61.
        if (Top != 0)
            Hash |= Top >> 24;
    }
    return Hash;
}

bool THash::Exists(const std::string& Key) const
{
    return FindKey(Key, HashKey(Key)) != nullptr;
}

void THash::Clear()
{
    ClearItems();
    for (std::vector<THashRecord>& Bucket : FBuckets)
        Bucket.clear();
}

int32_t THash::ItemIndexOf(const std::string& Key) const
{
    const THashRecord* Record = FindKey(Key, HashKey(Key));
    if (!Record)
        throw EHashFindError("Key \"" + Key + "\" not found");
    return Record->ItemIndex;
}

int32_t THash::ItemIndexForSet(const std::string& Key)
{
    const uint32_t Hash = HashKey(Key);
    if (const THashRecord* Record = FindKey(Key, Hash))
        return Record->ItemIndex;
    // The slot is made before the record, so a failed allocation here leaves no record pointing
    // past the values.
    const int32_t Index = AllocItemIndex();
    FBuckets[Hash & BucketMask].push_back({Hash, Index, Key});
    return Index;
}

// Buckets grow with the number of keys (a listing cache of many folders), so
// the stored hash rejects most records before any bytes are compared.
const THashRecord* THash::FindKey(const std::string& Key, uint32_t Hash) const
{
    for (const THashRecord& Record : FBuckets[Hash & BucketMask])
        if (Record.Hash == Hash && Record.Key == Key)
            return &Record;
    return nullptr;
}

int32_t THash::AllocItemIndex()
{
    const int32_t Index = ItemIndexMax() + 1;
    SetItemCount(Index + 1);
    return Index;
}

template <class T> void THashValues<T>::SetItemCount(int32_t Count)
{
    FItems.resize(static_cast<size_t>(Count));
}

template <class T> void THashValues<T>::ClearItems()
{
    FItems.clear();
}

template <class T> int32_t THashValues<T>::ItemIndexMax() const
{
    return static_cast<int32_t>(FItems.size()) - 1;
}

// The template's members are defined in this file, so a table of another value type needs its own
// line here.
template class THashValues<std::string>;
template class THashValues<int32_t>;
template class THashValues<std::unique_ptr<TObject>>;

// The reference points into the vector; adding a key may move the values and leave it dangling.
const std::string& TStringHash::GetItem(const std::string& Key) const
{
    return FItems[static_cast<size_t>(ItemIndexOf(Key))];
}

void TStringHash::SetItem(const std::string& Key, const std::string& Value)
{
    FItems[static_cast<size_t>(ItemIndexForSet(Key))] = Value;
}

int32_t TIntegerHash::GetItem(const std::string& Key) const
{
    return FItems[static_cast<size_t>(ItemIndexOf(Key))];
}

void TIntegerHash::SetItem(const std::string& Key, int32_t Value)
{
    FItems[static_cast<size_t>(ItemIndexForSet(Key))] = Value;
}

TObject* TObjectHash::GetItem(const std::string& Key) const
{
    return FItems[static_cast<size_t>(ItemIndexOf(Key))].get();
}

void TObjectHash::SetItem(const std::string& Key, TObject* Value)
{
    std::unique_ptr<TObject>& Slot = FItems[static_cast<size_t>(ItemIndexForSet(Key))];
    // Resetting to the pointer already held would delete the object and keep its address.
    if (Slot.get() != Value)
        Slot.reset(Value);
}
