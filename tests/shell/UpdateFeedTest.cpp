/*
 * Checks, without a network, how a stored feed becomes the release that is shown. Most tests write
 * JSON into the settings of a temporary home and read it back through updates::newer(), which
 * yields an empty version when there is nothing to offer. The rest call the version comparison,
 * the parser, the pop-up rule and the address check directly. The version numbers are chosen
 * around a build of 0.1.1, so raising the build's version means revisiting them.
 */
#include "shell/BuildInfo.h"
#include "shell/Settings.h"
#include "shell/Updates.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

namespace
{
namespace updates = tolvo::updates;

TEST (IsNewer, ComparesNumberByNumber)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool newer;
    };
    // Missing, empty and non-numeric parts count as zero, so "1.x" equals "1.0" and "2..1" beats
    // "2.0.0" on its last part. Parts compare as numbers: 1.10 is newer than 1.9 because 10 is
    // more than 9. The longest pair has more digits than a 64-bit integer holds, so the comparison
    // cannot go through one.
    const Case cases[] = {
        { "0.2", "0.1.9", true },    { "0.1.9", "0.2", false },
        { "0.1.1", "0.1.1", false }, { " 1.0 ", "1", false },
        { "1", " 1.0 ", false },     { "", "0", false },
        { "1.10", "1.9", true },     { "1.2", "1.2.0", false },
        { "1.2b", "1.2", false },    { "1.2.1b", "1.2.1a", false },
        { "1.x", "1.0", false },     { "0.1.2", "", true },
        { "1.01", "1.1", false },    { "99999999999999999999999.1", "99999999999999999999998.9", true },
        { "2..1", "2.0.0", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (updates::isNewer (c.a, c.b), c.newer) << '"' << c.a << "\" vs \"" << c.b << '"';
}

class FeedTest : public testing::Test
{
protected:
    static void store (const juce::String& json) { tolvo::settings()->setValue (updates::kLatestJson, json); }

    // The version and the address are pasted in without escaping, so they must be valid inside a
    // JSON string. The changes are raw JSON and default to an empty array.
    static juce::String feed (const juce::String& version, const juce::String& url, const juce::String& changes = "[]")
    {
        return R"({"plugins":{"mv-beatbox-1":{"version":")" + version + R"(","url":")" + url + R"(","changes":)"
               + changes + "}}}";
    }

    tolvo::test::TempHome home;
};

TEST_F (FeedTest, NoReleaseWithoutANewerVersionOrWithTheCheckOff)
{
    // Nothing has been stored yet in the new home.
    EXPECT_TRUE (updates::newer().version.isEmpty());
    store (feed ("0.1.1", "https://tolvo.invalid/r"));
    EXPECT_TRUE (updates::newer().version.isEmpty());
    store (R"({"plugins":{"another-plugin":{"version":"9.0"}}})");
    EXPECT_TRUE (updates::newer().version.isEmpty());
    store ("not json");
    EXPECT_TRUE (updates::newer().version.isEmpty());

    store (feed ("0.2.0", "https://tolvo.invalid/r"));
    EXPECT_EQ (updates::newer().version, "0.2.0");
    // The feed that just gave a release is still stored; only the setting hides it.
    tolvo::settings()->setValue (updates::kCheck, false);
    EXPECT_TRUE (updates::newer().version.isEmpty());
}

TEST_F (FeedTest, KeepsTheChangesBetweenThisBuildAndTheReleaseNewestFirst)
{
    // Kept are versions above this build and up to the release, so 0.1.0, 0.1.1 and 0.3.0 fall
    // out, as does the entry with an empty version. The order in the feed is mixed to show the
    // sorting, where 0.1.10 goes above 0.1.5. The two entries for 0.1.5 stay separate and in feed
    // order, an empty note is dropped, and a missing list of notes gives an empty one.
    store (feed ("0.2.0", "https://tolvo.invalid/r", R"([
        {"version":"0.1.0","notes":["old"]},
        {"version":"0.2.0","notes":["two a","","two b"]},
        {"version":"0.1.5","notes":["one five"]},
        {"version":"0.3.0","notes":["future"]},
        {"version":"","notes":["no version"]},
        {"version":"0.1.5","notes":["one five again"]},
        {"version":"0.1.1","notes":["this build"]},
        {"version":"0.1.10"}
    ])"));
    const auto r = updates::newer();
    ASSERT_EQ (r.version, "0.2.0");
    EXPECT_EQ (r.url, "https://tolvo.invalid/r");

    struct Expected
    {
        const char* version;
        juce::StringArray notes;
    };
    const Expected expected[] = {
        { "0.2.0", { "two a", "two b" } },
        { "0.1.10", {} },
        { "0.1.5", { "one five" } },
        { "0.1.5", { "one five again" } },
    };
    // Has to stop the test on a mismatch, since the loop indexes expected by the size of the
    // result.
    ASSERT_EQ (r.changes.size(), std::size (expected));
    for (size_t i = 0; i < r.changes.size(); ++i)
    {
        EXPECT_EQ (r.changes[i].version, expected[i].version) << i;
        EXPECT_EQ (r.changes[i].notes, expected[i].notes) << i;
    }
}

TEST_F (FeedTest, ReleasePageMustBeHttps)
{
    const juce::String site = tolvo::build::kSite;
    struct Case
    {
        const char* url;
        juce::String page;
    };
    // The scheme is matched without regard to case and the address is kept as written. An address
    // that fails the rule does not cost the release; the maker's site takes its place.
    const Case cases[] = {
        { "https://tolvo.invalid/0.2.0", "https://tolvo.invalid/0.2.0" },
        { "HTTPS://tolvo.invalid/0.2.0", "HTTPS://tolvo.invalid/0.2.0" },
        { "http://tolvo.invalid/0.2.0", site },
        { "javascript:alert(1)", site },
        { "", site },
    };
    for (const auto& c : cases)
    {
        store (feed ("0.2.0", c.url));
        EXPECT_EQ (updates::newer().url, c.page) << c.url;
    }
}

TEST_F (FeedTest, StoredFeedsTooDeepOrTooLargeAreUnparsable)
{
    const auto deep = [] (int depth)
    {
        return R"({"plugins":{"mv-beatbox-1":{"version":"0.2.0","x":)" + juce::String::repeatedString ("[", depth)
               + juce::String::repeatedString ("]", depth) + "}}}";
    };
    // Three levels of objects around the arrays.
    store (deep (61));
    // The 61 arrays and the three objects make 64 levels, the deepest accepted. With 62 it is 65
    // and the whole feed is refused, although the version itself is readable.
    EXPECT_EQ (updates::newer().version, "0.2.0");
    store (deep (62));
    EXPECT_TRUE (updates::newer().version.isEmpty());
    store (deep (60000));
    // This one is past the size limit too, at about 120000 characters.
    EXPECT_TRUE (updates::newer().version.isEmpty());

    // Brackets inside strings do not count.
    EXPECT_TRUE (updates::parseFeed ("[\"" + juce::String::repeatedString ("[{", 100) + "\"]").isArray());
    // The string starts with an escaped quote. A scan that took it for the end of the string would
    // count the hundred brackets after it and refuse the text.
    EXPECT_TRUE (updates::parseFeed ("[\"\\\"" + juce::String::repeatedString ("[", 100) + "\"]").isArray());

    const juce::String open = R"({"plugins":{"mv-beatbox-1":{"version":"0.2.0"}},"pad":")";
    // The 2 stands for the closing quote and brace, so the result has exactly the given size.
    const auto padded = [&] (int size)
    { return open + juce::String::repeatedString (" ", size - open.length() - 2) + "\"}"; };
    store (padded (65536));
    EXPECT_EQ (updates::newer().version, "0.2.0");
    store (padded (65537));
    EXPECT_TRUE (updates::newer().version.isEmpty());
}

