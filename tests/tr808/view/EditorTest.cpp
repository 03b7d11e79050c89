// The TR-808 editor's size and stored scale, the snapshot's arguments and its safe write, and the view's
// bindings to the processor's parameters and key queue.
#include "tr808/processor/TR808Processor.h"
#include "tr808/view/TR808Editor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using tr808::HardwareView;

namespace
{
// Runs the real processor with its editor or hardware view and checks what passes between them:
// the window scale kept in the parameter state, parameter values, and key commands in the engine's
// queue. Most tests build a fresh processor here, which has to outlive the editor or view made on
// it. The snapshot tests need no processor, since they call the editor's static functions with
// arguments, files and images.
std::unique_ptr<TR808Processor> processor() { return std::make_unique<TR808Processor>(nullptr, tolvo::Artwork{}); }

// Keys are addressed by position in the panel's element list, so ids are looked up at run time; -1
// means the panel has no such element.
int elementIndex(const juce::String& id)
{
    const auto& list = tr808::panel::elements();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].id == id)
            return (int) i;
    return -1;
}
}

TEST(EditorSize, OpensAtTheStoredScaleWithinSaneBounds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // The base size is 1220 by 772. Finite scales are held between 0.25 and 3, so 1e9 gives 3660
    // by 2316 and 0 gives 305 by 193, while NaN and infinity fall back to 1.
    const std::pair<juce::var, juce::Rectangle<int>> cases[] = {
        {juce::var(), {1220, 772}}, {1.5, {1830, 1158}}, {3.0, {3660, 2316}},   {0.5, {610, 386}},
        {nan, {1220, 772}},         {inf, {1220, 772}},  {1e9, {3660, 2316}},   {0.0, {305, 193}},
    };
    for (const auto& [stored, size] : cases)
    {
        auto p = processor();
        // The void case leaves the property unset, as in a state that has not stored a scale.
        if (!stored.isVoid())
            p->parameters.state.setProperty("scale", stored, nullptr);
        TR808Editor editor(*p, *p);
        EXPECT_EQ(editor.getWidth(), size.getWidth()) << stored.toString();
        EXPECT_EQ(editor.getHeight(), size.getHeight()) << stored.toString();
        // The view keeps its base size and is scaled by its transform alone, so its layout does
        // not depend on the window.
        EXPECT_EQ(editor.view.getWidth(), 1220);
        EXPECT_NEAR(editor.view.getTransform().mat00, size.getWidth() / 1220.0, 1e-6);
    }
}

TEST(EditorSize, AResizeIsStoredAndTheNextEditorOpensAtIt)
{
    auto p = processor();
    {
        TR808Editor editor(*p, *p);
        editor.setSize(1830, 1158);
        // Stored as soon as the size changes, while the editor is still open: 1830 / 1220 = 1.5.
        EXPECT_DOUBLE_EQ((double) p->parameters.state.getProperty("scale"), 1.5);
        auto* constrainer = editor.getConstrainer();
        ASSERT_NE(constrainer, nullptr);
        EXPECT_NEAR(constrainer->getFixedAspectRatio(), 1220.0 / 772.0, 1e-12);
        // Dragging is limited to 0.5 to 2 times the base width, a narrower range than a stored
        // scale may have.
        EXPECT_EQ(constrainer->getMaximumWidth(), 2440);
        EXPECT_EQ(constrainer->getMinimumWidth(), 610);
    }
    // The first editor is gone by now, so the size can only come from the processor's state.
    TR808Editor again(*p, *p);
    EXPECT_EQ(again.getWidth(), 1830);
    EXPECT_EQ(again.getHeight(), 1158);
}

TEST(SnapshotArguments, AreReadAsTheCommandLineGivesThem)
{
    const auto dir = juce::File("/work/dir");
    struct Case
    {
        juce::StringArray args;
        std::optional<double> scale; // none: no snapshot
        juce::String file = "/work/dir/a.png";
        bool run = false;
    };
    // Without a file name there is no snapshot, whatever else is given. The first --scale wins, a
    // missing or non-finite one means 1 (1e999 overflows to infinity), and the rest are held
    // between 0.25 and 3. A number is read up to the first character that does not fit, so 2x
    // gives 2.
    const Case cases[] = {
        {{}, std::nullopt},
        {{"--snapshot"}, std::nullopt},
        {{"--run", "--scale", "2"}, std::nullopt},
        {{"--snapshot", "a.png"}, 1.0},
        {{"--snapshot", "/tmp/b.png"}, 1.0, "/tmp/b.png"},
        {{"--snapshot", "a.png", "--scale", "0.5"}, 0.5},
        {{"--scale", "1.5", "--snapshot", "a.png", "--scale", "2"}, 1.5},
        {{"--snapshot", "a.png", "--scale"}, 1.0},
        {{"--snapshot", "a.png", "--run"}, 1.0, "/work/dir/a.png", true},
        {{"--snapshot", "a.png", "--scale", "nan"}, 1.0},
        {{"--snapshot", "a.png", "--scale", "1e999"}, 1.0},
        {{"--snapshot", "a.png", "--scale", "0"}, 0.25},
        {{"--snapshot", "a.png", "--scale", "-2"}, 0.25},
        {{"--snapshot", "a.png", "--scale", "1e9"}, 3.0},
        {{"--snapshot", "a.png", "--scale", "2x"}, 2.0},
    };
    for (const auto& c : cases)
    {
        const auto shot = TR808Editor::snapshotOf(c.args, dir);
        ASSERT_EQ(shot.has_value(), c.scale.has_value()) << c.args.joinIntoString(" ");
        // Both sides are known to agree here, so an expected absence has nothing more to compare.
        if (!shot)
            continue;
        EXPECT_DOUBLE_EQ(shot->scale, *c.scale) << c.args.joinIntoString(" ");
        EXPECT_EQ(shot->file.getFullPathName(), c.file);
        EXPECT_EQ(shot->run, c.run);
    }
}

