/*
 * Checks the plugin window that shows either a machine's own editor beneath a 32 px bar, or a
 * picker when there is no machine. Tests change the processor and then let the window find out,
 * through a synchronous change message, by calling the window, or by pumping the message loop.
 * Safe pointers taken beforehand turn null when a component is deleted, which separates a part
 * that was kept from one that was rebuilt. The remaining checks concern sizes: the bar's height is
 * added to the hosted editor's size and limits on the way out and taken off on the way in.
 */
#include "shell/Machines.h"
#include "shell/Settings.h"
#include "shell/TolvoProcessor.h"
#include "shell/Updates.h"
#include "shell/editor/Bar.h"
#include "shell/editor/Picker.h"
#include "shell/editor/RomPrompt.h"
#include "shell/editor/RomsPopover.h"
#include "shell/editor/StatePopover.h"
#include "shell/editor/TolvoEditor.h"

#include "MessagePump.h"
#include "ProcessorDoor.h"
#include "ShellTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// A shell processor in a fresh home with the TR-808 installed without its CPU ROM; the day's
// update check counts as done, so no bar fetches anything.
class TolvoEditorTest : public testing::Test
{
protected:
    // The home is a member and so is ready before this body runs. The time of the last check is
    // stored before the processor exists, and so before any editor or bar.
    TolvoEditorTest()
    {
        tolvo::settings()->setValue (tolvo::updates::kCheckedAt, juce::String (juce::Time::currentTimeMillis()));
        processor = std::make_unique<TolvoProcessor>();
    }

    // Replaces the machine by a new object with the same id, as a reset does. A test must then
    // send a change message or pump before it looks at the editor.
    void reinstall()
    {
        const auto& info = *tolvo::findMachine ("tr808");
        processor->install (info, processor->createMachine (info), true);
    }
    void retireMachine()
    {
        TolvoProcessorDoor::retire (*processor);
    }

    tolvo::test::TempHome home;
    std::unique_ptr<TolvoProcessor> processor;
};

TEST_F (TolvoEditorTest, AMachineWithoutItsRomComesUpUnderTheBarWithThePromptOverEverything)
{
    TolvoEditor editor (*processor, *processor);
    ASSERT_NE (editor.hosted, nullptr);
    ASSERT_NE (editor.bar, nullptr);
    ASSERT_NE (editor.romPrompt, nullptr);
    EXPECT_EQ (editor.picker, nullptr);
    EXPECT_EQ (editor.getWidth(), editor.hosted->getWidth());
    EXPECT_EQ (editor.getHeight(), editor.hosted->getHeight() + 32);
    EXPECT_EQ (editor.hosted->getY(), 32);
    EXPECT_EQ (editor.bar->getBounds(), juce::Rectangle<int> (0, 0, editor.getWidth(), 32));
    EXPECT_EQ (editor.romPrompt->getBounds(), editor.getLocalBounds());
    // The machine has to know the hosted editor as its active one, although it sits inside another
    // window.
    EXPECT_EQ (processor->machine()->getActiveEditor(), editor.hosted.get());

    // The frame's limits are the hosted editor's with the bar added.
    const auto* inner = editor.hosted->getConstrainer();
    // Widths pass through unchanged, as the bar takes up height alone.
    EXPECT_EQ (editor.constrainer.getMinimumWidth(), inner->getMinimumWidth());
    EXPECT_EQ (editor.constrainer.getMinimumHeight(), inner->getMinimumHeight() + 32);
    EXPECT_EQ (editor.constrainer.getMaximumHeight(), inner->getMaximumHeight() + 32);
    EXPECT_TRUE (editor.isResizable());
}

