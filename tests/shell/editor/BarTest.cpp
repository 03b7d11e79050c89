/*
 * Runs the editor's top bar against a real processor and checks how it shares its width between
 * texts and pills, and how it learns of new releases. Layout tests set a width and read back the
 * texts and the pill bounds. Release tests either seed the settings as if a check had stored its
 * answer, or point the feed at a loopback server and let the bar fetch it. A bar starts a due
 * check when it is built, so the stamp, the feed address and the processor's state have to be in
 * place first.
 */
#include "shell/Machines.h"
#include "shell/Settings.h"
#include "shell/TolvoProcessor.h"
#include "shell/Updates.h"
#include "shell/editor/AboutBox.h"
#include "shell/editor/Bar.h"
#include "shell/editor/EditorStyle.h"
#include "shell/editor/Texts.h"
#include "shell/editor/WhatsNew.h"

#include "LoopbackServer.h"
#include "MessagePump.h"
#include "ProcessorDoor.h"
#include "ShellTestSupport.h"
#include "Snapshots.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
namespace ed = tolvo::editor;
namespace updates = tolvo::updates;
using Kind = Bar::Text::Kind;

// Rounded up to whole pixels, so that a slot of this width holds the text: 96.2 gives 97.
int widthOf (const juce::Font& f, const juce::String& s)
{
    return (int) std::ceil (f.getStringWidthFloat (s));
}

// Spelled as UTF-8 bytes and decoded explicitly, since a juce::String made from a plain char
// literal expects ASCII.
const juce::String kEllipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");

// A shell processor in a fresh home, with the TR-808 as its machine and its CPU ROM missing. The
// day's check has just run, and the feed address is a closed loopback port until a test serves one.
class BarTest : public testing::Test
{
protected:
    // The address and the fresh stamp come before any Bar exists: a stamp from just now means no
    // check is due, so tests that don't ask for one stay off the network.
    BarTest()
    {
        updates::setFeedAddressForTests ("http://127.0.0.1:9/latest.json");
        tolvo::settings()->setValue (updates::kCheckedAt, juce::String (juce::Time::currentTimeMillis()));
        processor = std::make_unique<TolvoProcessor>();
        TolvoProcessorDoor::current (*processor) = tolvo::findMachine ("tr808");
        TolvoProcessorDoor::missingOptionalRoms (*processor) = processor->current()->roms;
        TolvoProcessorDoor::romNote (*processor) = "Without cpu.bin: voices only, played from MIDI, no sequencer.";
    }
    // The address is kept outside the fixture, so it is cleared here or the next test would
    // inherit it.
    ~BarTest() override { updates::setFeedAddressForTests ({}); }

    // The last callback counts requests for the release notice and captures the fixture, so a bar
    // must not outlive the test that made it.
    std::unique_ptr<Bar> makeBar (const juce::String& notice = {}, int noticeMs = 0)
    {
        auto bar = std::make_unique<Bar> (
            *processor, notice, noticeMs, [] (const juce::String&) {}, [this] { ++whatsNewCalls; });
        return bar;
    }

    static std::vector<Kind> kinds (const Bar& bar)
    {
        std::vector<Kind> k;
        for (const auto& t : bar.texts())
            k.push_back (t.kind);
        return k;
    }
    // The pointer leads into a vector that the next find on the same thread overwrites, so use a
    // result before looking for another kind. Returns null when the bar shows no such text.
    static const Bar::Text* find (const Bar& bar, Kind kind)
    {
        static thread_local std::vector<Bar::Text> texts;
        texts = bar.texts();
        for (const auto& t : texts)
            if (t.kind == kind)
                return &t;
        return nullptr;
    }

    // Stores the feed's answer as a check would, without a server. A bar that already exists picks
    // it up when showRelease is called.
    static void seed (const juce::String& version)
    {
        tolvo::settings()->setValue (updates::kLatestJson, R"({"plugins":{"mv-beatbox-1":{"version":")" + version
                                                               + R"(","url":"https://tolvo.invalid/r"}}})");
    }

    // Declared before the processor, so it is created first and destroyed last; the processor has
    // its settings and folders for as long as it lives.
    tolvo::test::TempHome home;
    std::unique_ptr<TolvoProcessor> processor;
    int whatsNewCalls = 0;
};

