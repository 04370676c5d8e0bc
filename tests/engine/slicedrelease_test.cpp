// Memory given up at once and freed a piece at a time: each container goes
// a step's worth of elements at a time, in the order given, and a slice ends
// when its time is up.
#include "engine/KU_SlicedRelease.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

// Counts its own destruction.
struct TCounted
{
    explicit TCounted(int& ACount) : Count(ACount) {}
    ~TCounted() { ++Count; }
    int& Count;
};

TEST(SlicedRelease, ContainersGoAStepAtATimeInTheOrderGiven)
{
    int Freed = 0;
    std::vector<std::unique_ptr<TCounted>> Owned;
    for (int I = 0; I < 10; ++I)
        Owned.push_back(std::make_unique<TCounted>(Freed));
    std::vector<TCounted*> Listed;
    for (const auto& Item : Owned)
        Listed.push_back(Item.get());
    TIndexedList<TCounted> List;
    for (TCounted* Item : Listed)
        List.Add(Item);
    std::unordered_multimap<size_t, TCounted*> Table;
    for (size_t I = 0; I < Listed.size(); ++I)
        Table.emplace(I % 3, Listed[I]);

    TSlicedRelease Release;
    EXPECT_TRUE(Release.Empty());
    Release.AddContainer(std::move(Owned));
    Release.AddContainer(std::move(List));
    Release.AddContainer(std::move(Table));
    EXPECT_FALSE(Release.Empty());
    // A slice whose time is up at once frees one step.
    const auto Past = std::chrono::steady_clock::now();
    EXPECT_FALSE(Release.ReleaseUntil(Past, 4));
    EXPECT_EQ(Freed, 4);
    EXPECT_FALSE(Release.ReleaseUntil(Past, 4));
    EXPECT_EQ(Freed, 8);
    int Slices = 2;
    while (!Release.ReleaseUntil(Past, 4))
        ++Slices;
    EXPECT_EQ(Freed, 10);
    EXPECT_TRUE(Release.Empty());
    EXPECT_GE(Slices, 6) << "the list's and the table's entries went a step at a time too";

    // A slice with time left frees all there is.
    int Step = 0;
    Release.Add([&Step](size_t) { return ++Step == 3; });
    EXPECT_TRUE(Release.ReleaseUntil(std::chrono::steady_clock::now() + std::chrono::hours(1), 4));
    EXPECT_EQ(Step, 3);
}

// A list taken out of use forgets its items a few at a time, then is empty
// and usable again.
TEST(SlicedRelease, AListForgetsItsItemsAFewAtATime)
{
    int Unused = 0;
    std::vector<TCounted> Things;
    Things.reserve(5);
    for (int I = 0; I < 5; ++I)
        Things.emplace_back(Unused);
    TIndexedList<TCounted> List;
    for (TCounted& Thing : Things)
        List.Add(&Thing);
    EXPECT_FALSE(List.ForgetSome(2));
    EXPECT_FALSE(List.ForgetSome(2));
    EXPECT_TRUE(List.ForgetSome(2));
    EXPECT_EQ(List.Count(), 0);
    List.Add(&Things[0]);
    EXPECT_EQ(List.IndexOf(&Things[0]), 0);
}

} // namespace
