/*
 * Checks TMap against a deliberately plain model that follows the same slot rules. Operations are
 * applied to both containers, and then contents, iteration order and return values are compared,
 * so the choice of slot and the stored spelling of a key count as much as the values. A table of
 * short operation strings covers chosen orders, a long random run covers mixtures of them, and the
 * remaining tests pin lookup, folding and indexing directly.
 */
#include "core/Map.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The simplest map with the same rules: a row of slots searched one by one,
// keys equal when equal after folding A-Z, and a stack of freed slots.
class FModelMap
{
public:
    void Add(const std::u16string& Key, int Value)
    {
        // A key that is already present keeps its position, but both its text and its value are
        // overwritten. Free is not touched, so a replacement never uses up a freed slot.
        if (auto* Slot = FindSlot(Key))
        {
            **Slot = {Key, Value};
            return;
        }
        // Freed slots are taken from the back of the stack before the row grows. After +A +B +C -A
        // -C the stack holds 0, 2, so D goes into slot 2 and E into slot 0, which iterates as E B
        // D.
        if (!Free.empty())
        {
            Slots[Free.back()] = std::make_pair(Key, Value);
            Free.pop_back();
            return;
        }
        Slots.push_back(std::make_pair(Key, Value));
    }
    int Remove(const std::u16string& Key)
    {
        for (size_t I = 0; I < Slots.size(); ++I)
            if (Slots[I] && Folded(Slots[I]->first) == Folded(Key))
            {
                // The slot is emptied rather than erased, so later entries keep their indexes and
                // the indexes in Free stay right.
                Slots[I].reset();
                Free.push_back(I);
                return 1;
            }
        return 0;
    }
    // The pointer leads into Slots, so it is good only until the model is next changed; an Add may
    // move the whole row.
    const int* Find(const std::u16string& Key)
    {
        auto* Slot = FindSlot(Key);
        return Slot ? &(*Slot)->second : nullptr;
    }
    std::vector<std::pair<std::u16string, int>> Entries() const
    {
        std::vector<std::pair<std::u16string, int>> Out;
        for (const auto& S : Slots)
            if (S)
                Out.push_back(*S);
        return Out;
    }

private:
    // Works on single code units: A (0x41) becomes a (0x61), while a unit outside A-Z, such as
    // 0xC9, passes through unchanged.
    static std::u16string Folded(std::u16string S)
    {
        for (auto& C : S)
            if (C >= u'A' && C <= u'Z')
                C = char16_t(C + 32);
        return S;
    }
    std::optional<std::pair<std::u16string, int>>* FindSlot(const std::u16string& Key)
    {
        for (auto& S : Slots)
            if (S && Folded(S->first) == Folded(Key))
                return &S;
        return nullptr;
    }
    std::vector<std::optional<std::pair<std::u16string, int>>> Slots;
    std::vector<size_t> Free;
};

std::vector<std::pair<std::u16string, int>> EntriesOf(const TMap<FString, int>& Map)
{
    std::vector<std::pair<std::u16string, int>> Out;
    for (const auto& Pair : Map)
        Out.emplace_back(Pair.Key.Str(), Pair.Value);
    return Out;
}

std::string Keys(const TMap<FString, int>& Map)
{
    std::string Out;
    for (const auto& Pair : Map)
    {
        if (!Out.empty())
            Out += ' ';
        Out += Pair.Key.ToUtf8();
    }
    return Out;
}

// Runs "+Key" (add, value = step number) and "-Key" (remove) in order.
void Apply(TMap<FString, int>& Map, FModelMap& Model, const std::string& Ops)
{
    std::istringstream In(Ops);
    std::string Op;
    int Step = 0;
    while (In >> Op)
    {
        const FString Key(Op.substr(1));
        // Removals advance the step too, so in "+a -b -a -a +b" the last key is stored with the
        // value 5.
        ++Step;
        if (Op[0] == '+')
        {
            Map.Add(Key, Step);
            Model.Add(Key.Str(), Step);
        }
        else
        {
            // Removing an absent key is part of the comparison: both sides must return 0 and leave
            // their slots alone.
            EXPECT_EQ(Map.Remove(Key), Model.Remove(Key.Str())) << Op;
        }
    }
}
} // namespace

struct FMapOrderCase
{
    const char* Ops;
    const char* Order; // keys in iteration order, as stored
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as FMapOrderCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const FMapOrderCase& C, std::ostream* Os)
{
    *Os << '"' << C.Ops << '"';
}

class MapSlotOrder : public testing::TestWithParam<FMapOrderCase>
{
};

TEST_P(MapSlotOrder, MatchesTheModel)
{
    TMap<FString, int> Map;
    FModelMap Model;
    Apply(Map, Model, GetParam().Ops);
    // The written order is checked as well as the model, so a rule that both containers got wrong
    // in the same way would still show up.
    EXPECT_EQ(Keys(Map), GetParam().Order);
    EXPECT_EQ(EntriesOf(Map), Model.Entries());
    EXPECT_EQ(Map.Num(), int32(Model.Entries().size()));
}