TEST(SnapshotWrite, AFailedWriteLeavesTheOldFileAndNoLeftovers)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE(folder.getFile().createDirectory());
    const auto target = folder.getFile().getChildFile("shot.png");
    ASSERT_TRUE(target.replaceWithText("old"));

    // Writes some bytes before reporting failure, so a direct write to the target would already
    // have damaged it.
    const auto failing = [](juce::OutputStream& out) {
        out.writeString("half a picture");
        return false;
    };
    EXPECT_FALSE(TR808Editor::writeVia(target, failing));
    EXPECT_EQ(target.loadFileAsString(), "old");
    // One file means that the temporary one was removed as well.
    EXPECT_EQ(folder.getFile().getNumberOfChildFiles(juce::File::findFiles), 1);

    juce::Image image(juce::Image::ARGB, 8, 4, true);
    // The same target now holds a text file, so reading back a width of 8 shows it was really
    // replaced.
    EXPECT_TRUE(TR808Editor::writePng(image, target));
    const auto back = juce::ImageFileFormat::loadFrom(target);
    EXPECT_EQ(back.getWidth(), 8);
    EXPECT_EQ(folder.getFile().getNumberOfChildFiles(juce::File::findFiles), 1);
    EXPECT_FALSE(TR808Editor::writePng(image, folder.getFile().getChildFile("no/such/folder.png")));
}

TEST(ViewBindings, ParametersResolveThroughTheSwitchRule)
{
    auto p = processor();
    HardwareView view(*p);
    // The id lc_switch has no parameter of its own name here; it leads to lc, which is read
    // directly to confirm it.
    view.setParamValue("lc_switch", 1.0f);
    EXPECT_EQ(p->parameters.getParameter("lc")->getValue(), 1.0f);
    EXPECT_EQ(view.choiceIndex("lc_switch"), 1);
    EXPECT_EQ(view.paramValue("no_such"), 0.0f);
    // An unknown id acts as a two-way switch at zero instead of failing.
    EXPECT_EQ(view.choiceCount("no_such"), 2);
    EXPECT_EQ(view.choiceCount("mode"), 6);
    view.setChoice("mode", 99);
    // Choices are held to the valid range: with six modes, 99 becomes 5 and -4 becomes 0.
    EXPECT_EQ(view.choiceIndex("mode"), 5);
    view.setChoice("mode", -4);
    EXPECT_EQ(view.choiceIndex("mode"), 0);
    view.setChoice("lc", 3);
    EXPECT_EQ(view.paramValue("lc"), 1.0f);
    view.setParamValue("bd_level", 7.0f);
    // Parameter values are normalised, so 7 is held to 1.
    EXPECT_EQ(view.paramValue("bd_level"), 1.0f);
}

TEST(ViewBindings, KeysReachTheQueueAndALatchedKeyIsReleasedWhenTheViewGoes)
{
    auto p = processor();
    const int tap = elementIndex("key_tap"), power = elementIndex("button_power");
    ASSERT_GE(tap, 0);
    {
        HardwareView view(*p);
        // The right button latches the key, so it stays down without a mouseUp.
        view.keys.mouseDown(tap, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier), true);
        ASSERT_TRUE(view.keys.latched[static_cast<size_t> (tap)]);
        if (power >= 0)
        {
            view.keys.mouseDown(power, {}, true); // no key number: nothing queued
            view.keys.mouseUp(power);
        }
        EXPECT_EQ(view.barState().latched, juce::StringArray("TAP"));
    }
    // Read only after the view's scope has ended, since its destruction queues the release. The
    // engine belongs to the processor, which is still alive.
    std::vector<tr808::engine::PanelCommand> queued;
    for (tr808::engine::PanelCommand c; p->engine->commands.pop(c);)
        queued.push_back(c);
    // Exactly one press and one release of key 18, with b as 1 for down and 0 for up. A command
    // from the power button would make this count larger.
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].kind, tr808::engine::PanelCommand::Key);
    EXPECT_EQ(queued[0].a, 18);
    EXPECT_EQ(queued[0].b, 1);
    EXPECT_EQ(queued[1].a, 18);
    EXPECT_EQ(queued[1].b, 0);
}

TEST(EditorPicture, ShowsTheFrontPanelWithItsBar)
{
    auto p = processor();
    TR808Editor editor(*p, *p);
    // The factor 2 doubles the base size to 2440 by 1544.
    const auto image = editor.createComponentSnapshot(editor.getLocalBounds(), true, 2.0f);
    EXPECT_EQ(image.getWidth(), 2440);
    EXPECT_EQ(image.getHeight(), 1544);
    // The picture is kept only if the environment variable names a folder; otherwise the test
    // writes nothing.
    if (const char* keep = std::getenv("TOLVO_PICTURES"))
        TR808Editor::writePng(image, juce::File(keep).getChildFile("editor.png"));
    // In editor coordinates this is (1000, 735), close to the bottom edge at 772.
    EXPECT_EQ(image.getPixelAt(2000, 1470), juce::Colour(0xff1b1d21)); // the bar
}
