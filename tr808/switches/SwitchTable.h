#pragma once

// Every TR808_ environment switch in one table: its name, when it is read, what kind it is, how its text is
// read and what it changes. The values go through the one reader (SwitchReader.h). Constants only.
//
// Threading: none of them is read on the audio thread. The solver's are read at start-up (static
// initialisation), the board's when a board is built (its prepare, or the first build for those kept for
// the process), the netlist folder when a netlist text is first asked for, the worker count when an engine
// starts its pool, the machine's when a machine is made.

#include <array>
#include <climits>
#include <cstddef>

namespace tr808::switches
{

/** What a switch is. A modelling value changes the circuit or machine that is modelled (the Newton
    tolerance is one); a speed-up setting changes how fast it is computed, within the accuracy the guard
    holds it to (or turns a speed-up off); a diagnostic prints or holds still, for looking at a fault. */
enum class Kind
{
    model,
    speedUp,
    diagnostic
};

/** When a switch is read; changes to the environment after that are not seen. */
enum class Read
{
    atStartUp,    // during static initialisation
    atFirstBoard, // when the first voice board is built, then kept for the process
    atFirstText,  // when the first netlist text is asked for (a board's build or the parts list), then kept
    atEachBoard,  // at every voice board build (prepare)
    atEachPool,   // when an engine starts its worker pool without a given count
    atEachMachine // when a machine is made
};

/** When each Read is, in words (the README's list gives them). */
inline constexpr std::array<const char*, 6> kReadWhen {
    "at start-up", "at the first board", "at the first netlist read", "at every board build",
    "when an engine starts its workers", "when a machine is made",
};

/** What each Kind is called in the README's list. */
inline constexpr std::array<const char*, 3> kKindNames { "Modelling values", "Speed-up settings", "Diagnostics" };

/** How a switch's text is read. One rule per form, in SwitchReader.cpp. */
enum class Form
{
    presence, // on when set, to anything (an empty text too)
    whole,    // leading white space, a sign and decimal digits (none: 0), clamped to [low, high]
    wholes,   // up to four whole numbers split by commas, as many as read, each clamped to [low, high]
    positive, // a leading decimal number; kept only when positive and finite
    number,   // a leading decimal number, whatever it is (none: 0)
    text      // the text as it stands
};

/** The switches, in table order. */
enum class Id
{
    tol,
    poleBackwardEuler,
    edgeBackwardEuler,
    noJump,
    factor,
    group,
    netlists,
    status,
    linTolerance,
    linWindow,
    noLinear,
    plainPorts,
    chordRatio,
    noCell,
    reference,
    interleaved,
    workers,
    full,
    noPartSleep,
    debug,
    failDebug,
    linDebug,
    checkJacobian,
    trace,
    nyquist,
    sleepDebug,
    noNoise,
    ramTrace,
    ramHistory,
};

struct Switch
{
    Id id;
    const char* name;
    Kind kind;
    Read read;
    Form form;
    long low;  // whole and wholes: the bounds a number is clamped to
    long high;
    const char* changes; // one line for people: the README lists the same
};

inline constexpr auto kTable = std::to_array<Switch> ({
    // Modelling values.
    { Id::tol, "TR808_TOL", Kind::model, Read::atStartUp, Form::positive, 0, 0,
      "the Newton tolerance in volts of every circuit made (1e-5); the board scales it per circuit" },
    { Id::poleBackwardEuler, "TR808_POLE_BE", Kind::model, Read::atEachBoard, Form::presence, 0, 0,
      "the op-amps' fast poles take backward Euler where the board gives them the trapezoidal rule" },
    { Id::edgeBackwardEuler, "TR808_EDGEBE", Kind::model, Read::atFirstBoard, Form::whole, 0, 1 << 20,
      "the step groups after a trigger edge that take backward Euler (8)" },
    { Id::noJump, "TR808_NOJUMP", Kind::model, Read::atStartUp, Form::presence, 0, 0,
      "an input edge is stepped as any sample, not as a jump in sixteen steps" },
    { Id::factor, "TR808_FACTOR", Kind::model, Read::atEachBoard, Form::whole, 0, 1 << 20,
      "the oversampling factor, taken down to a power of two of at most 8 (2 below 80 kHz, else 1)" },
    { Id::group, "TR808_GROUP", Kind::model, Read::atEachBoard, Form::whole, 0, 2,
      "2: the metal voices and the mix step at twice the internal rate, 0 or 1: at that rate (2 below 150 kHz)" },
    { Id::netlists, "TR808_NETLISTS", Kind::model, Read::atFirstText, Form::text, 0, 0,
      "a folder whose NAME.cir files replace the built-in netlists" },
    { Id::status, "TR808_STATUS", Kind::model, Read::atEachMachine, Form::wholes, INT_MIN, INT_MAX,
      "the CPU's input bit for each status line, as \"run,tap,spare,clock\"; fewer set the first (0,1,2,3)" },
    // Speed-up settings.
    { Id::linTolerance, "TR808_LINTOL", Kind::speedUp, Read::atStartUp, Form::positive, 0, 0,
      "the tolerance in volts linear mode holds its circuits to (1e-5)" },
    { Id::linWindow, "TR808_LINWINDOW", Kind::speedUp, Read::atStartUp, Form::number, 0, 0,
      "the width in volts of linear mode's windows around a tangent point (0.002)" },
    { Id::noLinear, "TR808_NOLINEAR", Kind::speedUp, Read::atStartUp, Form::presence, 0, 0, "no linear mode" },
    { Id::plainPorts, "TR808_PLAIN", Kind::speedUp, Read::atStartUp, Form::whole, INT_MIN, INT_MAX,
      "circuits with at most this many ports take a fresh Jacobian at every Newton step (6)" },
    { Id::chordRatio, "TR808_CHORD", Kind::speedUp, Read::atStartUp, Form::positive, 0, 0,
      "Newton takes a fresh Jacobian when a chord step leaves more than this share of the last error (0.1)" },
    { Id::noCell, "TR808_NOCELL", Kind::speedUp, Read::atStartUp, Form::presence, 0, 0,
      "switching cells take the plain Newton iteration" },
    { Id::reference, "TR808_REFERENCE", Kind::speedUp, Read::atStartUp, Form::presence, 0, 0,
      "the reference solve that no speed-up setting moves: plain Newton at every sample, every circuit at the "
      "board's tolerance rather than its own share of it, no linear mode, no cell" },
    { Id::interleaved, "TR808_INTERLEAVED", Kind::speedUp, Read::atEachBoard, Form::presence, 0, 0,
      "the voices render on the audio thread alone, no worker jobs" },
    { Id::workers, "TR808_WORKERS", Kind::speedUp, Read::atEachPool, Form::whole, 0, 16,
      "worker threads beside the audio thread (the hardware threads up to 6, less 2)" },
    { Id::full, "TR808_FULL", Kind::speedUp, Read::atEachBoard, Form::presence, 0, 0,
      "each netlist is one circuit, not split into partitions" },
    { Id::noPartSleep, "TR808_NOPARTSLEEP", Kind::speedUp, Read::atFirstBoard, Form::presence, 0, 0,
      "no partition sleeps on its own, only with its whole voice" },
    // Diagnostics, on standard error unless said.
    { Id::debug, "TR808_DEBUG", Kind::diagnostic, Read::atStartUp, Form::presence, 0, 0,
      "an operating point that was not found" },
    { Id::failDebug, "TR808_FAILDEBUG", Kind::diagnostic, Read::atStartUp, Form::presence, 0, 0,
      "a step that failed" },
    { Id::linDebug, "TR808_LINDEBUG", Kind::diagnostic, Read::atStartUp, Form::presence, 0, 0,
      "linear mode's decisions" },
    { Id::checkJacobian, "TR808_CHECKJAC", Kind::diagnostic, Read::atStartUp, Form::presence, 0, 0,
      "the devices' Jacobian against differences, at every Newton run" },
    { Id::trace, "TR808_TRACE", Kind::diagnostic, Read::atStartUp, Form::whole, INT_MIN, INT_MAX,
      "the Newton iterations of circuits with this many ports (0: all)" },
    { Id::nyquist, "TR808_NYQ", Kind::diagnostic, Read::atStartUp, Form::presence, 0, 0,
      "counts the steps at which a port reverses its direction (a ringing at the rate)" },
    { Id::sleepDebug, "TR808_SLEEPDEBUG", Kind::diagnostic, Read::atFirstBoard, Form::presence, 0, 0,
      "the board's sleep and wake decisions" },
    { Id::noNoise, "TR808_NONOISE", Kind::diagnostic, Read::atEachBoard, Form::presence, 0, 0,
      "the white noise source is silent" },
    { Id::ramTrace, "TR808_RAMTRACE", Kind::diagnostic, Read::atEachMachine, Form::presence, 0, 0,
      "every write of the CPU to its RAM, with its program counter" },
    { Id::ramHistory, "TR808_RAMHIST", Kind::diagnostic, Read::atEachMachine, Form::whole, -1, 16,
      "the CPU's recent program before each write of a non-zero nibble to this RAM bank (-1: none)" },
});

/** The row of a switch. */
constexpr const Switch& row (Id id)
{
    return kTable[static_cast<std::size_t> (id)];
}

// Row i is switch Id (i): the table may be indexed by Id.
static_assert (
    []
    {
        for (std::size_t i = 0; i < kTable.size(); ++i)
            if (kTable[i].id != Id (i))
                return false;
        return true;
    }(),
    "the switch table must run in Id order");

} // namespace tr808::switches
