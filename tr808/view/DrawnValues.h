#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <utility>
#include <vector>

namespace tr808
{

// (board id, designator) to the value text drawn for it; an empty text means the part is not fitted.
using DrawnValues = std::map<std::pair<juce::String, juce::String>, juce::String>;

// The printed values as built for a serial number, older revisions' values included.
DrawnValues drawnValues(int serial);

// A value text ("100k", "0.047u", "1M", "10k(B)") in ohms or farads; -1 when it holds no value.
double valueOf(const juce::String& text);

// The first serial number of each revision row, starting with 1.
std::vector<int> boardSerials();

} // namespace tr808
