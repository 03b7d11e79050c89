// The bottom bar's status line and voice strip, the help overlay's box, and the rear panel's cables and
// info box.
#include "tr808/view/HardwareView.h"

#include "shell/PanelToolkit.h"
#include "tr808/processor/TR808Processor.h"
#include "tr808/view/Fonts.h"
#include "tr808/view/ServiceDrawer.h"
#include "tr808/view/TextFit.h"

#include <gtest/gtest.h>

using tr808::HardwareView;
using State = HardwareView::BarState;

namespace
{
// The baseline for the status cases. Fields not set here keep State's defaults, which the expected
// texts show as stopped, 120 BPM, powered and with the ROM present.
State running()
{
    State s;
    s.mode = "Manual Play";
    return s;
}

// Applies the change to a fresh baseline, so a case spells out just what differs and no case can
// affect another.
State with(std::function<void(State&)> change)
{
    auto s = running();
    change(s);
    return s;
}
}

TEST(BarStatus, TellsPowerRomTransportCablesAndLatchedKeys)
{
    // The cases also fix which text wins. Power off drops the tempo and mode but keeps the cable
    // list; latched keys replace even POWER OFF; and in the service view the hovered target's hint
    // replaces the latched keys. Formatting is pinned too: 97.26 is rounded to 97.3 and padded to
    // the width of 120.0, the line break in a key's label becomes a space, and serial 300 is shown
    // with six digits.
    const std::pair<State, juce::String> cases[] = {
        {running(), "STOP 120.0 BPM   MANUAL PLAY"},
        {with([](State& s) { s.running = true; s.bpm = 97.26; }), "RUN  97.3 BPM   MANUAL PLAY"},
        {with([](State& s) { s.running = true; s.hostSynced = true; s.mode = "Compose"; }), "HOST 120.0 BPM   COMPOSE"},
        {with([](State& s) { s.mode = {}; }), "STOP 120.0 BPM   "},
        {with([](State& s) { s.powered = false; }), "POWER OFF"},
        {with([](State& s) { s.powered = false; s.plugged[0] = s.plugged[1] = true; }), "POWER OFF   MULTI OUT: BD SD"},
        {with([](State& s) { s.romPresent = false; }), "VOICE MODE (no CPU ROM): MIDI plays the voices"},
        {with([](State& s) { s.plugged[2] = s.plugged[6] = s.plugged[10] = true; }),
         "STOP 120.0 BPM   MANUAL PLAY   MULTI OUT: LT/LC CP/MA CH"},
        {with([](State& s) { s.rearShown = true; }), "STOP 120.0 BPM   MANUAL PLAY   MULTI OUT: no cables, all on the main out"},
        {with([](State& s) { s.latched.add("TAP"); }), "TAP held: click it or Esc to release"},
        {with([](State& s) { s.latched.add("STEP\n1"); s.latched.add("TAP"); s.powered = false; }),
         "STEP 1, TAP held: click them or Esc to release"},
        {with([](State& s) { s.serviceShown = true; s.serial = 300; }), "SN 000300   wheel: zoom, drag: move"},
        {with([](State& s) { s.serviceShown = true; s.hover = {3, 12}; s.latched.add("TAP"); }),
         "the panel's controls, on the boards: they work as on the panel, the wheel with ctrl"},
        {with([](State& s) {
             // Kind 17 takes its text from the serviceHint callback, so a stub is enough here; the
             // hover of kind 3 above gets its text without one.
             s.serviceShown = true;
             s.hover = {17, 0};
             s.serviceHint = [](HardwareView::Hit h) { return h.kind == 17 ? juce::String("TM1 trim") : juce::String(); };
         }),
         "TM1 trim"},
    };
    for (const auto& [state, text] : cases)
        EXPECT_EQ(HardwareView::statusText(state), text);
}

