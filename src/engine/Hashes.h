#pragma once

#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// String-keyed hash tables with a fixed array of 128 buckets. Keys are
// compared byte by byte (case-sensitive); an empty key is refused. No key is
// ever removed, only replaced or dropped by Clear, so value slots are handed
// out in order and never recycled.

class EHashError : public Exception
{
public:
    using Exception::Exception;
};

// "Key \"<key>\" not found"
class EHashFindError : public EHashError
{
public:
    using EHashError::EHashError;
};

// "Key cannot be an empty string"
class EHashInvalidKeyError : public EHashError
{
public:
    using EHashError::EHashError;
};

// The 32-bit hash of a key; raises EHashInvalidKeyError for an empty key.
uint32_t HashKey(const std::string& Key);

struct THashRecord
{
    uint32_t Hash = 0;
    int32_t ItemIndex = 0; // index into the descendant's value array
    std::string Key;
};

class THash
{
public:
    static constexpr int BucketCount = 128; // 2^7, never resized
    static constexpr uint32_t BucketMask = BucketCount - 1;

    THash() = default;
    virtual ~THash() = default;
    THash(const THash&) = delete;
    THash& operator=(const THash&) = delete;

    bool Exists(const std::string& Key) const;
    // Drops every key and value (an object table frees its objects); new keys
    // then take value slots from 0 again.
    void Clear();

protected:
    virtual void SetItemCount(int32_t Count) = 0;
    virtual void ClearItems() = 0;
    virtual int32_t ItemIndexMax() const = 0;

    // The value slot of Key; raises EHashFindError when the key is missing.
    int32_t ItemIndexOf(const std::string& Key) const;
    // The value slot of Key, adding the key (and a slot) when it is new.
    int32_t ItemIndexForSet(const std::string& Key);

private:
    const THashRecord* FindKey(const std::string& Key, uint32_t Hash) const;
    int32_t AllocItemIndex();

    std::array<std::vector<THashRecord>, BucketCount> FBuckets;
};

// Value storage shared by the three tables.
template <class T> class THashValues : public THash
{
protected:
    void SetItemCount(int32_t Count) override;
    void ClearItems() override;
    int32_t ItemIndexMax() const override;

    std::vector<T> FItems;
};

extern template class THashValues<std::string>;
extern template class THashValues<int32_t>;
extern template class THashValues<std::unique_ptr<TObject>>;

class TStringHash : public THashValues<std::string>
{
public:
    const std::string& GetItem(const std::string& Key) const;
    void SetItem(const std::string& Key, const std::string& Value);
};

class TIntegerHash : public THashValues<int32_t>
{
public:
    int32_t GetItem(const std::string& Key) const;
    void SetItem(const std::string& Key, int32_t Value);
};

// Owns its objects: replacing a value frees the object it held (unless it is
// the very object being set again); Clear and destruction free them all.
class TObjectHash : public THashValues<std::unique_ptr<TObject>>
{
public:
    TObject* GetItem(const std::string& Key) const;
    // Takes ownership of Value. When Key is empty the exception is raised
    // before ownership passes, so the caller still owns Value.
    void SetItem(const std::string& Key, TObject* Value);
};
