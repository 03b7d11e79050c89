#pragma once

#include "shell/Mark.h"
#include "shell/PanelBar.h"
#include "shell/PanelKeys.h"
#include "tr808/panel/Voice.h"
#include "tr808/view/MachineControl.h"
#include "tr808/view/Boards.h"
#include "tr808/view/PanelDescription.h"
#include "tr808/view/Scope.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tr808
{
// The TR-808's panel as one component, drawn from the embedded panel description: front panel, rear
// panel, the bar and the help overlay, 1220 x 772, following the machine every 33 ms.
class HardwareView : public juce::Component, private juce::Timer
{
public:
    using Element = panel::Element;

    // What lies under a view point: a kind and an element index, jack, trimmer, row or caption number.
    struct Hit
    {
        enum Kind
        {
            None,
            Knob, // a knob or the dial
            Rotary,
            Slide,
            Lever,
            Key,
            Power,
            Sync,
            Help,
            Rear,
            Jack, // a rear jack: kVoiceCount voices, then MASTER OUT HI and LO
            Service,
            // The service view's: the picture and drawer where nothing else is, a revision row, a PORTION
            // variant button (0, 1), a trimmer row, a trimmer on the board, a SET UP button (trimmer 0-5),
            // a scope caption (0 probe, 2 time base, 3 volts per division, 5 trigger).
            Picture,
            Drawer,
            Revision,
            Variant,
            TrimRow,
            BoardTrim,
            SetUp,
            Caption
        };
        int kind = None;
        int index = -1;

        bool operator==(const Hit&) const = default;
    };

    using Marks = std::map<juce::String, tolvo::Mark>;

    // What the moving parts of the front panel show.
    struct Face
    {
        std::function<float(const juce::String& param)> value; // normalised parameter value
        std::function<int(const juce::String& param)> choice;  // choice index
        std::vector<bool> keysDown;                            // by element index
        std::array<float, 20> leds{};                          // step 1-16, variation A, B, 1st, 2nd part
        bool power = true;
        Hit hover, drag;
    };

    static constexpr int kWidth = 1220, kHeight = 772, kPanelHeight = 732;
    static constexpr float kPixelsPerMm = 2.4f;

    // Panel key number of a key element: step keys 0-15, CLEAR 16, START/STOP 17, TAP 18, else -1.
    static int keyOf(const Element& e);

    // An LED's level from the 20 levels by its id; 0 for an id that is no LED's.
    static float ledLevel(const Element& e, const std::array<float, 20>& levels);

    // Static artwork: one element, and the whole front panel (in millimetres).
    static void drawStaticElement(juce::Graphics& g, const Element& e, const Marks& marks);
    static void renderStatic(juce::Graphics& g, const Marks& marks);

    // Moving parts, in millimetres.
    static void knobBody(juce::Graphics& g, juce::Point<float> centre, float knobD, float capD, juce::Colour body,
                         juce::Colour cap, juce::Colour pointer, float angle, bool hover, const juce::var& style);
    static void drawKnob(juce::Graphics& g, const Element& e, float value, bool hover);
    static void drawDial(juce::Graphics& g, const Element& e, float value, bool hover);
    static void drawRotary(juce::Graphics& g, const Element& e, int index, bool hover);
    static void drawSlide(juce::Graphics& g, const Element& e, int index, bool hover);
    static void drawLever(juce::Graphics& g, const Element& e, int index, bool hover);
    static void drawPower(juce::Graphics& g, const Element& e, bool pressed, bool hover);
    static void drawKey(juce::Graphics& g, const Element& e, bool down, bool hover);
    static void drawLed(juce::Graphics& g, const Element& e, float level);

    // Every control, then every LED, in millimetres; with only, just the elements it accepts.
    static void drawControls(juce::Graphics& g, const Face& face,
                             const std::function<bool(const Element&)>& only = nullptr);

    // A cached layer of static artwork at a device scale.
    struct Layer
    {
        juce::Image image;
        float scale = 0;

        // Redraws the image (ceil(1220 s) by ceil(732 s), in millimetres) when it is empty or s moved by more
        // than 0.01; true when it did.
        bool update(float s, const std::function<void(juce::Graphics&)>& draw);
        // Draws the image stretched over the panel area.
        void show(juce::Graphics& g) const;
    };

    // What the bottom bar shows.
    struct BarState
    {
        bool powered = true, romPresent = true, hostSynced = false, running = false;
        double bpm = 120.0;
        juce::String mode;                  // the mode parameter's value text; empty leaves it out
        std::array<bool, kVoiceCount> plugged{};     // MULTI OUT cables in voice order
        std::array<float, kVoiceCount> voiceLevels{};
        juce::StringArray latched;          // labels of the latched keys, in element order
        juce::String failure;               // the sentence saying why blocks fail; empty while they play
        bool noAudioDevice = false;         // the standalone application has no audio device open
        bool syncOn = false, rearShown = false, serviceShown = false, helpShown = false;
        int serial = 0;
        Hit hover, drag;
        // The service view's hint for what lies under the mouse; empty for its default.
        std::function<juce::String(Hit)> serviceHint;
    };

    // The bar's status line: why no sound plays (a failing block, then no audio device), then the
    // machine's status; in the service view a hint for the target under the mouse replaces it all.
    static juce::String statusText(const BarState& state);
    static constexpr const char* kNoAudioDevice = "No audio device: Options > Audio/MIDI Settings";
    // What the bar says of failing blocks: the machine's reason as one sentence, else a plain one
    // (silent: nothing plays; otherwise some circuits were silenced).
    static juce::String failureSentence(const juce::String& reason, bool silent);
    // The voice names that sound, each in a slot of three characters.
    static juce::String voiceStrip(const std::array<float, kVoiceCount>& levels);
    // The bar, its pills, status, voice strip and the hovered item's tooltip, in view pixels. Sets the
    // SERVICE item's tooltip.
    static void drawBar(juce::Graphics& g, tolvo::panel::Bar& bar, int syncIndex, int rearIndex, int serviceIndex,
                        const BarState& state);
    // Where the bar's status line goes, on up to two lines: between the last item and the voice strip.
    static juce::Rectangle<float> statusArea(const tolvo::panel::Bar& bar);
    // The help overlay, in view pixels.
    static void drawHelp(juce::Graphics& g);
    static const juce::StringArray& helpLines();

    // The rear panel, in millimetres of the view seen from behind.
    static juce::var rearItem(const juce::String& id);
    static juce::Point<float> rearAt(const juce::var& item);
    // The rear jacks: the voices' MULTI OUT in voice order, then MASTER OUT HI and LO.
    static constexpr int kMasterOutHi = kVoiceCount;
    static constexpr int kMasterOutLo = kVoiceCount + 1;
    static constexpr int kJackCount = kVoiceCount + 2;
    static juce::Point<float> rearJack(int jack);
    static void rearLegend(juce::Graphics& g, const juce::String& text, juce::Point<float> centre, float capHeight,
                           float width);
    static void rearScrew(juce::Graphics& g, float x, float y, float radius, bool chrome);
    static void renderRear(juce::Graphics& g);

    // What the rear scene shows besides its face.
    struct RearState
    {
        std::array<bool, kVoiceCount> plugged{}; // a cable in the voice's MULTI OUT jack
        std::array<bool, kVoiceCount> busOn{};   // the host has the voice's output on
        Hit hover;
    };
    struct Cable
    {
        int jack = 0;
        juce::Point<float> plug, end;
    };
    // The cables: the plugged voices left to right with their tags apart, then the main cable.
    static std::vector<Cable> cablesOf(const std::array<bool, kVoiceCount>& plugged);
    // The info box's title and tip for what lies under the mouse.
    static std::pair<juce::String, juce::String> rearInfo(const RearState& state);
    // The rear scene's panel area: the rear layer, the hover ring, the cables and the info box.
    static void drawRear(juce::Graphics& g, Layer& layer, const RearState& state);

    // The front scene's panel area: static layer, controls and LEDs.
    static void drawFront(juce::Graphics& g, Layer& layer, const Marks& marks, const Face& face);
    // Where an LED draws (mm): its glow's circle, which holds its body and highlight.
    static juce::Rectangle<float> ledArea(const Element& e);

    // The element rules at a panel point (mm): the first knob, dial, switch, key or POWER that holds it, with
    // the front panel's margins, or the service picture's (where the step keys are drawn 62 mm lower).
    static Hit elementAt(juce::Point<float> mm, bool service);

    // The cable order: the plugged jacks by the x of their centres, smallest first.
    static std::vector<int> cableOrder(const std::array<bool, kVoiceCount>& plugged);

    explicit HardwareView(MachineControl& machine);
    ~HardwareView() override;

    void paint(juce::Graphics& g) override;

    // The 33 ms tick: the machine's status copied, the service view's scope run, and a repaint asked for the
    // areas whose drawing changed since the last tick (none while nothing changes).
    void tick();
    // How the tick asks for a repaint of an area (view pixels): the view's own repaint.
    std::function<void(juce::Rectangle<int>)> repaintArea = [this](juce::Rectangle<int> r) { repaint(r); };

    // What lies under a view point: the bar, then the service view's targets, the rear jacks or the front
    // panel's elements.
    Hit hitAt(juce::Point<float> p) const;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void mouseMagnify(const juce::MouseEvent& e, float scale) override;

    bool keyPressed(const juce::KeyPress& key) override;
    bool keyStateChanged(bool isKeyDown) override;
    void focusLost(FocusChangeType cause) override;

    // The panel point (mm) under a view point: the view point / 2.4, or through the service picture.
    juce::Point<float> panelMm(juce::Point<float> p) const;
    // Shows or hides the service view; hiding it switches the probes, the clap test and the procedure off.
    void showService(bool shown);
    // Zooms the service picture by a factor (the zoom held to 1..8), keeping the point under p in place.
    void zoomService(float factor, juce::Point<float> p);
    // Draws the board picture for the machine's serial number; t maps panel millimetres to g's pixels.
    void renderUnderside(juce::Graphics& g, const juce::AffineTransform& t) const;
    static void drawUnderside(juce::Graphics& g, const juce::AffineTransform& t, int serial);

    // The service view's input, while it is shown. serviceHitAt gets the points above the bar;
    // serviceMouseDown the press on a service target (kinds Picture to Caption) or on nothing, after the
    // press's common steps; serviceMouseDrag the drags of service targets; serviceMouseUp every release,
    // first; serviceMouseWheel the wheel first, true when it used it; serviceMouseDoubleClick every
    // double-click after the knob rule; serviceMouseMagnify every pinch.
    Hit serviceHitAt(juce::Point<float> p) const;
    void serviceMouseMove(const juce::MouseEvent& e);
    void serviceMouseDown(const juce::MouseEvent& e, Hit h);
    void serviceMouseDrag(const juce::MouseEvent& e);
    void serviceMouseUp(const juce::MouseEvent& e);
    bool serviceMouseWheel(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel);
    void serviceMouseDoubleClick(const juce::MouseEvent& e, Hit h);
    void serviceMouseMagnify(const juce::MouseEvent& e, float scale);

    // Parameters by a panel element's param: "x_switch" binds "x", anything else itself; an unknown
    // parameter reads 0 (two choices) and takes no value.
    float paramValue(const juce::String& param) const;
    void setParamValue(const juce::String& param, float value);
    int choiceCount(const juce::String& param) const;
    int choiceIndex(const juce::String& param) const;
    void setChoice(const juce::String& param, int index);
    juce::RangedAudioParameter* parameterOf(const juce::String& param) const;

    float ledLevel(const Element& e) const { return ledLevel(e, lights.ledLevels); }

    // What paint shows, from the view's state.
    Face face() const;
    BarState barState() const;
    RearState rearState() const;
    // The hovered or dragged control's name and value, empty for a key or nothing.
    juce::String controlTip() const;

    // The service picture's zoom (1..8) and pan, in view pixels.
    float serviceZoom() const { return zoom; }
    juce::Point<float> servicePan() const { return pan; }
    // The service scope: its settings, trace and procedure.
    service::Scope& scope() { return serviceScope; }
    const service::Scope& scope() const { return serviceScope; }

    // What the mouse is over, and what it drags.
    Hit hovered() const { return hover; }
    Hit dragged() const { return drag; }

    // The panel keys held, latched and down, by element index.
    tolvo::panel::Keys keys;

    // The service drawer: the scope, its readouts and menus, the trimmers and the revisions.
    // The service view's tick at the millisecond counter now: the picture dropped for a new serial
    // number, an acquisition over the machine's probe rings and the C.P. OFFSET test's clap.
    void serviceTick(juce::uint32 now);
    // The name of scope channel 0, copied under the machine's probe lock.
    juce::String probeName() const;
    // Trimmer i's value at a rotation, in its procedure's unit: ms, the offset control, mV rms at TP4.
    double trimReading(int trimmer, float rotation) const;
    // The instructions under the scope's screen.
    juce::String procedureText() const;
    // The drawer, right of the picture (x 916 on), in view pixels.
    void drawDrawer(juce::Graphics& g);
    // A scope caption's menu (0 probe, 2 time base, 3 volts per division, else the trigger), the
    // choice of item id from it, and the menu shown beside the caption, applying its choice later.
    juce::PopupMenu scopeMenuFor(int caption) const;
    void scopeChoice(int caption, int id);
    void scopeMenu(int caption);
    // Trimmer 0-5 (clamped) to a rotation 0-1 (clamped); the caller brackets it in a change gesture.
    void setTrim(int trimmer, float value);

    // The service scene: the board picture from its cached images, the controls standing on the boards,
    // the trimmers and the probe, then the drawer.
    void drawService(juce::Graphics& g);
    // Where an LED draws in the service picture (view pixels), the step LEDs on the switch board.
    juce::Rectangle<float> serviceLedArea(const Element& e) const;
    // The mean of a part's pads: where a trimmer is drawn and hit.
    static juce::Point<float> trimmerCentre(const Part& part);
    // Where the probe of a trimmer's procedure is clipped on (mm): the first pad of its test point on its
    // board, for TP4 without one IC24's; none without a procedure or a part.
    static std::optional<juce::Point<float>> probePoint(const Boards& model, int procedure);

    // The service picture's caches: the image at zoom 1 without pan and the serial number it shows, and the
    // image at the settled zoom and pan (zoom 0: none).
    const juce::Image& undersideImage() const { return undersideLayer; }
    int undersideImageSerial() const { return undersideSerial; }
    const juce::Image& zoomImage() const { return zoomLayer; }
    float zoomImageZoom() const { return zoomLayerZoom; }
    juce::Point<float> zoomImagePan() const { return zoomLayerPan; }
    // The clock's count at the picture's last zoom or pan, and whether a pan drag is under way.
    juce::uint32 lastZoom() const { return lastZoomTime; }
    bool panningPicture() const { return panning; }

    // Space plays START/STOP only in the standalone application; inside a host it is the host's.
    bool standalone = juce::JUCEApplicationBase::isStandaloneApp();
    // Whether a computer key is still held, by key code.
    std::function<bool(int keyCode)> keyIsDown = [](int code) { return juce::KeyPress::isKeyCurrentlyDown(code); };
    // The millisecond counter by which the service picture settles after a zoom or pan.
    std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };

private:
    // What the view draws, as the tick compares it from one tick to the next: the scene's state (a change
    // repaints the whole view), the LEDs, the bar's texts and the scope's trace and readings.
    struct Look
    {
        struct Scene
        {
            int shown = 0; // 0 front, 1 rear, 2 service
            bool help = false;
            std::vector<float> values; // the elements' parameters, then the trimmers', SYNC's and MODE's
            std::vector<bool> keysDown;
            bool power = true, portion = false;
            Hit hover, drag;
            std::array<bool, kVoiceCount> plugged{}, busOn{};
            int serial = 0;
            float zoom = 1;
            juce::Point<float> pan;
            bool sharpen = false; // the service picture's sharp image is due
            double noiseScale = 0;
            juce::String probe, caption;
            int timeBase = 0, voltsPerDiv = 0, trigger = 0, procedure = -1;
            bool testing = false;

            bool operator==(const Scene&) const = default;
        };
        struct Trace
        {
            std::vector<float> low, high;
            float peakToPeak = 0;
            double reading = 0;

            bool operator==(const Trace&) const = default;
        };
        Scene scene;
        std::array<float, 20> leds{};
        juce::String status, strip;
        bool latched = false;
        Trace trace;
    };
    Look look() const;
    // What the controls of the front panel show: the key of its cached layer.
    struct Controls
    {
        std::vector<float> values;
        std::vector<bool> keysDown;
        bool power = true;
        int hover = -1, drag = -1;

        bool operator==(const Controls&) const = default;
    };
    Controls controls() const;
    std::vector<float> shownValues() const;
    // The front scene's panel area: the static layer with the controls from their cached layer, then the
    // LEDs that lie in the area being painted.
    void drawFrontScene(juce::Graphics& g);

    void timerCallback() override;
    void keyChanged(int index, bool down);
    // A mouse press on panel key element index; false when it latched or unlatched the key.
    bool pressKey(int index, const juce::ModifierKeys& mods);
    // The parameter of a drag, in a change gesture from the press to the release.
    void beginGesture(const juce::String& param);
    void endGesture();
    // Sets a parameter inside a change gesture: the drag's, else one of its own.
    void changeInGesture(const juce::String& param, const std::function<void()>& change);

    MachineControl& machine;
    MachineControl::Status lights;
    Hit hover, drag;
    Marks marks;
    Layer staticLayer, rearLayer;
    // The static layer with the controls drawn over it, and what they showed.
    Layer frontLayer;
    Controls frontControls;
    // What the view drew as of the last tick.
    Look shown;
    float dragStart = 0;
    juce::Point<float> pressPoint;
    tolvo::panel::Bar bar;
    int syncIndex = -1, rearIndex = -1, serviceIndex = -1;
    bool helpShown = false, rearShown = false, serviceShown = false;
    float zoom = 1;
    juce::Point<float> pan, panStart;
    service::Scope serviceScope;
    juce::uint32 lastZoomTime = 0;
    bool panning = false;
    juce::Image undersideLayer, zoomLayer;
    int undersideSerial = 0;
    float undersideScale = 0, zoomLayerZoom = 0, zoomLayerScale = 0;
    juce::Point<float> zoomLayerPan;
    juce::RangedAudioParameter* gesture = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HardwareView)
};
}