// Why no sound plays comes first: a failing block, then no audio device, then the machine's status;
// in the service view a target's hint stands alone.
TEST(BarStatus, FailuresAndAMissingAudioDeviceComeFirstInThatOrder)
{
    const juce::String device = "No audio device: Options > Audio/MIDI Settings";
    const juce::String failure = "The host rate must be a positive number of hertz.";
    // Failure and device texts are prefixes joined by three spaces, so the usual status still
    // follows them. The last case shows the exception: with a target hovered in the service view,
    // both prefixes disappear.
    const std::pair<State, juce::String> cases[] = {
        {with([](State& s) { s.noAudioDevice = true; }), device + "   STOP 120.0 BPM   MANUAL PLAY"},
        {with([](State& s) { s.noAudioDevice = true; s.powered = false; }), device + "   POWER OFF"},
        {with([&](State& s) { s.failure = failure; }), failure + "   STOP 120.0 BPM   MANUAL PLAY"},
        {with([&](State& s) { s.failure = failure; s.noAudioDevice = true; s.romPresent = false; }),
         failure + "   " + device + "   VOICE MODE (no CPU ROM): MIDI plays the voices"},
        {with([](State& s) { s.noAudioDevice = true; s.latched.add("TAP"); }),
         device + "   TAP held: click it or Esc to release"},
        {with([](State& s) { s.noAudioDevice = true; s.serviceShown = true; s.serial = 300; }),
         device + "   SN 000300   wheel: zoom, drag: move"},
        {with([&](State& s) { s.failure = failure; s.noAudioDevice = true; s.serviceShown = true; s.hover = {14, 0}; }),
         "the circuit as Roland built it from that serial number on (SN p.15)"},
    };
    for (const auto& [state, text] : cases)
        EXPECT_EQ(HardwareView::statusText(state), text);

    // A bare reason gains a capital and a full stop, while a finished sentence passes through
    // unchanged. An empty or blank reason falls back to a stock sentence, and the flag picks
    // between no sound at all and some silent voices.
    EXPECT_EQ(HardwareView::failureSentence("the host rate must be a positive number of hertz", true), failure);
    EXPECT_EQ(HardwareView::failureSentence("No sound: the netlist bd could not be read.", true),
              "No sound: the netlist bd could not be read.");
    EXPECT_EQ(HardwareView::failureSentence({}, true), "No sound: the voice board could not be prepared.");
    EXPECT_EQ(HardwareView::failureSentence(" ", false), "Some voices are silent: their circuits could not be rebuilt.");
}

// Through the machine: without an audio device the standalone's bar says so and still follows the
// POWER switch; a block that fails puts the machine's reason first.
TEST(BarStatus, FollowsTheMachineWithoutAudioAndTellsAFailedBlock)
{
    // The wrapper type is a static shared by the whole process, so the old value is kept here and
    // put back after the inner block, when the processor and views have been destroyed.
    const auto wrapper = juce::PluginHostType::jucePlugInClientCurrentWrapperType;
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    {
        TR808Processor processor(nullptr, tolvo::Artwork{});
        HardwareView view(processor);
        EXPECT_TRUE(HardwareView::statusText(view.barState()).startsWith(HardwareView::kNoAudioDevice));
        processor.togglePower();
        EXPECT_EQ(HardwareView::statusText(view.barState()), juce::String(HardwareView::kNoAudioDevice) + "   POWER OFF");
        // Power goes back on so that the block below is processed by a running machine and its
        // failure is not hidden behind POWER OFF.
        processor.togglePower();

        processor.prepareToPlay(-1.0, 256); // a rate no device gives
        juce::AudioBuffer<float> buffer(processor.getTotalNumOutputChannels(), 256);
        juce::MidiBuffer midi;
        // The failure is read from the snapshot after a block has been processed, so prepareToPlay
        // alone is not what this test relies on.
        processor.processBlock(buffer, midi);
        ASSERT_TRUE(processor.snapshot().failed);
        const HardwareView after(processor); // takes the status as it opens
        const auto status = HardwareView::statusText(after.barState());
        // The engine's own sentence, not the builder's bare reason.
        const juce::String sentence(processor.snapshot().errorText());
        EXPECT_TRUE(sentence.startsWith("No sound: ")) << sentence;
        EXPECT_TRUE(status.startsWith(sentence)) << status;
        // The processor has been prepared by now, so the missing-device text must be gone even
        // though the rate was unusable.
        EXPECT_FALSE(status.contains(HardwareView::kNoAudioDevice)) << status;
        processor.releaseResources();
    }
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = wrapper;
}

TEST(BarStatus, VoiceStripKeepsEachVoiceInItsSlot)
{
    // Eleven voices with three characters each make 33 columns, and a silent voice leaves its
    // three blank. Voices 9 and 10 therefore start at column 27 whatever the others do. The
    // threshold itself counts as silent, so a level has to exceed 0.05 to show.
    std::array<float, 11> levels{};
    EXPECT_EQ(HardwareView::voiceStrip(levels), juce::String().paddedRight(' ', 33));
    levels[9] = levels[10] = 0.2f;
    levels[0] = 0.05f; // at the threshold: silent
    EXPECT_EQ(HardwareView::voiceStrip(levels), juce::String().paddedRight(' ', 27) + "OH CH ");
}