TEST_F (FeedTest, PopUpDueFollowsSkipAndTheWeek)
{
    // Read once, before the cases. The rule reads the clock a little later, which leaves six days
    // below the week and seven days at or above it.
    const auto now = juce::Time::currentTimeMillis();
    const juce::int64 day = 86400000;
    struct Case
    {
        const char* name;
        // The text in shown is a version, a space and a time in milliseconds.
        juce::String version, skipped, shown;
        bool due;
    };
    // A record holds the pop-up back only if it names this version and a time less than a week in
    // the past. A missing, unreadable or future time counts as due, so a clock once set wrong
    // cannot silence the pop-up.
    const Case cases[] = {
        { "nothing recorded", "0.2.0", "", "", true },
        { "no version", "", "", "", false },
        { "skipped", "0.2.0", "0.2.0", "", false },
        { "another version skipped", "0.2.0", "0.1.9", "", true },
        { "another version shown", "0.2.0", "", "0.1.9 " + juce::String (now), true },
        { "shown six days ago", "0.2.0", "", "0.2.0 " + juce::String (now - 6 * day), false },
        { "shown seven days ago", "0.2.0", "", "0.2.0 " + juce::String (now - 7 * day), true },
        { "shown in the future", "0.2.0", "", "0.2.0 " + juce::String (now + 60000), true },
        { "shown without a time", "0.2.0", "", "0.2.0", true },
        { "shown with no number", "0.2.0", "", "0.2.0 soon", true },
    };
    for (const auto& c : cases)
    {
        {
            // Both keys are written for each case, so nothing carries over from the one before.
            auto s = tolvo::settings();
            s->setValue (updates::kSkipped, c.skipped);
            s->setValue (updates::kShown, c.shown);
        }
        updates::Release r;
        r.version = c.version;
        EXPECT_EQ (updates::popUpDue (r), c.due) << c.name;
    }
    // The keys name the plugin, so each plugin keeps its own record. Changing them would orphan
    // what users have already saved.
    EXPECT_EQ (updates::kShown, "updatePoppedUp.mv-beatbox-1");
    EXPECT_EQ (updates::kSkipped, "updateSkipped.mv-beatbox-1");
}

