// The XML checks' counts against the framework's reader: whatever the strict check accepts, the
// reader reads, and what the reader makes of text either check accepts stays within its bounds (elements, attributes of one element
// and of all, nesting). Small bounds make every edge reachable.

#include "FuzzSupport.h"

#include "shell/StateCheck.h"
#include "shell/files/XmlCheck.h"

#include <cstdlib>

namespace
{
struct Counts
{
    juce::int64 elements = 0, attributes = 0;
    int mostAttributes = 0, depth = 0;
};

void count(const juce::XmlElement& e, int depth, Counts& c)
{
    if (e.isTextElement())
        return;
    ++c.elements;
    const int n = e.getNumAttributes();
    c.attributes += n;
    c.mostAttributes = std::max(c.mostAttributes, n);
    c.depth = std::max(c.depth, depth);
    for (auto* child : e.getChildIterator())
        count(*child, depth + 1, c);
}

// What the reader reads of the text; `mustRead`: the check promised a well-formed document.
Counts read(const void* data, size_t size, bool mustRead)
{
    const auto bom = tolvo::XmlCheck::byteOrderMarkSize(data, size);
    const auto xml = juce::parseXML(juce::String::fromUTF8(static_cast<const char*>(data) + bom, (int) (size - bom)));
    if (xml == nullptr && mustRead)
        std::abort(); // accepted, yet the reader refuses it
    Counts c;
    if (xml != nullptr)
        count(*xml, 1, c);
    return c;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tolvo::fuzz::scratchFolder();
    const tolvo::XmlCheck check{1 << 16, 8, 64, false, 4, 32, 4096};
    if (check.accepts(data, size))
    {
        const auto c = read(data, size, true);
        if (c.elements > check.maxElements || c.mostAttributes > check.maxAttributes
            || c.attributes > check.maxAllAttributes || c.depth > check.maxDepth)
            std::abort();
    }
    // The state check bounds the text; the state's reader then refuses what does not parse.
    if (tolvo::state::isSafeXml(std::string_view(reinterpret_cast<const char*>(data), size)))
    {
        const auto c = read(data, size, false);
        if (c.mostAttributes > tolvo::state::kMaxProperties || c.elements + c.attributes > tolvo::state::kMaxItems
            || c.depth > tolvo::state::kMaxDepth + 1)
            std::abort();
    }
    return 0;
}
