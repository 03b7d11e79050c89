#include "shell/files/FolderWalk.h"

#include <filesystem>
#include <set>
#include <system_error>

namespace tolvo
{
namespace fs = std::filesystem;

namespace
{
struct Walker
{
    const FolderWalk& limits;
    const std::function<bool(const juce::File&)>& visit;
    std::set<fs::path> entered;
    int entries = 0;

    // False when the walk must stop.
    bool enter(const fs::path& dir, int depth)
    {
        std::error_code ec;
        auto real = fs::canonical(dir, ec);
        if (ec || !entered.insert(real).second)
            return true;

        fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
        if (ec)
            return true;
        for (; it != fs::directory_iterator(); it.increment(ec))
        {
            if (ec)
                return true;
            if (++entries > limits.maxEntries)
                return false;
            const auto& entry = *it;
            std::error_code sec;
            const auto st = fs::status(entry.path(), sec);
            if (sec)
                continue;
            if (fs::is_directory(st))
            {
                if (depth + 1 < limits.maxDepth && !enter(entry.path(), depth + 1))
                    return false;
            }
            else if (fs::is_regular_file(st))
            {
                if (!visit(juce::File(juce::String::fromUTF8(entry.path().c_str()))))
                    return false;
            }
        }
        return true;
    }
};
}

bool FolderWalk::run(const juce::File& root, const std::function<bool(const juce::File&)>& visit) const
{
    if (root.getFullPathName().isEmpty() || !root.isDirectory())
        return true;
    Walker w{*this, visit, {}, 0};
    return w.enter(fs::path(root.getFullPathName().toStdString()), 0);
}

bool FolderWalk::isRegularFile(const juce::File& file)
{
    std::error_code ec;
    return fs::is_regular_file(fs::path(file.getFullPathName().toStdString()), ec);
}
}