TEST_F (TolvoEditorTest, ChangeMessagesRebuildOnlyWhatChanged)
{
    TolvoEditor editor (*processor, *processor);
    // Plain addresses would not do here: a new component may be allocated where a deleted one was.
    juce::Component::SafePointer<juce::Component> hosted (editor.hosted.get()), prompt (editor.romPrompt.get()),
        bar (editor.bar.get());
    const auto size = editor.getBounds();

    // Listeners run before this call returns, so the result can be checked without pumping.
    // Nothing has changed yet, so both parts must be the same objects as before.
    processor->sendSynchronousChangeMessage();
    EXPECT_EQ (editor.hosted.get(), hosted.getComponent());
    EXPECT_EQ (editor.romPrompt.get(), prompt.getComponent());

    // An artwork reload re-hosts the machine's editor behind the bar and the prompt.
    ++TolvoProcessorDoor::artworkGeneration (*processor);
    // The message says nothing about what happened; the raised generation is what makes this one
    // rebuild the hosted editor when the one above did not.
    processor->sendSynchronousChangeMessage();
    EXPECT_EQ (hosted.getComponent(), nullptr);
    ASSERT_NE (editor.hosted, nullptr);
    // Index 0 is the back of the child order. Added at the front, the new editor would cover the
    // prompt.
    EXPECT_EQ (editor.getIndexOfChildComponent (editor.hosted.get()), 0);
    EXPECT_NE (prompt.getComponent(), nullptr);
    EXPECT_NE (bar.getComponent(), nullptr);
    EXPECT_EQ (editor.getBounds(), size);

    // Once the prompt is answered, a rebuild for a new machine shows none.
    tolvo::setRomPromptAnswered ("tr808", true);
    reinstall();
    processor->sendSynchronousChangeMessage();
    EXPECT_EQ (prompt.getComponent(), nullptr);
    EXPECT_EQ (editor.romPrompt, nullptr);
    EXPECT_NE (editor.hosted, nullptr);
}

TEST_F (TolvoEditorTest, TheNoticeOutlivesARebuildForTheRestOfItsEightSeconds)
{
    TolvoEditor editor (*processor, *processor);
    // The notice is given through the prompt but shown by the bar, and the rebuild replaces the
    // bar, so the text and its remaining time have to be handed to the new one.
    editor.romPrompt->body.notify ("CPU ROM copied.");
    reinstall();
    processor->sendSynchronousChangeMessage();
    ASSERT_NE (editor.bar, nullptr);
    EXPECT_EQ (editor.bar->notice, "CPU ROM copied.");
    EXPECT_TRUE (editor.bar->isTimerRunning());
    // The new timer may run for what is left and not for a fresh eight seconds.
    EXPECT_LE (editor.bar->getTimerInterval(), 8000);

    // Moves the deadline into the past rather than waiting for it; the next rebuild then has
    // nothing to hand on.
    editor.noticeUntil = juce::Time::currentTimeMillis() - 1; // expired
    reinstall();
    processor->sendSynchronousChangeMessage();
    EXPECT_EQ (editor.bar->notice, "");
}

TEST_F (TolvoEditorTest, WithoutAMachineTheWindowIsTheFixedSizePicker)
{
    retireMachine();
    TolvoEditor editor (*processor, *processor);
    ASSERT_NE (editor.picker, nullptr);
    EXPECT_EQ (editor.bar, nullptr);
    EXPECT_EQ (editor.getWidth(), 860);
    EXPECT_EQ (editor.getHeight(), 520);
    EXPECT_FALSE (editor.isResizable());
    EXPECT_EQ (editor.picker->getBounds(), editor.getLocalBounds());
    // A proposal larger in both directions is brought back to 860 by 520, so the limits hold even
    // where a host ignores that the window is not resizable.
    auto proposed = juce::Rectangle<int> (0, 0, 1000, 900);
    editor.constrainer.checkBounds (proposed, editor.getBounds(), {}, false, false, true, true);
    EXPECT_EQ (proposed.getWidth(), 860);
    EXPECT_EQ (proposed.getHeight(), 520);

    // Unlike a hosted editor, the picker is rebuilt on a change message even if nothing has
    // changed.
    juce::Component::SafePointer<juce::Component> first (editor.picker.get());
    processor->sendSynchronousChangeMessage();
    EXPECT_EQ (first.getComponent(), nullptr);
    EXPECT_NE (editor.picker, nullptr);
}

TEST_F (TolvoEditorTest, RefreshInstallsThePendingMachineOrShowsAFreshPicker)
{
    retireMachine();
    TolvoEditor editor (*processor, *processor);
    // No machine can be installed for this id, so refresh falls back to a new picker. The old one
    // vanishing is the sign that it has run.
    TolvoProcessorDoor::pendingMachineId (*processor) = "tr909";
    juce::Component::SafePointer<juce::Component> first (editor.picker.get());
    editor.refresh();
    ASSERT_TRUE (tolvo::test::pumpUntil ([&] { return first == nullptr; }, 3000));
    EXPECT_NE (editor.picker, nullptr);

    TolvoProcessorDoor::pendingMachineId (*processor) = "tr808";
    editor.refresh();
    ASSERT_TRUE (tolvo::test::pumpUntil ([&] { return editor.hosted != nullptr; }, 5000));
    EXPECT_EQ (editor.picker, nullptr);
    // The pending id is used up by the install, so a later refresh would not install it again.
    EXPECT_EQ (processor->pendingMachineId(), "");
}

