/*
 * Pins down how FString matches, cuts, splits, converts and stores text, and how FCString reads
 * numbers. Many tests run a table of inputs with their expected results. The storage tests compare
 * with a std::u16string model and cover three ways of holding a text: inside the object, in a heap
 * block of its own and, for long texts, in a block that copies share. Whichever is used, the units
 * must end in a NUL, and changing one copy must not show in another.
 */
#include "core/String.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <functional>
#include <thread>
#include <vector>

namespace
{
// Returns the parts as a plain vector and checks on the way that the count returned matches the
// parts stored. Empty parts are dropped unless a test passes false.
std::vector<FString> Split(const FString& Text, const FString& Delimiter, bool CullEmpty = true)
{
    TArray<FString> Parts;
    const int32 Count = Text.ParseIntoArray(Parts, Delimiter, CullEmpty);
    EXPECT_EQ(Count, Parts.Num());
    return Parts.Std();
}
} // namespace

TEST(String, MatchingIgnoresAsciiCaseOnly)
{
    struct FCase
    {
        const char16_t* Text;
        const char16_t* Part;
        bool Starts, Ends, Contains;
    } Cases[] = {
        {u"([{UE4-Head}])hello", u"([{ue4-head}])", true, false, true},
        {u"hello([{UE4-Foot}])", u"([{UE4-FOOT}])", false, true, true},
        {u"abcABC", u"CA", false, false, true},
        {u"abc", u"abcd", false, false, false},
        {u"abc", u"abc", true, true, true},
        {u"\u00e9t\u00e9", u"\u00c9T\u00c9", false, false, false}, // é is not folded
        {u"\u00e9T\u00e9", u"\u00e9t", true, false, true},
        {u"x@y", u"X`", false, false, false}, // @ and ` are not letters
        // An empty text never matches.
        {u"abc", u"", false, false, false},
        {u"", u"", false, false, false},
    };
    // No search case is passed, so the table also fixes ignoring case as the default of these
    // three methods.
    for (const FCase& C : Cases)
    {
        const FString Text(C.Text), Part(C.Part);
        EXPECT_EQ(Text.StartsWith(Part), C.Starts) << Text << " / " << Part;
        EXPECT_EQ(Text.EndsWith(Part), C.Ends) << Text << " / " << Part;
        EXPECT_EQ(Text.Contains(Part), C.Contains) << Text << " / " << Part;
    }
    EXPECT_FALSE(FString(u"Abc").StartsWith(u"abc", ESearchCase::CaseSensitive));
    EXPECT_FALSE(FString(u"abC").EndsWith(u"abc", ESearchCase::CaseSensitive));
    EXPECT_FALSE(FString(u"aBc").Contains(u"bc", ESearchCase::CaseSensitive));
    EXPECT_TRUE(FString(u"aBC").Equals(u"Abc", ESearchCase::IgnoreCase));
    // Equals has the opposite default: without a second argument it compares case exactly.
    EXPECT_FALSE(FString(u"aBC").Equals(u"Abc"));
}

TEST(String, FindFromStartAndEnd)
{
    const FString Text(u"abXabxab");
    EXPECT_EQ(Text.Find(u"ab"), 0);
    EXPECT_EQ(Text.Find(u"x"), 2);
    // The capital X at index 2 matches only when case is ignored, so the exact search runs on to
    // index 5.
    EXPECT_EQ(Text.Find(u"x", ESearchCase::CaseSensitive), 5);
    EXPECT_EQ(Text.Find(u"ab", ESearchCase::IgnoreCase, ESearchDir::FromEnd), 6);
    EXPECT_EQ(Text.Find(u"ab", ESearchCase::IgnoreCase, ESearchDir::FromStart, 1), 3);
    // Searching backwards from 6 excludes the match that begins at 6, so the one at 3 is found.
    EXPECT_EQ(Text.Find(u"ab", ESearchCase::IgnoreCase, ESearchDir::FromEnd, 6), 3);
    EXPECT_EQ(Text.Find(u"zz"), -1);
    // The part has 10 units and the text 8, so the search must give up without reading past the
    // end.
    EXPECT_EQ(Text.Find(u"abXabxabab"), -1);
}

