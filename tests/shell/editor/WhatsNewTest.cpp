/*
 * Checks the notice about a newer release: when it may open, what it records, what its buttons and
 * Escape do, and how its card is laid out. A test seeds the settings with the release data that an
 * update check would have stored, so nothing is fetched, then opens the notice and counts
 * dismissals through a callback. Opening by hand and popping up unasked are separate questions:
 * popUpDue also looks at the last showing and the skipped version, while open does not. Expected
 * heights are measured from the same texts, not written down as pixels.
 */
#include "shell/Settings.h"
#include "shell/Updates.h"
#include "shell/editor/EditorStyle.h"
#include "shell/editor/Texts.h"
#include "shell/editor/WhatsNew.h"

#include "FakeOpener.h"
#include "MessagePump.h"
#include "ShellTestSupport.h"

#include <gtest/gtest.h>

namespace
{
namespace updates = tolvo::updates;
namespace ed = tolvo::editor;

// Builds a JSON array with the newest change first: for 2 the versions are 0.1.9 and 0.1.8. Zero
// gives an empty array, and more than 10 would make the last number negative.
juce::String changesJson (int n)
{
    juce::StringArray items;
    for (int i = 0; i < n; ++i)
        items.add (R"({"version":"0.1.)" + juce::String (9 - i)
                   + R"(","notes":["Note one of a change that says a little.","Note two."]})");
    return "[" + items.joinIntoString (",") + "]";
}

// Both arguments are pasted into the JSON as they are, so changes must be a valid array and
// version must need no escaping. A second call replaces the release stored by the first.
void seed (const juce::String& version, const juce::String& changes = "[]")
{
    auto s = tolvo::settings();
    s->setValue (updates::kLatestJson, R"({"plugins":{"mv-beatbox-1":{"version":")" + version
                                           + R"(","url":"https://tolvo.invalid/release","changes":)" + changes + "}}}");
}

// Measures with the editor's own layout and font functions, so the expected heights follow
// whatever font the system supplies. The colour has no effect on the result.
float heightOf (const juce::String& text, float size, bool heavy, float width)
{
    return layoutOf (text, ed::mono (size, heavy), juce::Colours::white, width).getHeight();
}

class WhatsNewTest : public testing::Test
{
protected:
    // The callback refers to this fixture, and the notices that hold it are locals of the test
    // bodies, so they are gone before the fixture is.
    std::function<void()> counter()
    {
        return [this] { ++dismissed; };
    }
    tolvo::test::TempHome home;
    int dismissed = 0;
};

TEST_F (WhatsNewTest, OpensOnceForASeededReleaseAndRecordsIt)
{
    seed ("0.2.0");
    ASSERT_TRUE (updates::popUpDue (updates::newer()));

    // Together with the time taken after opening, this brackets the recorded time without a fixed
    // tolerance.
    const auto before = juce::Time::currentTimeMillis();
    auto notice = WhatsNew::open (counter());
    ASSERT_NE (notice, nullptr);
    EXPECT_EQ (notice->body.version, "0.2.0");
    EXPECT_EQ (notice->body.url, "https://tolvo.invalid/release");

    // Recorded and saved at once: the file holds the version, a blank and the time.
    const auto xml = juce::parseXML (tolvo::settingsFile());
    ASSERT_NE (xml, nullptr);
    // Read from the file and not through the settings object, which would also return a value not
    // yet written. If no entry matches, this stays empty and the version check fails.
    juce::String shown;
    for (auto* v : xml->getChildIterator())
        if (v->getStringAttribute ("name") == "updatePoppedUp.mv-beatbox-1")
            shown = v->getStringAttribute ("val");
    EXPECT_EQ (shown.upToFirstOccurrenceOf (" ", false, false), "0.2.0");
    // Milliseconds since 1970 are too large for 32 bits, hence the large integer.
    const auto at = shown.fromFirstOccurrenceOf (" ", false, false).getLargeIntValue();
    EXPECT_GE (at, before);
    EXPECT_LE (at, juce::Time::currentTimeMillis());

    EXPECT_FALSE (updates::popUpDue (updates::newer()));
}