TEST_F (TolvoEditorTest, TheWindowFollowsTheHostedEditorAndPassesItsLimitsOn)
{
    TolvoEditor editor (*processor, *processor);
    const auto position = editor.getPosition();
    // Resizing the inner editor makes the window follow: 506 + 32 = 538, with the top left corner
    // staying put.
    editor.hosted->setSize (800, 506);
    EXPECT_EQ (editor.getWidth(), 800);
    EXPECT_EQ (editor.getHeight(), 538);
    EXPECT_EQ (editor.getPosition(), position);

    // A window 20 px high reaches the hosted editor's constrainer as 0 px high: it is held at
    // the hosted minimum, and the bar comes back on top.
    auto proposed = juce::Rectangle<int> (0, 0, 1220, 20);
    // The four flags stand for the top, left, bottom and right edges, so this is a drag of the
    // bottom edge.
    editor.constrainer.checkBounds (proposed, editor.getBounds(), {}, false, false, true, false);
    const auto* inner = editor.hosted->getConstrainer();
    EXPECT_EQ (proposed.getHeight(), inner->getMinimumHeight() + 32);
}
// A fresh machine (a reset from the State call-out, a load that switches machines) keeps the
// window's size: the new panel is scaled to it rather than taking its own.
TEST_F (TolvoEditorTest, AMachineReplacingAnotherKeepsTheWindowsSize)
{
    TolvoEditor editor (*processor, *processor);
    editor.hosted->setSize (900, 570); // as its corner gives it
    const auto size = editor.getBounds();
    ASSERT_EQ (size.getHeight(), 570 + 32);
    // The second round starts from an editor that was already scaled to the window, so a size that
    // drifts with each replacement would show.
    for (int i = 0; i < 2; ++i)
    {
        juce::Component::SafePointer<juce::Component> old (editor.hosted.get());
        reinstall();
        ASSERT_TRUE (tolvo::test::pumpUntil ([&] { return old == nullptr && editor.hosted != nullptr; }, 5000));
        EXPECT_EQ (editor.getBounds(), size);
        EXPECT_EQ (editor.hosted->getBounds(), juce::Rectangle<int> (0, 32, 900, 570));
    }

    // From the picker a machine takes its own size.
    retireMachine();
    // Going through the picker drops the kept size: the next machine opens 1220 wide and not 900.
    editor.showCurrentMachine();
    ASSERT_NE (editor.picker, nullptr);
    reinstall();
    ASSERT_TRUE (tolvo::test::pumpUntil ([&] { return editor.hosted != nullptr; }, 5000));
    EXPECT_EQ (editor.getWidth(), 1220);
}

TEST_F (TolvoEditorTest, TheBarsStateAndRomsPillsOpenTheirCallOuts)
{
    TolvoEditor editor (*processor, *processor);
    editor.setSize (editor.getWidth(), 432); // a short window caps the ROMs call-out
    // Gives the content of the first open call-out, which is the box's first child, or null when
    // none is open.
    const auto calloutOf = [&]() -> juce::Component*
    {
        for (auto* child : editor.getChildren())
            if (auto* box = dynamic_cast<juce::CallOutBox*> (child))
                return box->getChildComponent (0);
        return nullptr;
    };
    // A call-out is dismissed by a posted message and not at once, so the loop can walk the
    // children undisturbed, and the pumping afterwards lets the box go.
    const auto close = [&]
    {
        for (auto* child : editor.getChildren())
            if (auto* box = dynamic_cast<juce::CallOutBox*> (child))
                box->dismiss();
        tolvo::test::pumpFor (50);
    };

    editor.bar->statePill.onClick();
    EXPECT_NE (dynamic_cast<StatePopover*> (calloutOf()), nullptr);
    close();
    EXPECT_EQ (calloutOf(), nullptr);

    editor.bar->romsPill.onClick();
    auto* scroller = dynamic_cast<Scroller*> (calloutOf());
    ASSERT_NE (scroller, nullptr);
    // The content is still searching when the call-out opens, so its height is read after the
    // search has ended.
    ASSERT_TRUE (tolvo::test::pumpUntil ([&] { return ! scroller->content->searching; }, 5000));
    EXPECT_EQ (scroller->maxHeight, 340); // 432 - 32 - 60
    // Reaching the cap exactly shows that the content is at least that tall and has to scroll.
    EXPECT_EQ (scroller->getHeight(), 340);
    close();
}
} // namespace
