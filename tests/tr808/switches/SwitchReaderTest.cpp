// The reader's rules, one per form, through a stand-in for the environment.

#include "tr808/switches/SwitchReader.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <stdexcept>
#include <string>

namespace tr808::switches
{
namespace
{

/** A reader that sees `text` (null: unset) under `id`'s name and nothing else. */
Reader readerOf (Id id, const char* text)
{
    // The lambda owns a copy of the name but keeps `text` as a bare pointer, so the characters
    // must outlive the reader; the tests pass literals. Any name but the row's own gives null, so
    // a reader that asks for the wrong name sees the switch as unset.
    return Reader ([name = std::string (row (id).name), text] (const char* asked) -> const char* {
        return name == asked ? text : nullptr;
    });
}

TEST (SwitchReader, PresenceIsOnWhateverTheText)
{
    // Null is the one text that means off. "0", "no" and even the empty text still switch it on.
    EXPECT_FALSE (readerOf (Id::noLinear, nullptr).on (Id::noLinear));
    for (const char* text : { "", "0", "no", "yes" })
        EXPECT_TRUE (readerOf (Id::noLinear, text).on (Id::noLinear)) << text;
}

TEST (SwitchReader, WholeNumbersTakeTheLeadingNumberWithinTheirRowsBounds)
{
    struct Case
    {
        Id id;
        const char* text;
        std::optional<int> value;
    };
    // An empty optional means unset, which differs from a set text without digits, which reads as
    // 0. Numbers are decimal, so "0x10" stops at the x and gives 0. Values outside a row's bounds
    // are pulled to the nearer bound, not refused: for workers "-2" gives 0 and "17" gives 16.
    // Digits too long for an int clamp the same way, and the trace rows do so at the ends of int
    // itself.
    const Case cases[] = {
        { Id::workers, nullptr, std::nullopt },
        { Id::workers, "", 0 },
        { Id::workers, "word", 0 },
        { Id::workers, "7x", 7 },
        { Id::workers, " 2", 2 },
        { Id::workers, "+3", 3 },
        { Id::workers, "-2", 0 },
        { Id::workers, "17", 16 },
        { Id::workers, "99999999999999999999999999", 16 },
        { Id::workers, "-99999999999999999999", 0 },
        { Id::workers, "0x10", 0 },
        { Id::edgeBackwardEuler, "99999999999999999999999999", 1 << 20 },
        { Id::group, "5", 2 },
        { Id::ramHistory, "-5", -1 },
        { Id::ramHistory, "3", 3 },
        { Id::ramHistory, "17", 16 },
        { Id::trace, "-1", -1 },
        { Id::trace, "2147483648", INT_MAX },
        { Id::trace, "-2147483649", INT_MIN },
    };
    for (const Case& c : cases)
        EXPECT_EQ (readerOf (c.id, c.text).whole (c.id), c.value)
            << row (c.id).name << "=" << (c.text != nullptr ? c.text : "(unset)");
}

TEST (SwitchReader, ListsReadWholeNumbersUpToTheFirstThatIsNotOne)
{
    struct Case
    {
        const char* text;
        std::vector<int> values;
    };
    // At most four values are kept, so the 5 in " 1, 2,3,4,5" is dropped. Space before a number is
    // accepted, but space after it ends the list, as "1 ,2" shows. Nothing after a bad item is
    // picked up again: the 4 behind the x is lost.
    const Case cases[] = {
        { nullptr, {} },
        { "", {} },
        { "x", {} },
        { "3,2,1,0", { 3, 2, 1, 0 } },
        { "1,2", { 1, 2 } },
        { " 1, 2,3,4,5", { 1, 2, 3, 4 } },
        { "-1,+2,x,4", { -1, 2 } },
        { "1;2", { 1 } },
        { "1 ,2", { 1 } },
        { "7,", { 7 } },
    };
    for (const Case& c : cases)
    {
        const Wholes w = readerOf (Id::status, c.text).wholes (Id::status);
        // Just the first `count` entries belong to the answer. Copying that prefix lets one
        // comparison check both the length and the values.
        const std::vector<int> got (w.values.begin(), w.values.begin() + w.count);
        EXPECT_EQ (got, c.values) << (c.text != nullptr ? c.text : "(unset)");
    }
}

TEST (SwitchReader, PositiveNumbersAreRefusedWhenNotPositiveAndFinite)
{
    struct Case
    {
        const char* text;
        std::optional<double> value;
    };
    // Text after the number is ignored, so "1e-3V" reads as 1e-3. "1e999" is too large for a
    // double and is refused like a written "inf". A refused text looks the same to the caller as
    // an unset switch.
    const Case cases[] = {
        { nullptr, std::nullopt }, { "2e-6", 2e-6 },        { "0.5", 0.5 },           { "1e-3V", 1e-3 },
        { "0", std::nullopt },     { "-1e-5", std::nullopt }, { "abc", std::nullopt }, { "", std::nullopt },
        { "inf", std::nullopt },   { "-inf", std::nullopt },  { "nan", std::nullopt }, { "1e999", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ (readerOf (Id::tol, c.text).positive (Id::tol), c.value) << (c.text != nullptr ? c.text : "(unset)");
}

TEST (SwitchReader, PlainNumbersAndTextsAreTakenAsTheyStand)
{
    EXPECT_EQ (readerOf (Id::linWindow, nullptr).number (Id::linWindow), std::nullopt);
    EXPECT_EQ (readerOf (Id::linWindow, "-0.5").number (Id::linWindow), -0.5);
    // Unlike `positive`, `number` does not refuse a text without a number: it gives 0.0, and an
    // empty optional is left for the unset case.
    EXPECT_EQ (readerOf (Id::linWindow, "abc").number (Id::linWindow), 0.0);
    EXPECT_EQ (readerOf (Id::netlists, nullptr).text (Id::netlists), std::nullopt);
    // A switch set to the empty text is still set, so the result holds "" and is not an empty
    // optional.
    EXPECT_EQ (readerOf (Id::netlists, "").text (Id::netlists), "");
    EXPECT_EQ (readerOf (Id::netlists, " /a b/c ").text (Id::netlists), " /a b/c ");
}

TEST (SwitchReader, ASwitchAskedForByAnotherFormIsRefused)
{
    // The text is a good number for tol, so the first throw can come from the form alone. The
    // other two switches are unset in this reader, and they must throw as well instead of
    // answering "off" or "unset".
    const Reader reader = readerOf (Id::tol, "1");
    EXPECT_THROW ((void) reader.on (Id::tol), std::logic_error);
    EXPECT_THROW ((void) reader.whole (Id::noLinear), std::logic_error);
    EXPECT_THROW ((void) reader.text (Id::workers), std::logic_error);
}

} // namespace
} // namespace tr808::switches