TEST_F (WhatsNewTest, NothingOpensWithoutANewerReleaseOrWithTheCheckOff)
{
    EXPECT_EQ (WhatsNew::open (counter()), nullptr);
    // This version does not count as newer but 0.2.0 does, so in the last case the switched-off
    // check alone keeps the notice closed.
    seed ("0.1.1");
    EXPECT_EQ (WhatsNew::open (counter()), nullptr);
    seed ("0.2.0");
    tolvo::settings()->setValue (updates::kCheck, false);
    EXPECT_EQ (WhatsNew::open (counter()), nullptr);
    EXPECT_FALSE (tolvo::settings()->containsKey (updates::kShown));
}

TEST_F (WhatsNewTest, SkipStopsThePopUpButThePillStillOpensIt)
{
    seed ("0.2.0");
    auto notice = WhatsNew::open (counter());
    ASSERT_NE (notice, nullptr);
    // triggerClick posts its click, so the callback comes only once messages are pumped.
    notice->body.skipPill.triggerClick();
    ASSERT_TRUE (tolvo::test::pumpUntil ([&] { return dismissed == 1; }));
    EXPECT_EQ (tolvo::settings()->getValue (updates::kSkipped), "0.2.0");

    // A week later the skipped version still does not pop up; another version does.
    tolvo::settings()->setValue (updates::kShown, "0.2.0 1");
    // The stored time is one millisecond after the start of 1970, so any waiting period is long
    // over and only the skipped version can hold the pop-up back.
    EXPECT_FALSE (updates::popUpDue (updates::newer()));
    EXPECT_NE (WhatsNew::open (counter()), nullptr);
    seed ("0.2.1");
    EXPECT_TRUE (updates::popUpDue (updates::newer()));
}

TEST_F (WhatsNewTest, RemindAndDownloadDismissAndDownloadOpensThePage)
{
    tolvo::test::FakeOpener opener;
    seed ("0.2.0");
    auto notice = WhatsNew::open (counter());
    ASSERT_NE (notice, nullptr);
    // The callback here merely counts and does not delete the notice, so the same one can take a
    // second click.
    notice->body.remindPill.triggerClick();
    ASSERT_TRUE (tolvo::test::pumpUntil ([&] { return dismissed == 1; }));
    notice->body.downloadPill.triggerClick();
    ASSERT_TRUE (tolvo::test::pumpUntil ([&] { return dismissed == 2; }));
    EXPECT_EQ (opener.recorded (2), tolvo::test::FakeOpener::call ("https://tolvo.invalid/release"));
    EXPECT_FALSE (tolvo::settings()->containsKey (updates::kSkipped));
}

TEST_F (WhatsNewTest, EscapeWithoutModifiersDismisses)
{
    seed ("0.2.0");
    auto notice = WhatsNew::open (counter());
    ASSERT_NE (notice, nullptr);
    using K = juce::KeyPress;
    using M = juce::ModifierKeys;
    // With a modifier held, Escape is left unhandled: the false result lets the key travel on to
    // other components.
    for (int mods : { (int) M::shiftModifier, (int) M::ctrlModifier, (int) M::altModifier, (int) M::commandModifier })
        EXPECT_FALSE (notice->keyPressed (K (K::escapeKey, M (mods), 0))) << mods;
    EXPECT_FALSE (notice->keyPressed (K ('a', M(), 'a')));
    EXPECT_FALSE (notice->keyPressed (K (K::returnKey, M(), 0)));
    EXPECT_EQ (dismissed, 0);
    EXPECT_TRUE (notice->keyPressed (K (K::escapeKey, M(), 0)));
    EXPECT_EQ (dismissed, 1);
}

