// The indexed list under the queue, the waiting list and the queue rows:
// order, positions after removals anywhere, membership, and items added
// again.
#include "engine/KU_IndexedList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

struct TThing
{
    int Id = 0;
};

// The list must agree with a plain vector given the same operations.
void ExpectSame(const TIndexedList<TThing>& List, const std::vector<TThing*>& Model)
{
    ASSERT_EQ(List.Count(), static_cast<int>(Model.size()));
    EXPECT_EQ(List.Items(), Model);
    for (size_t i = 0; i < Model.size(); ++i) {
        EXPECT_EQ(List[static_cast<int>(i)], Model[i]);
        EXPECT_EQ(List.IndexOf(Model[i]), static_cast<int>(i));
        EXPECT_TRUE(List.Contains(Model[i]));
    }
}

TEST(IndexedListTest, KeepsOrderAndPositionsThroughRemovalsAnywhere)
{
    std::vector<TThing> Things(10);
    TIndexedList<TThing> List;
    std::vector<TThing*> Model;
    for (TThing& T : Things) {
        List.Add(&T);
        Model.push_back(&T);
    }
    ExpectSame(List, Model);
    for (TThing* Gone : {&Things[0], &Things[9], &Things[4], &Things[5], &Things[1]}) {
        EXPECT_TRUE(List.Remove(Gone));
        Model.erase(std::find(Model.begin(), Model.end(), Gone));
        EXPECT_FALSE(List.Contains(Gone));
        EXPECT_EQ(List.IndexOf(Gone), -1);
        ExpectSame(List, Model);
    }
    EXPECT_FALSE(List.Remove(&Things[0])) << "removed twice";
    List.Add(&Things[0]); // comes back at the end
    Model.push_back(&Things[0]);
    List.Add(&Things[2]); // already in: stays where it is
    ExpectSame(List, Model);
    List.Clear();
    EXPECT_TRUE(List.Empty());
    EXPECT_EQ(List.IndexOf(&Things[2]), -1);
}

TEST(IndexedListTest, AgreesWithAVectorOverManyRandomOperations)
{
    std::vector<TThing> Things(300);
    TIndexedList<TThing> List;
    std::vector<TThing*> Model;
    std::mt19937 Random(7);
    List.Reserve(Things.size());
    for (int Step = 0; Step < 5000; ++Step) {
        TThing* T = &Things[Random() % Things.size()];
        const bool In = std::find(Model.begin(), Model.end(), T) != Model.end();
        if (In) {
            ASSERT_TRUE(List.Remove(T));
            Model.erase(std::find(Model.begin(), Model.end(), T));
        } else {
            List.Add(T);
            Model.push_back(T);
        }
    }
    ExpectSame(List, Model);
}

} // namespace