// The panel's bar with its three left-hand items, as the view lays it out.
struct PanelBar
{
    // The bar begins at y 732 and is 40 high, so it ends at 772, the height of the images drawn
    // below.
    tolvo::panel::Bar bar;
    // The values returned by add, used as indices into bar.items and passed to drawBar and tip.
    int sync, rear, service;
    PanelBar()
    {
        bar.width = 1220;
        bar.top = 732;
        bar.height = 40;
        bar.itemY = 739;
        // The order of the add calls sets the positions from left to right, so swapping them would
        // move the service item away from the x of 200 that a test expects.
        sync = bar.add(110, "sync");
        rear = bar.add(64, "rear");
        // The tip starts empty because drawBar fills it in according to the state.
        service = bar.add(82, {});
    }
};

// The tip changes as a side effect of drawing, so drawBar must run again after serviceShown
// changes before tip can return the new text.
TEST(BarStatus, ServiceTipFollowsTheServiceView)
{
    PanelBar panelBar;
    auto& bar = panelBar.bar;
    const int sync = panelBar.sync, rear = panelBar.rear, service = panelBar.service;
    EXPECT_EQ(bar.items[static_cast<size_t> (service)].x, 200);
    juce::Image image(juce::Image::ARGB, 1220, 772, true);
    juce::Graphics g(image);
    auto s = running();
    HardwareView::drawBar(g, bar, sync, rear, service, s);
    EXPECT_EQ(bar.tip(service), "Take the panel off: every part on the boards, the six trimmers and a scope");
    s.serviceShown = true;
    HardwareView::drawBar(g, bar, sync, rear, service, s);
    EXPECT_EQ(bar.tip(service), "Put the panel back");
    // This point lies between the bar's top at 732 and its items at 739, so it shows the plain
    // background colour.
    EXPECT_EQ(image.getPixelAt(600, 735).getARGB(), tolvo::panel::col::bar.getARGB());
}

TEST(BarStatus, LongStatusesFitBesideTheVoiceStripAtEveryScale)
{
    PanelBar panelBar;
    auto& bar = panelBar.bar;
    const int sync = panelBar.sync, rear = panelBar.rear, service = panelBar.service;
    // The service item spans x 200 to 282, so a status starting at 296 or later leaves at least 14
    // px beside it.
    const auto area = HardwareView::statusArea(bar);
    EXPECT_GE(area.getX(), 296.0f);
    EXPECT_GT(area.getWidth(), 540.0f); // the strip's eleven codes need about 220 px of its old 450

    // Uses the real trimmer hints instead of a stub, so that the width being tested is the one
    // users get.
    const auto kinds = [](HardwareView::Hit h) {
        return tr808::service::trimmerHint(h.kind, h.index);
    };
    // These are the long texts: power on with cables or the rear view, missing ROM, seventeen
    // latched keys, and service hints. A new or longer status text belongs in this list.
    const State states[] = {
        with([](State& s) { s.rearShown = true; s.mode = "Pattern Clear"; }),
        with([](State& s) { s.rearShown = true; s.running = true; s.mode = "Pattern Clear"; s.plugged.fill(true); }),
        with([](State& s) { s.romPresent = false; s.rearShown = true; }), // a new user's rear view
        with([](State& s) { s.romPresent = false; s.rearShown = true; s.noAudioDevice = true; }),
        with([](State& s) { s.romPresent = false; s.plugged.fill(true); }),
        with([](State& s) { for (int k = 1; k <= 16; ++k) s.latched.add("STEP\n" + juce::String(k)); s.latched.add("TAP"); }),
        with([](State& s) { s.serviceShown = true; s.hover = {15, 0}; }),
        with([&](State& s) { s.serviceShown = true; s.hover = {17, 4}; s.serviceHint = kinds; }),
    };
    const auto font = tr808::fonts::kMono(11, 0);
    for (const auto& state : states)
    {
        const auto status = HardwareView::statusText(state);
        EXPECT_FALSE(tr808::fitText(status, font, area.getWidth(), 2, 0.9f).shortened) << status;

        // Drawn at the editor's smallest, plain and largest scales: the status stays in its area, clear of the strip.
        for (const float scale : {0.5f, 1.0f, 2.0f})
        {
            // The image grows with the scale while the bar keeps its unscaled coordinates, and the
            // transform joins the two. At 0.5 the image is 610 by 386.
            juce::Image image(juce::Image::ARGB, (int) (1220 * scale), (int) (772 * scale), true);
            {
                juce::Graphics g(image);
                g.addTransform(juce::AffineTransform::scale(scale));
                HardwareView::drawBar(g, bar, sync, rear, service, state);
            }
            // Counts the pixels that differ from the bar's background between two unscaled x
            // positions. The rows from 734 to 771 stay inside the bar's 732 to 772, so its edges
            // are not counted as ink.
            const auto ink = [&](float x0, float x1) {
                int n = 0;
                for (int y = (int) (734 * scale); y < (int) (771 * scale); ++y)
                    for (int x = (int) (x0 * scale); x < (int) (x1 * scale); ++x)
                        n += image.getPixelAt(x, y) != tolvo::panel::col::bar ? 1 : 0;
                return n;
            };
            // No state here sets a voice level, so the strip should be blank and ink in this span
            // fails the test. The check stops 57 px before the right edge.
            EXPECT_EQ(ink(area.getRight() + 1, 1220 - 57), 0) << status << " at " << scale;
            // A status wider than the old, narrower status area (x 296 to 708) reaches past its end.
            if (font.getStringWidthFloat(status) > 420)
                EXPECT_GT(ink(720, area.getRight()), 0) << status << " at " << scale;
        }
    }
}

