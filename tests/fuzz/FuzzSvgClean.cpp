// SVG text from the ROM folder through the reader's own checks and clean-up alone (no drawing, so
// many more inputs a second than fuzz_svg): every image left must embed our own PNG data.

#include "FuzzSupport.h"

#include "shell/files/SafeSvg.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tolvo::fuzz::scratchFolder();
    auto root = tolvo::SafeSvg::parse(data, size);
    if (root == nullptr)
        return 0;
    std::vector<const juce::XmlElement*> stack{root.get()};
    while (!stack.empty())
    {
        const auto* e = stack.back();
        stack.pop_back();
        if (e->getTagNameWithoutNamespace().equalsIgnoreCase("image"))
        {
            bool linked = false;
            for (int i = 0; i < e->getNumAttributes(); ++i)
            {
                const auto name = e->getAttributeName(i);
                if (name == "href" || name.endsWith(":href"))
                {
                    if (!e->getAttributeValue(i).startsWith("data:image/png;base64,"))
                        std::abort();
                    linked = true;
                }
            }
            if (!linked)
                std::abort();
        }
        for (auto* child : e->getChildIterator())
            stack.push_back(child);
    }
    return 0;
}