TEST_F (WhatsNewTest, ShowsAtMostFiveChangesAndThenTheLineAboutEarlierVersions)
{
    // The card's height for a number of changes, built without settings or a window.
    const auto cardHeight = [] (int changes)
    {
        updates::Release r;
        r.version = "0.2.0";
        for (int i = 0; i < changes; ++i)
            r.changes.push_back (
                { "0.1." + juce::String (9 - i), { "Note one of a change that says a little.", "Note two." } });
        return WhatsNewBody (r, [] {}).getHeight();
    };
    const float version = heightOf ("0.1.9", 13, true, 532),
                note1 = heightOf ("Note one of a change that says a little.", 13, false, 514),
                note2 = heightOf ("Note two.", 13, false, 514),
                earlier = heightOf ("Earlier versions are on its page.", 12, false, 532);
    // One change is its version line and two notes, each followed by 4 px.
    const float perChange = version + 4 + note1 + 4 + note2 + 4;

    // Heights rounded up at the end: compare through the unrounded block heights.
    const int none = cardHeight (0);
    // With no changes the card shows this line instead, so its height is taken off when comparing
    // with a card that has some.
    const float empty = heightOf ("What's new is on its page.", 13, false, 560);
    // Each card is rounded up by itself, so a difference of two heights can be off by up to one
    // pixel.
    EXPECT_NEAR (cardHeight (1) - none, 24 + perChange - empty, 1.0f);
    // Five changes have four gaps of 12 px between them, inside the same 24 px that a single
    // change gets.
    EXPECT_NEAR (cardHeight (5) - none, 24 + 5 * perChange + 4 * 12 - empty, 1.0f);
    // The sixth change is not drawn; it adds the line about earlier versions and one gap, and
    // further changes add nothing.
    EXPECT_NEAR (cardHeight (6) - cardHeight (5), earlier + 12, 1.0f);
    EXPECT_EQ (cardHeight (9), cardHeight (6));

    seed ("0.2.0", changesJson (6));
    auto notice = WhatsNew::open ([] {});
    ASSERT_NE (notice, nullptr);
    // The body keeps all six changes; the limit of five applies to drawing.
    EXPECT_EQ (notice->body.changes.size(), 6u);
    EXPECT_EQ (notice->body.getHeight(), cardHeight (6));
}

TEST_F (WhatsNewTest, ButtonRowAndFitting)
{
    seed ("0.2.0", changesJson (2));
    auto notice = WhatsNew::open ([] {});
    ASSERT_NE (notice, nullptr);
    auto& body = notice->body;
    body.resized();
    EXPECT_EQ (body.getWidth(), 600);
    // The card is 600 wide with a margin of 20, so the row runs from 20 to 580.
    EXPECT_EQ (body.downloadPill.getRight(), 580);
    EXPECT_EQ (body.downloadPill.getWidth(), body.downloadPill.naturalWidth() + 8);
    EXPECT_EQ (body.skipPill.getBounds(), juce::Rectangle<int> (20, body.buttonsY, body.skipPill.naturalWidth(), 32));
    EXPECT_EQ (body.remindPill.getX(), body.skipPill.getRight() + 8);
    EXPECT_EQ (body.remindPill.getWidth(), body.remindPill.naturalWidth());
    EXPECT_EQ (body.remindPill.getY(), body.buttonsY);

    const int h = body.getHeight();
    notice->setSize (1200, h + 200);
    // With room to spare the card is centred and not enlarged: (1200 - 600) / 2 = 300 across and
    // 200 / 2 = 100 down.
    EXPECT_EQ (body.getBoundsInParent(), juce::Rectangle<int> (300, 100, 600, h));

    notice->setSize (332, 200);
    // A margin of 16 on each side leaves 332 - 32 = 300 by 200 - 32 = 168. The smaller ratio wins,
    // so the height decides once h exceeds 336.
    const float s = std::min (300.0f / 600.0f, 168.0f / (float) h);
    const auto fitted = body.getBoundsInParent();
    EXPECT_NEAR (fitted.getWidth(), 600 * s, 2.0f);
    EXPECT_NEAR (fitted.getHeight(), h * s, 2.0f);
    EXPECT_NEAR (fitted.getCentreX(), 166, 1);
    EXPECT_NEAR (fitted.getCentreY(), 100, 1);
    // One pixel below the margin of 16, to allow for rounding of the scaled bounds.
    EXPECT_GE (fitted.getX(), 15);
    EXPECT_GE (fitted.getY(), 15);
}
} // namespace