TEST(String, RemoveFromStartAndEnd)
{
    struct FCase
    {
        const char16_t* Text;
        const char16_t* Part;
        bool FromStart;
        bool Removed;
        // Same as Text wherever Removed is false: a removal that finds nothing, or is given an
        // empty part, leaves the text alone.
        const char16_t* After;
    } Cases[] = {
        {u"HEADmsg", u"head", true, true, u"msg"},
        {u"msgFoot\r\n", u"foot\r\n", false, true, u"msg"},
        {u"msg", u"x", true, false, u"msg"},
        {u"msg", u"", true, false, u"msg"},
        {u"msg", u"", false, false, u"msg"},
        {u"ab", u"ab", false, true, u""},
        {u"a", u"ab", false, false, u"a"},
        {u"footFOOT", u"foot", false, true, u"foot"}, // one removal only
    };
    for (const FCase& C : Cases)
    {
        FString Text(C.Text);
        const bool Removed = C.FromStart ? Text.RemoveFromStart(C.Part) : Text.RemoveFromEnd(C.Part);
        EXPECT_EQ(Removed, C.Removed) << FString(C.Text) << " / " << FString(C.Part);
        EXPECT_EQ(Text, FString(C.After)) << FString(C.Text) << " / " << FString(C.Part);
    }
}

TEST(String, ParseIntoArrayDropsEmptyParts)
{
    using V = std::vector<FString>;
    EXPECT_EQ(Split(u"1..2.3.4", u"."), (V{u"1", u"2", u"3", u"4"}));
    EXPECT_EQ(Split(u".1.2.3.4", u"."), (V{u"1", u"2", u"3", u"4"}));
    EXPECT_EQ(Split(u"1.2.3.4.", u"."), (V{u"1", u"2", u"3", u"4"}));
    // An empty text gives no parts at all, not one empty part.
    EXPECT_EQ(Split(u"", u"."), V{});
    EXPECT_EQ(Split(u"...", u"."), V{});
    EXPECT_EQ(Split(u" . ", u"."), (V{u" ", u" "})); // parts are not trimmed
    // A delimiter of two units at both ends and twice in a row leaves only the parts between.
    EXPECT_EQ(Split(u"HDaHDHDbHD", u"HD"), (V{u"a", u"b"}));
    EXPECT_EQ(Split(u"aHDbhdc", u"HD"), (V{u"a", u"bhdc"})); // splitting compares case exactly
    EXPECT_EQ(Split(u"a..b", u".", false), (V{u"a", u"", u"b"}));
    // An empty delimiter splits nothing, so the whole text comes back as one part.
    EXPECT_EQ(Split(u"abc", u""), (V{u"abc"}));
}

TEST(String, TrimAndCaseConversion)
{
    // Vertical tab and form feed count as white space too, while the space between x and y stays.
    EXPECT_EQ(FString(u" \t\r\n x y \v\f").TrimStartAndEnd(), FString(u"x y"));
    EXPECT_EQ(FString(u"  x ").TrimStart(), FString(u"x "));
    EXPECT_EQ(FString(u"  x ").TrimEnd(), FString(u"  x"));
    EXPECT_EQ(FString(u" \t ").TrimStartAndEnd(), FString());
    // Only ASCII letters change; the accented ones pass through both conversions, in line with the
    // matching rules.
    EXPECT_EQ(FString(u"aZ\u00e9").ToUpper(), FString(u"AZ\u00e9"));
    EXPECT_EQ(FString(u"Az\u00c9").ToLower(), FString(u"az\u00c9"));
}

TEST(String, SubstringsNeverLeaveTheText)
{
    const FString Text(u"abcdef");
    EXPECT_EQ(Text.Mid(2, 2), FString(u"cd"));
    EXPECT_EQ(Text.Mid(4, 100), FString(u"ef"));
    EXPECT_EQ(Text.Mid(10), FString());
    // The range is cut to the text, not shifted: start -3 with 5 units covers -3 to 1, of which
    // only 0 and 1 exist.
    EXPECT_EQ(Text.Mid(-3, 5), FString(u"ab"));
    EXPECT_EQ(Text.Mid(2, -1), FString());
    // 1 + INT32_MAX does not fit an int32, so the count has to be limited without forming that sum
    // in 32 bits.
    EXPECT_EQ(Text.Mid(1, INT32_MAX), FString(u"bcdef"));
    EXPECT_EQ(Text.Left(3), FString(u"abc"));
    EXPECT_EQ(Text.Right(2), FString(u"ef"));
    EXPECT_EQ(Text.Right(10), Text);
    // LeftChop drops units from the end and RightChop from the start; asking for more than there
    // are gives an empty text.
    EXPECT_EQ(Text.LeftChop(2), FString(u"abcd"));
    EXPECT_EQ(Text.LeftChop(10), FString());
    EXPECT_EQ(Text.RightChop(4), FString(u"ef"));
    EXPECT_EQ(Text.Replace(u"CD", u"-"), FString(u"ab-ef"));
}