TEST_F (BarTest, TextsAndPillsFromWideToNarrow)
{
    auto bar = makeBar();
    // The slots include the gap after each item: 8 px after the name, and 26 for the badge, which
    // is 14 px of padding around its word and 12 px to the subtitle.
    const int nameSlot = widthOf (ed::mono (13, true), "mv-beatbox-1") + 8;
    const int bw = widthOf (ed::mono (10, true).withExtraKerningFactor (0.08f), "BETA");
    const int badgeSlot = bw + 26;
    const int full = widthOf (ed::mono (13, false), "Roland TR-808 emulation");
    const int name = widthOf (ed::mono (13, false), "Roland TR-808");

    const int about = bar->aboutPill.naturalWidth(), state = bar->statePill.naturalWidth(),
              roms = bar->romsPill.naturalWidth();
    EXPECT_EQ (bar->romsPill.getButtonText(), "Add CPU ROM" + kEllipsis);
    EXPECT_EQ (bar->romsPill.kind, Pill::Kind::tinted);
    EXPECT_EQ (bar->romsPill.colour, ed::colours::warn);
    EXPECT_EQ (about, widthOf (ed::mono (12, false), "About") + 28);
    const int row = 6 + about + 8 + state + 8 + roms + 8; // the pills and the margin at the right

    struct Case
    {
        const char* name;
        int avail; // width left of the pills, less the 24 px of margins
        std::vector<Kind> kinds;
        juce::String subtitle;
        float size;
    };
    const std::vector<Kind> normal { Kind::name, Kind::badge, Kind::subtitle, Kind::chip, Kind::sentence };
    const std::vector<Kind> crowded { Kind::subtitle, Kind::chip, Kind::sentence };
    const std::vector<Kind> subtitleOnly { Kind::subtitle };
    const std::vector<Kind> names { Kind::name, Kind::badge, Kind::subtitle };
    // The subtitle needs its own width plus 14 px, so the cases come in pairs at 14 and 13. As
    // room runs out the bar drops "emulation", then the name and badge, then goes from 13 px type
    // to 11. Dropping the name and badge frees their slots, which is why the chip and sentence
    // come back in the "crowded" case although it is narrower than the one before. The last step
    // has no lower limit: the subtitle stays even with nothing left.
    const Case cases[] = {
        { "wide", 800, normal, "Roland TR-808 emulation", 13 },
        { "just wide enough, no room for the chip", nameSlot + badgeSlot + 14 + full, names, "Roland TR-808 emulation",
          13 },
        { "one px short drops emulation", nameSlot + badgeSlot + 13 + full, names, "Roland TR-808", 13 },
        { "name alone still fits", nameSlot + badgeSlot + 14 + name, names, "Roland TR-808", 13 },
        { "crowded", nameSlot + badgeSlot + 13 + name, crowded, "Roland TR-808", 13 },
        { "crowded, just 13 px, no room for the chip", name + 14, subtitleOnly, "Roland TR-808", 13 },
        { "crowded, 11 px", name + 13, subtitleOnly, "Roland TR-808", 11 },
        { "nothing left", 0, subtitleOnly, "Roland TR-808", 11 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Works back from the room for text to the bar's width: 12 px of margin on both sides of
        // the texts, then the pills.
        const int W = c.avail + 24 + row;
        bar->setSize (W, 32);
        EXPECT_EQ (bar->pillsLeft, W - row);
        EXPECT_EQ (kinds (*bar), c.kinds);
        const auto* sub = find (*bar, Kind::subtitle);
        ASSERT_NE (sub, nullptr);
        EXPECT_EQ (sub->text, c.subtitle);
        EXPECT_EQ (sub->font.getHeight(), c.size);
        EXPECT_EQ (sub->colour, ed::colours::ink);
        EXPECT_TRUE (sub->ellipsis);
        // However little room there is, no text may run under the pills or into the 12 px before
        // them.
        for (const auto& t : bar->texts())
            EXPECT_LE (t.area.getRight(), (float) (bar->pillsLeft - 12));
        // Without the name and badge the subtitle moves to the left margin.
        EXPECT_EQ (sub->area.getX(), c.kinds[0] == Kind::name ? 12.0f + nameSlot + badgeSlot : 12.0f);

        // About, State and the ROMs warning, right to left, 24 px high, 8 px apart.
        EXPECT_EQ (bar->aboutPill.getBounds(), juce::Rectangle<int> (W - 6 - about, 4, about, 24));
        EXPECT_EQ (bar->statePill.getBounds(), juce::Rectangle<int> (W - 6 - about - 8 - state, 4, state, 24));
        EXPECT_EQ (bar->romsPill.getBounds(), juce::Rectangle<int> (W - 6 - about - 8 - state - 8 - roms, 4, roms, 24));
        EXPECT_FALSE (bar->updatePill.isVisible());
    }

    bar->setSize (1220, 32);
    const auto* chip = find (*bar, Kind::chip);
    ASSERT_NE (chip, nullptr);
    EXPECT_EQ (chip->text, "VOICE MODE");
    // Everything is centred in the 32 px bar: the chip is 22 high at 5, the badge 18 high at 7 and
    // the pills 24 high at 4.
    EXPECT_EQ (chip->area.getHeight(), 22.0f);
    EXPECT_EQ (chip->area.getY(), 5.0f);
    const auto* sentence = find (*bar, Kind::sentence);
    ASSERT_NE (sentence, nullptr);
    // The processor's note names cpu.bin and ends in a full stop; the bar says "its CPU ROM"
    // instead and drops the stop.
    EXPECT_EQ (sentence->text, "Without its CPU ROM: voices only, played from MIDI, no sequencer");
    EXPECT_EQ (sentence->colour, ed::colours::muted);
    const auto* badge = find (*bar, Kind::badge);
    ASSERT_NE (badge, nullptr);
    EXPECT_EQ (badge->text, "BETA");
    EXPECT_EQ (badge->area, juce::Rectangle<float> (12.0f + nameSlot, 7.0f, bw + 14.0f, 18.0f));
    EXPECT_EQ (find (*bar, Kind::name)->colour, ed::colours::title);
}

TEST_F (BarTest, NoRomsPillForAMachineWithoutRomsOrArtwork)
{
    tolvo::MachineInfo plain;
    plain.id = "plain";
    plain.name = "Plain Box";
    TolvoProcessorDoor::current (*processor) = &plain;
    // The fixture filled this list from the TR-808, so it has to be emptied along with the change
    // of machine, or the warning would stay.
    TolvoProcessorDoor::missingOptionalRoms (*processor).clear();
    auto bar = makeBar();
    bar->setSize (900, 32);
    EXPECT_FALSE (bar->romsPill.isVisible());
    const int about = bar->aboutPill.naturalWidth(), state = bar->statePill.naturalWidth();
    // The hidden pill takes no room: neither its width nor its 8 px gap is left behind.
    EXPECT_EQ (bar->pillsLeft, 900 - 6 - about - 8 - state - 8);
    EXPECT_EQ (kinds (*bar), (std::vector<Kind> { Kind::name, Kind::badge, Kind::subtitle }));
    EXPECT_EQ (find (*bar, Kind::subtitle)->text, "Plain Box emulation");
}

TEST_F (BarTest, ANoticeHidesTheChipUntilItExpires)
{
    auto quiet = makeBar();
    // No notice means nothing to expire, so no timer is left running.
    EXPECT_FALSE (quiet->isTimerRunning());

    auto bar = makeBar ("State saved.", 150);
    bar->setSize (1220, 32);
    EXPECT_TRUE (bar->isTimerRunning());
    // The notice takes the place of the chip and the sentence. Both return when it expires,
    // although the bar isn't resized.
    EXPECT_EQ (kinds (*bar), (std::vector<Kind> { Kind::name, Kind::badge, Kind::subtitle, Kind::notice }));
    const auto* notice = find (*bar, Kind::notice);
    // The bar puts a check mark and a space before the text it was given.
    EXPECT_EQ (notice->text, juce::String::fromUTF8 ("\xe2\x9c\x93 ") + "State saved.");
    EXPECT_EQ (notice->colour, ed::colours::ok);

    // The 5000 ms are a ceiling for slow machines; the wait ends as soon as the 150 ms notice is
    // cleared.
    ASSERT_TRUE (tolvo::test::pumpUntil ([&] { return bar->notice.isEmpty(); }, 5000));
    EXPECT_FALSE (bar->isTimerRunning());
    EXPECT_EQ (kinds (*bar),
               (std::vector<Kind> { Kind::name, Kind::badge, Kind::subtitle, Kind::chip, Kind::sentence }));
}

TEST_F (BarTest, AKnownReleaseShowsTheUpdatePillLeftmost)
{
    seed ("0.2.0");
    auto bar = makeBar();
    bar->setSize (1220, 32);
    EXPECT_TRUE (bar->updatePill.isVisible());
    EXPECT_EQ (bar->updatePill.getButtonText(), "mv-beatbox-1 0.2.0 is out");
    EXPECT_EQ (bar->updatePill.kind, Pill::Kind::tinted);
    EXPECT_EQ (bar->updatePill.colour, ed::colours::accent);
    const int update = bar->updatePill.naturalWidth();
    EXPECT_EQ (bar->updatePill.getRight() + 8, bar->romsPill.getX());
    EXPECT_EQ (bar->pillsLeft, bar->updatePill.getX() - 8);
    const int withPill = bar->pillsLeft;

    // The version this build already has is no news, so the pill goes and the texts get back its
    // width and the 8 px gap.
    seed ("0.1.1");
    bar->showRelease();
    EXPECT_FALSE (bar->updatePill.isVisible());
    EXPECT_EQ (bar->pillsLeft, withPill + update + 8);

    // The pill opens the notice whether or not it is due.
    seed ("0.2.0");
    bar->showRelease();
    // A skipped release no longer announces itself, but a click on the pill is an explicit request
    // and still gets through.
    tolvo::settings()->setValue (updates::kSkipped, "0.2.0");
    bar->updatePill.triggerClick();
    ASSERT_TRUE (tolvo::test::pumpUntil ([&] { return whatsNewCalls == 1; }));
}

TEST_F (BarTest, ACheckedReleasePopsTheNoticeOnceAndRecordsIt)
{
    tolvo::test::LoopbackServer server (tolvo::test::LoopbackServer::serve (
        200, R"({"plugins":{"mv-beatbox-1":{"version":"0.2.0","url":"https://tolvo.invalid/r"}}})"));
    ASSERT_TRUE (updates::setFeedAddressForTests (server.address()));
    // A stamp of 0 makes a check due, which overrides the fresh one from the fixture.
    tolvo::settings()->setValue (updates::kCheckedAt, "0");

    std::unique_ptr<WhatsNew> shown;
    int opened = 0;
    // WhatsNew::open may answer null, so only windows that really opened are counted. While one is
    // up, further calls do nothing.
    auto open = [&]
    {
        if (shown == nullptr && (shown = WhatsNew::open ([] {})) != nullptr)
            ++opened;
    };
    {
        Bar bar (
            *processor, {}, 0, [] (const juce::String&) {}, open);
        ASSERT_TRUE (tolvo::test::pumpUntil ([&] { return bar.updatePill.isVisible(); }));
        EXPECT_EQ (bar.updatePill.getButtonText(), "mv-beatbox-1 0.2.0 is out");
        EXPECT_EQ (opened, 1);
        EXPECT_TRUE (tolvo::settings()->getValue (updates::kShown).startsWith ("0.2.0 "));
    }
    // The next day's check brings the same release: shown already this week.
    shown.reset();
    tolvo::settings()->setValue (updates::kCheckedAt, "0");
    {
        Bar bar (
            *processor, {}, 0, [] (const juce::String&) {}, open);
        // Waits for the second request and then a little longer, so that the answer has been
        // handled before the count is found unchanged.
        ASSERT_TRUE (tolvo::test::pumpUntil ([&] { return server.connections() == 2; }));
        tolvo::test::pumpFor (300);
        EXPECT_EQ (opened, 1);
    }
}

TEST_F (BarTest, DailyCheckIsStampedBeforeItsThreadStarts)
{
    // The server notes the stored stamp when the request arrives.
    juce::String stampAtRequest;
    tolvo::test::LoopbackServer server (
        [&] (juce::StreamingSocket& s, const tolvo::test::LoopbackServer& srv)
        {
            // Reads the file rather than the settings object, to show that the stamp was already
            // saved when the request came in.
            stampAtRequest = tolvo::settingsFile().loadFileAsString();
            tolvo::test::LoopbackServer::serve (404, "") (s, srv);
        });
    ASSERT_TRUE (updates::setFeedAddressForTests (server.address()));

    const auto now = juce::Time::currentTimeMillis();
    struct Case
    {
        const char* name;
        juce::String stored;
        bool checks;
    };
    // A day is 86400000 ms. The first case keeps two seconds in hand, as the clock runs on while
    // the bar is built and watched. A stamp in the future counts as due; otherwise a clock once
    // set wrong could hold back checks for as long as it was ahead.
    const Case cases[] = {
        { "two seconds short of a day", juce::String (now - 86400000 + 2000), false },
        { "a day", juce::String (now - 86400000), true },
        { "in the future", juce::String (now + 60000), true },
        { "absent", {}, true },
        { "unreadable", "soon", true },
    };
    // The server counts over its whole life, so this total grows with each case that should check,
    // and the others must leave it alone.
    int connections = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        {
            // The settings handle is let go at the end of this block, before the bar is built.
            auto s = tolvo::settings();
            if (c.stored.isEmpty())
                s->removeValue (updates::kCheckedAt);
            else
                s->setValue (updates::kCheckedAt, c.stored);
        }
        const auto before = juce::Time::currentTimeMillis();
        {
            Bar bar (
                *processor, {}, 0, [] (const juce::String&) {}, [] {});
            if (c.checks)
            {
                ++connections;
                // Waiting for the thread to end as well means that the request has been answered
                // and the handler is done with stampAtRequest before it is read here.
                ASSERT_TRUE (tolvo::test::pumpUntil (
                    [&] { return server.connections() == connections && ! bar.checker->isThreadRunning(); }));
                const auto stamp = tolvo::settings()->getValue (updates::kCheckedAt).getLargeIntValue();
                EXPECT_GE (stamp, before);
                // The stamp at the time of the request and the one found now are the same, so the
                // end of the check, here with a 404, didn't write another.
                EXPECT_TRUE (stampAtRequest.contains ("name=\"updateCheckedAt\" val=\"" + juce::String (stamp) + "\""));
            }
            else
            {
                tolvo::test::pumpFor (300);
                // A bar that doesn't check leaves the stamp alone. Renewing it would push the next
                // check back each time an editor opens.
                EXPECT_EQ (tolvo::settings()->getValue (updates::kCheckedAt), c.stored);
            }
        }
        EXPECT_EQ (server.connections(), connections);
    }

    // Switched off: no check however old the stamp.
    tolvo::settings()->setValue (updates::kCheck, false);
    tolvo::settings()->setValue (updates::kCheckedAt, "0");
    {
        Bar bar (
            *processor, {}, 0, [] (const juce::String&) {}, [] {});
        tolvo::test::pumpFor (300);
    }
    // The stamp of 0 would have made a check due, so the switch alone held it back; the stamp
    // isn't renewed either.
    EXPECT_EQ (server.connections(), connections);
    EXPECT_EQ (tolvo::settings()->getValue (updates::kCheckedAt), "0");
}

TEST_F (BarTest, ASecondBarWhileTheCheckRunsStartsNone)
{
    // The server takes the connection and doesn't answer, which keeps the first bar's check
    // running for the rest of the test.
    tolvo::test::LoopbackServer server (tolvo::test::LoopbackServer::stall());
    ASSERT_TRUE (updates::setFeedAddressForTests (server.address()));
    tolvo::settings()->setValue (updates::kCheckedAt, "0");

    Bar first (
        *processor, {}, 0, [] (const juce::String&) {}, [] {});
    ASSERT_TRUE (tolvo::test::pumpUntil ([&] { return server.connections() == 1; }));
    const auto stamp = tolvo::settings()->getValue (updates::kCheckedAt);
    // Set back to 0 so that the stamp no longer says the check is done; what stops the second bar
    // is the check still running.
    tolvo::settings()->setValue (updates::kCheckedAt, "0");
    {
        Bar second (
            *processor, {}, 0, [] (const juce::String&) {}, [] {});
        // Bars share one checker, which is how the second knows about the first one's thread.
        EXPECT_EQ (&first.checker.get(), &second.checker.get());
    }
    // Still 0: the second bar didn't write a stamp for a check it didn't start.
    EXPECT_EQ (tolvo::settings()->getValue (updates::kCheckedAt), "0");
    EXPECT_EQ (server.connections(), 1);
    EXPECT_FALSE (stamp.isEmpty());
}

TEST_F (BarTest, AboutOpensACallOutWithTheProcessorsNotes)
{
    // Blank space only, so it must add nothing: below, the disclaimer follows the ROM note
    // directly.
    TolvoProcessorDoor::artworkStatus (*processor) = "  \n ";
    juce::Component window;
    window.setSize (1220, 400);
    auto bar = makeBar();
    // The bar needs a parent, as the call-out is looked for among the window's children.
    window.addAndMakeVisible (*bar);
    bar->setBounds (0, 0, 1220, 32);

    bar->aboutPill.triggerClick();
    juce::CallOutBox* box = nullptr;
    ASSERT_TRUE (tolvo::test::pumpUntil (
        [&]
        {
            for (auto* c : window.getChildren())
                if ((box = dynamic_cast<juce::CallOutBox*> (c)) != nullptr)
                    return true;
            return false;
        }));
    // The call-out isn't a child of the bar and wouldn't inherit its look, so it has to be given
    // it.
    EXPECT_EQ (&box->getLookAndFeel(), &bar->look.get());
    AboutBox* about = nullptr;
    for (auto* c : box->getChildren())
        if ((about = dynamic_cast<AboutBox*> (c)) != nullptr)
            break;
    ASSERT_NE (about, nullptr);
    EXPECT_TRUE (
        about->text.contains ("ROM folder: ~/config/Tolvo/ROMs\n\n" + processor->romNote() + "\n\n" + kDisclaimer));
    box->dismiss();
    // The message loop finishes the dismissal, so it runs here while the window, the bar and its
    // look still exist.
    tolvo::test::pumpFor (100);
}

TEST_F (BarTest, LooksAsStoredAtEveryWidth)
{
    seed ("0.2.0");
    for (int w : { 1220, 640, 520, 430 })
    {
        // A new bar for each width, so no picture depends on the layout before it.
        auto bar = makeBar();
        bar->setSize (w, 32);
        tolvo::test::expectSnapshotAsStored (*bar, "bar-" + juce::String (w), ed::colours::panel);
    }
    // Brings back the current version, so the notice is pictured without the update pill; its 5000
    // ms keep it up until the picture is taken.
    seed ("0.1.1");
    auto bar = makeBar ("State saved to ~/Music/808.tolvo", 5000);
    bar->setSize (1220, 32);
    tolvo::test::expectSnapshotAsStored (*bar, "bar-notice", ed::colours::panel);
}
} // namespace
