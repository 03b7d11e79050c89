/*
 * Walks folders with one shared engine, Walker, which checks its bounds at each directory entry
 * before looking at it. run() recurses through enter() and hands files to the visitor, while
 * list() uses the same entry loop for one folder. A false result travels up through every level
 * and ends the walk at once. Beside a walk's own limits there is a per-thread end time, set by
 * SharedBound and read by pastBound().
 */
#include "shell/files/FolderWalk.h"

#include "shell/files/XmlCheck.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

namespace tolvo
{
namespace fs = std::filesystem;

namespace
{
using Clock = std::chrono::steady_clock;

// The end of the calling thread's shared bound, in juce::Time::getMillisecondCounterHiRes() time;
// 0 for none.
thread_local double sharedEnd = 0;

// The state of one walk, made afresh for each call; limits and visit are references, so it must
// not outlive that call.
struct Walker
{
    const FolderWalk& limits;
    const std::function<bool(const juce::File&)>& visit;
    Clock::time_point deadline;
    std::set<fs::path> entered;
    int entries = 0;
    bool bounded = false;

    bool overBounds()
    {
        // Entries are counted before any filter, so unusable names and devices use up the
        // allowance too. The flag stays set because the walk stops at the first true.
        bounded = ++entries > limits.maxEntries || Clock::now() > deadline || FolderWalk::pastBound();
        return bounded;
    }

    // Calls each(path, isFolder) for every entry of dir with a usable name that is a folder or a
    // regular file, until it returns false or a bound is reached; false when the walk must stop.
    template <typename Each>
    bool eachEntry(const fs::path& dir, Each&& each)
    {
        std::error_code ec;
        fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
        // A folder that cannot be opened is skipped, and the walk goes on with its siblings.
        if (ec)
            return true;
        for (; it != fs::directory_iterator(); it.increment(ec))
        {
            if (ec)
                return true;
            if (overBounds())
                return false;
            const auto& path = it->path();
            const auto name = path.filename();
            if (!FolderWalk::isUsableName(name.c_str(), name.native().size()))
                continue;
            std::error_code sec;
            // status() follows links, so a link counts as what it points to and a dangling one is
            // dropped.
            const auto st = fs::status(path, sec);
            if (sec || !(fs::is_directory(st) || fs::is_regular_file(st)))
                continue;
            if (!each(path, fs::is_directory(st)))
                return false;
        }
        return true;
    }

    // False when the walk must stop.
    bool enter(const fs::path& dir, int depth)
    {
        std::error_code ec;
        auto real = fs::canonical(dir, ec);
        // The resolved path is what is remembered, so a link back to a parent is found in the set
        // and skipped. The walk goes on with dir as named, which keeps visited paths below the
        // root.
        if (ec || !entered.insert(real).second)
            return true;
        return eachEntry(dir, [&](const fs::path& path, bool folder) {
            // The root is depth 0, so a maxDepth of 1 visits only the files directly in it.
            // Folders at the limit are passed over without counting as a cut.
            if (folder)
                return depth + 1 >= limits.maxDepth || enter(path, depth + 1);
            return visit(fileOf(path));
        });
    }

    static juce::File fileOf(const fs::path& path)
    {
        return juce::File(juce::String::fromUTF8(path.c_str(), (int) path.native().size()));
    }
};
}

bool FolderWalk::run(const juce::File& root, const std::function<bool(const juce::File&)>& visit,
                     bool* cutShort) const
{
    if (cutShort != nullptr)
        *cutShort = false;
    if (root.getFullPathName().isEmpty() || !root.isDirectory())
        return true;
    Walker w{*this, visit, Clock::now() + std::chrono::milliseconds(maxMillis), {}, 0, false};
    const bool whole = w.enter(fs::path(root.getFullPathName().toStdString()), 0);
    if (cutShort != nullptr)
        *cutShort = w.bounded;
    return whole;
}

bool FolderWalk::list(const juce::File& folder, std::vector<Entry>& entries) const
{
    entries.clear();
    if (folder.getFullPathName().isEmpty() || !folder.isDirectory())
        return true;
    // Walker needs a visitor to refer to, but eachEntry() calls only the function it is given, so
    // this empty one is not used.
    const std::function<bool(const juce::File&)> none;
    Walker w{*this, none, Clock::now() + std::chrono::milliseconds(maxMillis), {}, 0, false};
    w.eachEntry(fs::path(folder.getFullPathName().toStdString()), [&](const fs::path& path, bool isFolder) {
        entries.push_back({Walker::fileOf(path), isFolder});
        return true;
    });
    // After a cut, entries still holds what was listed so far.
    return !w.bounded;
}

bool FolderWalk::isRegularFile(const juce::File& file)
{
    std::error_code ec;
    return fs::is_regular_file(fs::path(file.getFullPathName().toStdString()), ec);
}

FolderWalk::SharedBound::SharedBound(int millis) : previous(sharedEnd)
{
    const double end = juce::Time::getMillisecondCounterHiRes() + millis;
    // With 300 ms left outside, an inner bound of 1000 ms still ends after 300; the destructor
    // then puts the outer end back.
    sharedEnd = previous > 0 ? std::min(previous, end) : end;
}

FolderWalk::SharedBound::~SharedBound()
{
    sharedEnd = previous;
}

bool FolderWalk::pastBound()
{
    return (sharedEnd > 0 && juce::Time::getMillisecondCounterHiRes() > sharedEnd)
           || juce::Thread::currentThreadShouldExit();
}

bool FolderWalk::isUsableName(const char* name, size_t size)
{
    return size > 0 && XmlCheck::isUtf8(name, size);
}
}