TEST(String, AtoiReadsLikeTheCLibraryWithoutUndefinedBehaviour)
{
    // Reading skips leading white space, takes one optional sign and stops at the first character
    // that is no digit, so 0x1F gives 0 and 1 2 gives 1. A value out of range sticks at the nearer
    // limit and sets the flag. Length alone is no overflow: leading zeros do not count.
    struct FCase
    {
        const char16_t* Text;
        int32 Value;
        bool Overflowed;
    } Cases[] = {
        {u"0", 0, false},
        {u"255", 255, false},
        {u"  \t\n42", 42, false},
        {u"+7", 7, false},
        {u"-7", -7, false},
        {u"12abc", 12, false},
        {u"abc", 0, false},
        {u"", 0, false},
        {u"-", 0, false},
        {u"+-5", 0, false},
        {u" - 5", 0, false},
        {u"0x1F", 0, false},
        {u"007", 7, false},
        {u"1 2", 1, false},
        {u"\u0661", 0, false}, // a non-ASCII digit is no digit
        {u"2147483647", INT32_MAX, false},
        {u"-2147483648", INT32_MIN, false},
        {u"2147483648", INT32_MAX, true},
        {u"-2147483649", INT32_MIN, true},
        {u"4294967552", INT32_MAX, true}, // 2^32 + 256: must not wrap to 256
        {u"99999999999999999999999999", INT32_MAX, true},
        {u"-99999999999999999999999999", INT32_MIN, true},
        {u"00000000000000000000000000012", 12, false},
    };
    for (const FCase& C : Cases)
    {
        // Starts as the opposite of the expected value, so the check below fails if Atoi leaves
        // the flag unwritten.
        bool Overflowed = !C.Overflowed;
        EXPECT_EQ(FCString::Atoi(C.Text, &Overflowed), C.Value) << FString(C.Text);
        EXPECT_EQ(Overflowed, C.Overflowed) << FString(C.Text);
        EXPECT_EQ(FCString::Atoi(C.Text), C.Value) << FString(C.Text);
    }
    bool Overflowed = true;
    // A null text reads as 0 and must clear the flag, which was set to true just before.
    EXPECT_EQ(FCString::Atoi(nullptr, &Overflowed), 0);
    EXPECT_FALSE(Overflowed);
}

TEST(String, Atoi64SaturatesAtTheLimits)
{
    bool Overflowed = false;
    EXPECT_EQ(FCString::Atoi64(u"9223372036854775807", &Overflowed), INT64_MAX);
    EXPECT_FALSE(Overflowed);
    EXPECT_EQ(FCString::Atoi64(u"-9223372036854775808", &Overflowed), INT64_MIN);
    EXPECT_FALSE(Overflowed);
    // One beyond the limit returns the same value as the limit itself, so only the flag tells the
    // two apart.
    EXPECT_EQ(FCString::Atoi64(u"9223372036854775808", &Overflowed), INT64_MAX);
    EXPECT_TRUE(Overflowed);
    EXPECT_EQ(FCString::Atoi64(u"-9223372036854775809", &Overflowed), INT64_MIN);
    EXPECT_TRUE(Overflowed);
}

TEST(String, ConversionsAndFormatting)
{
    EXPECT_EQ(FString::FromInt(-42), FString(u"-42"));
    // INT64_MIN has no positive counterpart in 64 bits, so its digits cannot be had by simply
    // negating it.
    EXPECT_EQ(FString::FromInt(INT64_MIN), FString(u"-9223372036854775808"));
    EXPECT_EQ(FString::Printf("%s:%i", "127.0.0.1", 7777), FString(u"127.0.0.1:7777"));
    // The bytes C3 A9 are UTF-8 for one character, so a narrow argument must be decoded and not
    // widened byte by byte.
    EXPECT_EQ(FString::Printf("%s", "caf\xC3\xA9"), FString(u"caf\u00e9"));
    EXPECT_EQ(FString::Printf("%s", ""), FString());
    EXPECT_EQ(FString(static_cast<const TCHAR*>(nullptr)), FString());
    EXPECT_EQ(FString(static_cast<const char*>(nullptr)), FString());
    EXPECT_TRUE(FString(u"12.5").IsNumeric());
    EXPECT_TRUE(FString(u"-3").IsNumeric());
    EXPECT_FALSE(FString(u"1.2.3").IsNumeric());
    EXPECT_FALSE(FString(u"").IsNumeric());
    EXPECT_FALSE(FString(u"-").IsNumeric());
}