// A stored feed cannot make the bar or the card lay out more than fits: a version too long to be
// real gives no release, and notes past the bounds are dropped or cut.
TEST_F (FeedTest, CapsWhatIsShown)
{
    // The feed around these digits still fits within 65536 bytes, so it is the length of the
    // version that refuses it, not the size of the feed.
    const auto digits = juce::String::repeatedString ("9", 60000);
    store (feed (digits, "https://tolvo.invalid/r"));
    EXPECT_TRUE (updates::newer().version.isEmpty());
    // Exactly as long as allowed, and by number equal to 1.0, which is newer than this build.
    const auto longest = "1." + juce::String::repeatedString ("0", updates::kMaxVersionLength - 2);
    store (feed (longest, "https://tolvo.invalid/r"));
    EXPECT_EQ (updates::newer().version, longest);

    juce::StringArray notes;
    for (int i = 0; i < 4500; ++i)
        notes.add ("\"note " + juce::String (i) + "\"");
    // The first note is made far too long, to be cut, while the count of 4500 tests the limit on
    // notes. Together they come to about 55000 characters, below the size limit for a feed.
    notes.set (0, "\"" + juce::String::repeatedString ("w", 2000) + "\"");
    store (feed ("0.3.0", "https://tolvo.invalid/r",
                 R"([{"version":"0.3.0","notes":[)" + notes.joinIntoString (",") + R"(]},{"version":"0.2.)"
                     + juce::String::repeatedString ("1", 40) + R"(","notes":["x"]}])"));
    const auto release = updates::newer();
    // The second change lies between this build and 0.3.0 by number, so only the length of its
    // version, 44 characters, can drop it.
    ASSERT_EQ (release.changes.size(), 1u);
    const auto& kept = release.changes[0].notes;
    ASSERT_EQ (kept.size(), updates::kMaxNotes);
    EXPECT_EQ (kept[0].length(), updates::kMaxNoteLength);
    EXPECT_EQ (kept[1], "note 1");
    // The notes kept are the first ones in their order; the surplus is dropped from the end.
    EXPECT_EQ (kept[updates::kMaxNotes - 1], "note " + juce::String (updates::kMaxNotes - 1));
}

TEST (MakerAddress, OnlyHttpsOnTheMakersHost)
{
    const juce::String site = tolvo::build::kSite;
    // Cut out of the site's address, so the cases follow if that constant changes.
    const auto host = site.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false);
    // The host must match as a whole and without regard to case. A longer name that starts with
    // it, the host in the path, a user name before it and an explicit port are all refused, as is
    // a space anywhere in the address.
    const std::pair<juce::String, bool> cases[] = {
        { "https://" + host + "/latest.json", true },
        { "HTTPS://" + host.toUpperCase() + "/feed?x=1", true },
        { "https://" + host, true },
        { "http://" + host + "/latest.json", false },
        { "https://" + host + ".evil.invalid/latest.json", false },
        { "https://evil.invalid/" + host, false },
        { "https://user@" + host + "/x", false },
        { "https://" + host + ":8443/x", false },
        { "file:///etc/passwd", false },
        { "/latest.json", false },
        { "https://" + host + "/a b", false },
        { "", false },
    };
    for (const auto& [address, ok] : cases)
        EXPECT_EQ (updates::isMakerAddress (address), ok) << address;
}
} // namespace
