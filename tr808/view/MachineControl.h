#pragma once

#include "shell/Artwork.h"
#include "tr808/engine/Status.h"
#include "tr808/machine/Trimmers.h"
#include "tr808/panel/Voice.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace tr808
{
// What the hardware view sees of the machine it shows, and all it may do to it: the panel's
// commands, the machine's status and the service model. Message thread only.
class MachineControl
{
public:
    using Status = engine::Status;

    // The unit's factory trimmer settings, in tr808::Trimmer order.
    struct UnitTrims
    {
        std::array<double, 6> rotation {};
        std::array<double, 6> trimValue {};
        std::array<bool, 6> exact {};
    };

    // The trimmers' parameter ids, in tr808::Trimmer order.
    static constexpr std::array<const char*, 6> kTrimIds {
        "tm_int", "tm_tempo", "tm_cp", "tm_noise", "tm_cb1", "tm_cb2"
    };

    virtual ~MachineControl() = default;

    // Commands: panel keys (0-15 steps, 16 CLEAR, 17 START/STOP, 18 TAP), a pad struck as a MIDI note,
    // the POWER switch, a MULTI OUT cable, scope channel 0 or 1 on a probe point (empty: off), the
    // serial number and PORTION variant the board is built for.
    virtual void pushKey (int id, bool down) = 0;
    virtual void pushPad (int note, int velocity) = 0;
    virtual void togglePower() = 0;
    virtual void togglePlugged (Voice v) = 0;
    virtual void setProbe (int channel, const juce::String& name) = 0;
    virtual void setSerial (int serial) = 0;
    virtual void setPortion (bool changed) = 0;

    // The knobs, switches and trimmers by parameter id; null for an id that is none.
    virtual juce::RangedAudioParameter* parameter (const juce::String& id) const = 0;
    // The editor's window scale as kept in the saved state (1 when none is kept).
    virtual double editorScale() const = 0;
    virtual void setEditorScale (double scale) = 0;

    // Status: the latest published lights and levels, and what the controls are set to.
    virtual Status snapshot() = 0;
    // Why no sound plays while the status says blocks fail; empty when the machine gives no reason.
    virtual juce::String errorText() const = 0;
    // Whether the standalone application runs the machine without an audio device (no blocks come).
    virtual bool noAudioDevice() const = 0;
    virtual bool powered() const = 0;
    virtual bool plugged (Voice v) const = 0;
    // Whether the host has the voice's own output bus on.
    virtual bool busEnabled (Voice v) const = 0;
    virtual bool isRomPresent() const = 0;
    virtual int serialNumber() const = 0;
    virtual bool portionChanged() const = 0;
    // The probe rings: channel 0's point, the write position, and the n samples of ring 0-2 that end
    // just before endPos (a value of probePosition).
    virtual juce::String probeName (int channel) const = 0;
    virtual unsigned probePosition() const = 0;
    virtual void readProbe (int ring, float* dest, int n, unsigned endPos) const = 0;

    // The service model: the trimmer circuit's parts and the unit's factory trimmer settings for the
    // serial number, and the panel's artwork.
    virtual const TrimParts& trimParts() const = 0;
    virtual const UnitTrims& factoryTrims() const = 0;
    virtual const tolvo::Artwork& artwork() const = 0;
};
} // namespace tr808