TEST(String, CaseInsensitiveHashAgreesWithEquality)
{
    const FStringCaseInsensitiveHash Hash;
    const FStringCaseInsensitiveEqual Equal;
    // Texts that compare equal must hash alike, or a hash table would miss an entry stored in
    // another letter case.
    EXPECT_EQ(Hash(u"SessionID-ABC"), Hash(u"sessionid-abc"));
    EXPECT_TRUE(Equal(u"SessionID-ABC", u"sessionid-abc"));
    EXPECT_FALSE(Equal(u"\u00e9", u"\u00c9"));
}

// Texts up to the inline capacity stay inside the object; one unit more goes to
// the heap. Every way of making, growing, shrinking and moving keeps the units
// and the terminator across that boundary.
TEST(String, InlineAndHeapStorageKeepTheText)
{
    const int32 Inline = FString::InlineCapacity;
    for (const int32 Length : {0, 1, 21, Inline - 1, Inline, Inline + 1, 2 * Inline + 3, 1000})
    {
        SCOPED_TRACE(Length);
        std::u16string Model;
        for (int32 I = 0; I < Length; ++I)
            Model.push_back(char16_t(u'a' + I % 26));
        const FString Made(Model);
        EXPECT_EQ(Made.IsInline(), Length <= Inline);
        EXPECT_EQ(Made.View(), Model);
        // Reads the unit just past the text. It must be the NUL, which code that takes a bare
        // pointer relies on to find the end.
        EXPECT_EQ((*Made)[Length], u'\0');

        // For lengths above the inline capacity this moves from inline to heap storage in the
        // middle of the text, where units or the terminator could get lost.
        FString Grown;
        for (char16_t C : Model)
            Grown.AppendChar(C);
        EXPECT_EQ(Grown, Made);
        EXPECT_EQ((*Grown)[Length], u'\0');

        FString Copy = Made;
        FString Moved = std::move(Copy);
        EXPECT_EQ(Moved, Made);
        EXPECT_TRUE(Copy.IsEmpty());
        // The pointer is read up to its NUL, so a moved-from text must still point at a terminated
        // empty string and not at null.
        EXPECT_EQ(*Copy, std::u16string_view());
        Copy = Moved; // a moved-from text is usable again
        EXPECT_EQ(Copy, Made);

        FString Self = Made;
        // Growing may replace the block that also holds the source, so the old units must last
        // until they have been copied.
        Self += Self; // appending a text to itself
        EXPECT_EQ(Self.View(), Model + Model);
        // The doubled text holds Model twice, so the part from Length on is Model again.
        Self = Self.Mid(Length); // assigning a part of itself
        EXPECT_EQ(Self.View(), Model);

        FString Cut = Made;
        if (Length >= 2)
        {
            EXPECT_TRUE(Cut.RemoveFromStart(Made.Left(1)));
            EXPECT_TRUE(Cut.RemoveFromEnd(Made.Right(1)));
            // One unit is gone at each end, which leaves Length - 2 units from index 1. Shorter
            // texts lack two ends to remove, hence the check above.
            EXPECT_EQ(Cut.View(), std::u16string_view(Model).substr(1, size_t(Length) - 2));
        }
        EXPECT_EQ((*Cut)[Cut.Len()], u'\0');
    }
}

namespace
{
// Makes a text 100 units above ShareMinUnits, long enough for copies to share. The units run
// through 26 letters from First, so u'A' gives a different text of the same length.
FString LongText(char16_t First = u'a')
{
    std::u16string Units;
    for (int32 I = 0; I < FString::ShareMinUnits + 100; ++I)
        Units.push_back(char16_t(First + I % 26));
    return FString(Units);
}
} // namespace

