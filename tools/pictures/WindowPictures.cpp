// tolvo-window-pictures FOLDER: opens the standalone window on the display (tools/pictures/window runs it
// under a virtual one, in a fresh home) and writes pictures of the display into FOLDER: after a reset
// of a window as large as the display allows, with no audio device and the power off, and the service
// view after a wheel turn over TM3 with the mouse still on it. Names end in the display's size.
#include "shell/Settings.h"
#include "shell/TolvoProcessor.h"
#include "shell/Updates.h"
#include "shell/editor/TolvoEditor.h"
#include "shell/standalone/QuietJack.h"
#include "shell/standalone/StandaloneWindow.h"
#include "shell/standalone/WrapperSettings.h"
#include "tr808/processor/TR808Processor.h"
#include "tr808/view/Boards.h"
#include "tr808/view/HardwareView.h"
#include "tr808/view/ServiceDrawer.h"
#include "tr808/view/TR808Editor.h"

#include "MessagePump.h"

#include <X11/Xlib.h>

#include <iostream>

namespace
{
using tolvo::test::pumpFor;
using tolvo::test::pumpUntil;

// A bare virtual display lacks window-manager properties the framework asks for.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

template <typename T>
T* modal()
{
    return dynamic_cast<T*> (juce::Component::getCurrentlyModalComponent());
}

bool panelHasFocus()
{
    return dynamic_cast<tr808::HardwareView*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr;
}

// The steps; false with a line on standard error where one does not come about.
bool writePictures (const juce::File& folder)
{
    using tolvo::standalone::StandaloneWindow;
    tolvo::settings()->setValue (tolvo::updates::kCheckedAt, juce::String (juce::Time::currentTimeMillis()));
    tolvo::standalone::jack::quiet (false);
    tolvo::setRomPromptAnswered ("tr808", true);
    const auto settings = tolvo::standalone::openSettings (tolvo::standalone::settingsOptions().getDefaultFile());
    auto window = std::make_unique<StandaloneWindow> (*settings);
    const auto fail = [] (const char* what)
    {
        std::cerr << "tolvo-window-pictures: " << what << "\n";
        return false;
    };
    window->placeOnDisplay();
    window->setVisible (true);
    window->focusEditor();
    if (! pumpUntil ([&] { return window->isShowing(); }, 5000))
        return fail ("the window did not show");

    // Looked up each time: a reset makes a fresh machine and editor.
    const auto shell = [&]() -> TolvoEditor& { return *dynamic_cast<TolvoEditor*> (window->editor()); };
    const auto machine = [&]() -> TR808Processor&
    { return *dynamic_cast<TR808Processor*> (dynamic_cast<TolvoProcessor*> (window->processor())->machine()); };
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    const auto size = juce::String (area.getWidth()) + "x" + juce::String (area.getHeight());
    bool written = true;
    const auto screen = [&] (const juce::String& name)
    {
        juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colour (0xff203040));
            g.setOrigin (window->getPosition() - area.getPosition());
            window->paintEntireComponent (g, true);
        }
        const auto file = folder.getChildFile (name + "-" + size + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        written = written && out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
    };

    window->setTopLeftPosition (area.getPosition() + juce::Point<int> (20, 10));
    shell().hosted->setSize (2440, 1544);
    window->handleMenuResult (4);
    if (! pumpUntil ([&] { return modal<juce::AlertWindow>() != nullptr; }, 5000))
        return fail ("the reset did not ask");
    modal<juce::AlertWindow>()->exitModalState (1);
    if (! pumpUntil ([&] { return modal<juce::AlertWindow>() == nullptr && panelHasFocus(); }, 5000))
        return fail ("the panel did not get the keyboard after the reset");
    screen ("window-after-reset");

    window->holder->deviceManager.closeAudioDevice();
    machine().togglePower();
    pumpFor (100);
    screen ("bar-no-audio-device");
    machine().togglePower();

    auto& view = dynamic_cast<TR808Editor&> (*shell().hosted).view;
    view.showService (true);
    juce::Point<float> tm3;
    for (const auto& part : tr808::boards().parts)
        if (part.trimmer == 2)
            tm3 = tr808::HardwareView::trimmerCentre (part).transformedBy (tr808::service::pictureTransform (1, {}));
    const auto at = window->getLocalPoint (&view, tm3);
    auto* peer = window->getPeer();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {}, juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    juce::MouseWheelDetails wheel { 0, 0.25f, false, false, false };
    peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, at, juce::Time::currentTimeMillis(), wheel);
    pumpFor (400);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at + juce::Point<float> (1, 0), {},
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::Time::currentTimeMillis());
    pumpFor (200);
    screen ("service-wheel-over-tm3");
    return written || fail ("a picture could not be written");
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: tolvo-window-pictures FOLDER\n";
        return 2;
    }
    XSetErrorHandler (ignoreXError);
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));
    if (! folder.createDirectory())
    {
        std::cerr << "tolvo-window-pictures: cannot make " << argv[1] << "\n";
        return 2;
    }
    bool ok = false;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        ok = writePictures (folder);
    }
    return ok ? 0 : 1;
}