// In "+A +B +a -A +C" the lower-case a takes over slot 0, -A then matches it and frees that slot,
// and C moves in, giving C B. In "+a -b -a -a +b" the first and last removals find nothing, so
// slot 0 is freed once and b reuses it.
INSTANTIATE_TEST_SUITE_P(Table, MapSlotOrder,
                         testing::Values(FMapOrderCase{"+A +B +C", "A B C"},
                                         // The most recently freed slot is taken first.
                                         FMapOrderCase{"+A +B +C -A -C +D +E", "E B D"},
                                         FMapOrderCase{"+A +B +C -B +D", "A D C"},
                                         FMapOrderCase{"+A +B -A -B +C +D +E", "D C E"},
                                         // Replacement keeps the slot and takes the new key's text.
                                         FMapOrderCase{"+abc +x +ABC", "ABC x"},
                                         FMapOrderCase{"+A +B +a -A +C", "C B"},
                                         // Only A-Z fold: other code units must be equal.
                                         FMapOrderCase{"+\xC3\xA9 +\xC3\x89 +[ +{", "\xC3\xA9 \xC3\x89 [ {"},
                                         FMapOrderCase{"+a -b -a -a +b", "b"}));

TEST(Map, ReplacementInPlaceKeepsTheSlotAndTakesTheNewValue)
{
    TMap<FString, int> Map;
    Map.Add(u"one", 1);
    Map.Add(u"Two", 2);
    Map.Add(u"three", 3);
    Map.Add(u"TWO", 20);
    EXPECT_EQ(Map.Num(), 3);
    EXPECT_EQ(EntriesOf(Map),
              (std::vector<std::pair<std::u16string, int>>{{u"one", 1}, {u"TWO", 20}, {u"three", 3}}));
    ASSERT_NE(Map.Find(u"two"), nullptr);
    EXPECT_EQ(*Map.Find(u"two"), 20);
    EXPECT_TRUE(Map.Contains(u"tWo"));
    EXPECT_EQ(Map.Remove(u"tWO"), 1);
    EXPECT_EQ(Map.Remove(u"two"), 0);
    EXPECT_EQ(Map.Find(u"Two"), nullptr);
    EXPECT_EQ(Map.FindRef(u"Two"), 0);
}

TEST(Map, CaseFoldingIsAsciiOnly)
{
    struct FCase
    {
        const char16_t* A;
        const char16_t* B;
        bool Same;
    } Cases[] = {
        {u"abc", u"ABC", true},        {u"Session-1F", u"session-1f", true},
        {u"\u00e9", u"\u00c9", false}, // é / É: not ASCII
        {u"@", u"`", false},           // 0x40 / 0x60 differ by 32 but are not letters
        {u"[", u"{", false},           {u"Z", u"z", true},
        {u"\u0130", u"i", false}, // dotted capital I
        {u"ab", u"abc", false},        {u"", u"", true},
    };
    for (const FCase& C : Cases)
    {
        TMap<FString, int> Map;
        Map.Add(C.A, 1);
        EXPECT_EQ(Map.Contains(C.B), C.Same) << FString(C.A) << " / " << FString(C.B);
        // If the keys fold together this Add replaces the first entry and the count stays 1;
        // otherwise it must make a second entry.
        Map.Add(C.B, 2);
        EXPECT_EQ(Map.Num(), C.Same ? 1 : 2) << FString(C.A) << " / " << FString(C.B);
    }
}

TEST(Map, RandomOperationsMatchTheModel)
{
    // The fixed seed yields the same sequence on every run, so a failure at a given step can be
    // reproduced.
    std::mt19937 Random(12345);
    // These eleven spellings make seven distinct keys, so replacements, removals that hit and
    // reused slots come up often. The two accented letters count as separate keys.
    const char16_t* Pool[] = {u"a",      u"A",      u"b",  u"B",  u"abc", u"aBc",
                              u"\u00e9", u"\u00c9", u"x1", u"X1", u"zz"};
    TMap<FString, int> Map;
    FModelMap Model;
    for (int Step = 0; Step < 4000; ++Step)
    {
        const std::u16string Key = Pool[Random() % std::size(Pool)];
        // Two steps in three add, which keeps the map mostly filled while removals still open
        // slots.
        switch (Random() % 3)
        {
        case 0:
        case 1:
            Map.Add(FString(Key), Step);
            Model.Add(Key, Step);
            break;
        default:
            ASSERT_EQ(Map.Remove(FString(Key)), Model.Remove(Key));
        }
        const int* Expected = Model.Find(Key);
        const int* Found = Map.Find(FString(Key));
        ASSERT_EQ(Found != nullptr, Expected != nullptr);
        if (Found)
        {
            ASSERT_EQ(*Found, *Expected);
        }
        ASSERT_EQ(EntriesOf(Map), Model.Entries()) << "step " << Step;
    }
}

TEST(Map, EmptyAndOperatorIndex)
{
    TMap<FString, int> Map;
    // Indexing an absent key creates its entry, which then takes the assigned value.
    Map[u"k"] = 5;
    // This finds the entry made under the lower-case key, giving 5 + 1 = 6. Unlike Add, indexing
    // keeps the spelling already stored, as the key list below shows.
    Map[u"K"] += 1;
    EXPECT_EQ(Map.Num(), 1);
    EXPECT_EQ(Map.FindRef(u"k"), 6);
    TArray<FString> Keys;
    Map.Add(u"m", 1);
    Map.GetKeys(Keys);
    EXPECT_EQ(Keys, (TArray<FString>{u"k", u"m"}));
    Map.Empty();
    EXPECT_TRUE(Map.IsEmpty());
    Map.Add(u"n", 1);
    // Keys still holds k and m from the earlier call, so GetKeys has to replace the array's
    // contents, not append to them.
    Map.GetKeys(Keys);
    EXPECT_EQ(Keys, (TArray<FString>{u"n"}));
}