TEST(HelpOverlay, CoversThePanelButNotTheBar)
{
    EXPECT_EQ(HardwareView::helpLines().size(), 22);
    // The image starts fully transparent, so alpha alone tells where drawHelp has painted.
    juce::Image image(juce::Image::ARGB, 1220, 772, true);
    {
        juce::Graphics g(image);
        HardwareView::drawHelp(g);
    }
    // The box is centred on the 732 px of panel above the bar: (1220 - 980) / 2 is 120 and (732 -
    // 546) / 2 is 93. The three points after this one lie 5 px left of it, 6 px below it and 3 px
    // above it.
    EXPECT_GT(image.getPixelAt(130, 300).getAlpha(), 200); // inside the box (120, 93, 980, 546)
    EXPECT_EQ(image.getPixelAt(115, 300).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(610, 645).getAlpha(), 0); // below its bottom edge at 639
    EXPECT_EQ(image.getPixelAt(610, 90).getAlpha(), 0);
}

TEST(RearPanel, CablesHangLeftToRightWithTheirTagsApart)
{
    std::array<bool, 11> plugged{};
    auto cables = HardwareView::cablesOf(plugged);
    // Jack 11 lies past the eleven voice flags, 0 to 10, so its cable hangs there even with
    // nothing plugged.
    ASSERT_EQ(cables.size(), 1u);
    EXPECT_EQ(cables[0].jack, 11);
    EXPECT_NEAR(cables[0].end.x - 23, 11.1f, 1e-3);
    EXPECT_NEAR(cables[0].end.y, 162.0f, 1e-3);

    plugged.fill(true);
    cables = HardwareView::cablesOf(plugged);
    ASSERT_EQ(cables.size(), 12u);
    EXPECT_EQ(cables[0].jack, 10); // CH is the leftmost voice jack seen from behind
    for (size_t k = 0; k < 11; ++k)
    {
        // Neighbouring ends are 24 px apart and alternate between two heights 13 px apart, which
        // keeps the tags from colliding. The last voice cable ends at 98.9 + 240 = 338.9.
        EXPECT_NEAR(cables[k].end.x, 98.9f + 24.0f * k, 1e-3) << k;
        EXPECT_NEAR(cables[k].end.y, k % 2 == 0 ? 176.0f : 189.0f, 1e-3) << k;
    }
    // The cables are ordered by position, not by voice, so jack 0 comes last of the eleven.
    EXPECT_EQ(cables[10].jack, 0);
}

TEST(RearPanel, InfoBoxTellsWhatTheJackUnderTheMouseDoes)
{
    HardwareView::RearState s;
    EXPECT_EQ(HardwareView::rearInfo(s).first, "MULTI OUT");
    // In the rear view a hover of kind 10 carries the jack number as its index; the default hover
    // above gives the general text.
    s.hover = {10, 1};
    EXPECT_EQ(HardwareView::rearInfo(s).first, "SNARE DRUM: no cable");
    s.plugged[1] = true;
    EXPECT_EQ(HardwareView::rearInfo(s).first, "SNARE DRUM: cable in");
    EXPECT_TRUE(HardwareView::rearInfo(s).second.startsWith("The host has the SD output off"));
    // The cable and the host's output are separate conditions: plugged changes the title, and
    // busOn decides what the text says about a plugged voice.
    s.busOn[1] = true;
    EXPECT_TRUE(HardwareView::rearInfo(s).second.startsWith("Plays only on the plugin's SD output"));
    // Jack 12 is beyond the voice arrays, so its title has no cable state to report.
    s.hover = {10, 12};
    EXPECT_EQ(HardwareView::rearInfo(s).first, "MASTER OUT LO");
    // The jack's position must agree with the panel item of that name, so a cable or hover lands
    // on the drawn socket.
    EXPECT_EQ(HardwareView::rearJack(12), HardwareView::rearAt(HardwareView::rearItem("rear_master_out_lo")));
    EXPECT_EQ(HardwareView::rearAt({}), juce::Point<float>(508, 56));
}
