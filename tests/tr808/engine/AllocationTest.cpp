// The audio road allocates and frees nothing, on the audio thread or the pool's workers, through
// every event the panel and the host can bring: a new board taken over (serial, PORTION, power-on
// from cold), a probe change on the live board, a state saved or loaded, a note storm, knob moves and
// blocks of any size.

#include "EngineRig.h"

#include "AllocationCounter.h"

#include "tr808/machine/Trimmers.h"

namespace
{
using tr808::test::EngineRig;
namespace allocation = tr808::test::allocation;

// A pool whose workers are counted.
tr808::engine::Engine::PoolMaker countedPool()
{
    return [] (int n) { return std::make_unique<tr808::Parallel> (n, [] (int) { allocation::marked = true; }); };
}

struct Step
{
    const char* what;
    std::function<void (EngineRig&)> before; // on the message thread, not counted
    int block;
    int notesPerBlock;
};

TEST (EngineAllocation, NoAllocationOrFreeOnTheAudioRoad)
{
    const auto rom = tr808::test::sixteenthsProgram (true);
    EngineRig r (&rom, 48000.0, 3, countedPool());
    auto& e = *r.e;
    e.pushKey (17, true);
    e.pushKey (17, false);
    r.run (48000 * 2, 512); // past the start and into the pattern

    const auto recipeFor = [] (int serial, bool portion)
    {
        auto recipe = tr808::test::defaultRecipe();
        for (const auto& [name, value] : tr808::revisionParts (serial))
            recipe.calibration.partValues[name] = value;
        recipe.calibration.sdPortionChanged = recipe.calibration.cpPortionChanged = portion;
        return recipe;
    };
    const Step steps[] = {
        { "playing", [] (EngineRig&) {}, 512, 0 },
        { "serial", [&] (EngineRig& g) { g.e->rebuild (recipeFor (80000, true)); }, 512, 0 },
        { "portion", [&] (EngineRig& g) { g.e->rebuild (recipeFor (80000, false)); }, 512, 0 },
        { "probe on", [] (EngineRig& g) { g.e->setProbe (0, "bd.q1"); }, 512, 0 },
        { "probe moved", [] (EngineRig& g) { g.e->setProbe (0, "cp.o19"); }, 512, 0 },
        { "two probes", [] (EngineRig& g) { g.e->setProbe (1, "wn"); }, 512, 0 },
        { "test point", [] (EngineRig& g) { g.e->setProbe (1, "tp2"); }, 512, 0 },
        { "probe off",
          [] (EngineRig& g)
          {
              g.e->setProbe (0, "");
              g.e->setProbe (1, "");
          },
          512, 0 },
        { "power off", [] (EngineRig& g) { g.e->setPower (false); }, 512, 0 },
        { "power on", [] (EngineRig& g) { g.e->setPower (true); }, 512, 0 },
        { "state saved",
          [] (EngineRig& g)
          {
              std::vector<unsigned char> bytes;
              g.e->saveMachineState (bytes);
          },
          512, 0 },
        { "state loaded",
          [] (EngineRig& g)
          {
              std::vector<unsigned char> bytes;
              g.e->saveMachineState (bytes);
              bytes[100] = 5;
              g.e->loadMachineState (bytes);
          },
          512, 0 },
        { "knobs",
          [] (EngineRig& g)
          {
              g.settings.controls.bdDecay = 0.9;
              g.settings.controls.cpMaracas = true;
          },
          512, 0 },
        { "trimmers", [] (EngineRig& g) { g.settings.trims[2] *= 1.1; }, 512, 0 },
        { "cables", [] (EngineRig& g) { g.e->setPlugged (tr808::Voice::Sd, true); }, 512, 0 },
        { "note storm", [] (EngineRig&) {}, 512, 500 },
        { "4096", [] (EngineRig&) {}, 4096, 40 },
        { "one sample", [] (EngineRig&) {}, 1, 1 },
    };
    std::vector<tr808::engine::NoteEvent> notes;
    notes.reserve (1000);
    for (const auto& step : steps)
    {
        step.before (r);
        e.waitForBoards();
        notes.clear();
        for (int i = 0; i < step.notesPerBlock; ++i)
            notes.push_back ({ i * step.block / std::max (step.notesPerBlock, 1), 35 + i % 41, 60 + i % 67 });
        r.buffers (step.block);
        // The block that takes the change over, and a few after it.
        for (int b = 0; b < 4; ++b)
        {
            const auto counts = allocation::duringMarked (
                [&] {
                    e.process (r.settings, notes.data(), int (notes.size()), r.main.data(), r.outs.data(), step.block);
                });
            EXPECT_EQ (counts.allocations, 0) << step.what << ", block " << b;
            EXPECT_EQ (counts.frees, 0) << step.what << ", block " << b;
        }
    }
    EXPECT_GT (e.machine.strobes(), 0);
}
} // namespace