// Copies of a long text share its units until one of them changes: every way
// of changing a copy leaves the others as they were.
TEST(String, CopiesOfALongTextShareItUntilOneChanges)
{
    const FString Original = LongText();
    // Held outside FString, so it cannot share units with Original and stays a fixed measure.
    const std::u16string Model(Original.View());
    const FString Copy = Original;
    // The operator * gives a pointer to the units, so this compares addresses and not text: equal
    // means one shared block.
    EXPECT_EQ(*Copy, *Original) << "a copy of a long text shares it";
    const FString Short(std::u16string(FString::ShareMinUnits - 1, u'x'));
    const FString ShortCopy = Short;
    EXPECT_NE(*ShortCopy, *Short) << "a shorter heap text is copied";

    // Each change is applied to a text that still shares its units with Original and Copy. Some
    // grow it, some shorten or replace it, some write through a reference, and two append from the
    // very block that is shared.
    const std::vector<std::function<void(FString&)>> Changes = {
        [](FString& S) { S += u"!"; },
        [](FString& S) { S.AppendChar(u'!'); },
        [](FString& S) { S += S; },
        [](FString& S) { S.AppendUnits(*S + 5, 10); },
        [](FString& S) { EXPECT_TRUE(S.RemoveFromStart(u"abc")); },
        [](FString& S) { EXPECT_TRUE(S.RemoveFromEnd(FString(S.Right(3)))); },
        [](FString& S) { S.Empty(); },
        [](FString& S) { S = u"other"; },
        [](FString& S) { S = LongText(u'A'); },
        [](FString& S) { S[7] = u'#'; },
        [](FString& S) { *S.begin() = u'#'; },
        [](FString& S)
        {
            // Room for four times the length is made first, so the append need not grow the text;
            // by then it must have left the shared block all the same.
            S.Reserve(S.Len() * 4);
            S += u"x";
        },
    };
    for (size_t I = 0; I < Changes.size(); ++I)
    {
        SCOPED_TRACE(I);
        FString Changed = Original;
        // Built from the model and so sharing nothing with Original. The same change must give the
        // same text whether or not the units were shared.
        FString Expected(Model);
        Changes[I](Changed);
        Changes[I](Expected);
        EXPECT_EQ(Changed, Expected) << "the change itself";
        EXPECT_EQ(Original.View(), Model) << "the original";
        EXPECT_EQ(Copy.View(), Model) << "another copy";
        EXPECT_EQ((*Changed)[Changed.Len()], u'\0');
    }
}

// A mutable reference handed out before a copy still writes only its own text.
TEST(String, AReferenceTakenBeforeACopyChangesOnlyItsOwnText)
{
    FString Text = LongText();
    TCHAR& First = Text[0];
    TCHAR* Units = Text.begin();
    // First and Units can still write into Text's block, so this copy must get units of its own
    // although the text is long enough to share.
    const FString Copy = Text;
    First = u'#';
    Units[1] = u'#';
    EXPECT_EQ(Copy[0], u'a');
    EXPECT_EQ(Copy[1], u'b');
    EXPECT_EQ(Text[0], u'#');
    EXPECT_EQ(Text[1], u'#');
}

// Copies of one long text made, changed and dropped on several threads at
// once (the sanitizer builds see a race or a block freed twice).
TEST(String, SharedTextsLiveAndDieOnSeveralThreads)
{
    const FString Original = LongText();
    const std::u16string Model(Original.View());
    std::vector<std::thread> Threads;
    std::atomic<int> Wrong{0};
    for (int T = 0; T < 8; ++T)
        Threads.emplace_back(
            [&Original, &Model, &Wrong, T]
            {
                for (int I = 0; I < 2000; ++I)
                {
                    FString Mine = Original;
                    FString Again = Mine;
                    // In a third of the passes Mine has to leave the shared block while Again goes
                    // on using it. Adding T keeps the threads from all changing their copies in
                    // the same passes.
                    if ((I + T) % 3 == 0)
                        Mine += u"x";
                    // Mine may have gained an x, so only its first Model.size() units are
                    // compared; Again must match in full.
                    if (Again.View() != Model || Mine.View().substr(0, Model.size()) != Model)
                        ++Wrong;
                }
            });
    for (std::thread& T : Threads)
        T.join();
    EXPECT_EQ(Wrong.load(), 0);
    EXPECT_EQ(Original.View(), Model);
}
