#pragma once

#include <juce_events/juce_events.h>

#include <vector>

namespace tolvo::updates
{
// Settings keys of the update check.
inline constexpr const char* kCheck = "updateCheck";         // bool, default true
inline constexpr const char* kCheckedAt = "updateCheckedAt"; // ms since 1970 of the last check's start
inline constexpr const char* kLatestJson = "latestJson";     // the last feed fetched
extern const juce::String kShown;   // "updatePoppedUp." + plug-in name: version, a blank, ms since 1970
extern const juce::String kSkipped; // "updateSkipped." + plug-in name: the version the user skipped

// Feeds above these bounds are refused as unparsable.
inline constexpr int kMaxFeedBytes = 65536;
inline constexpr int kMaxFeedDepth = 64;

// What newer() takes from a feed: longer versions are not taken, notes past these are dropped.
inline constexpr int kMaxVersionLength = 32;
inline constexpr int kMaxNotes = 12;        // per version
inline constexpr int kMaxNoteLength = 300;  // characters of one note

// Redirects the checker follows, each only to an address on the maker's own https site.
inline constexpr int kMaxRedirects = 5;

// The release notes of one version.
struct Change
{
    juce::String version;
    juce::StringArray notes;
};

// A newer release than this build; an empty version means none.
struct Release
{
    juce::String version;
    juce::String url;
    std::vector<Change> changes; // newest first
};

// True when version a is later than b, compared number by number between the dots.
bool isNewer (const juce::String& a, const juce::String& b);

// The feed text parsed as JSON, or a void var when it is larger than kMaxFeedBytes, nests deeper
// than kMaxFeedDepth or does not parse.
juce::var parseFeed (const juce::String& text);

// The newer release of this plug-in in the stored feed; empty when the check is switched off,
// nothing is stored or no newer version is listed.
Release newer();

// Whether the what's-new notice may pop up for the release.
bool popUpDue (const Release& release);

// Fetches the feed once per startThread(); when it is a JSON object or array it is stored under
// kLatestJson and a change message follows on the message thread. Shared through
// juce::SharedResourcePointer; destroying it cancels a fetch and stops the thread within 3 s.
class Checker final : public juce::Thread, public juce::ChangeBroadcaster
{
public:
    Checker();
    ~Checker() override;

    void run() override;

private:
    juce::CriticalSection lock;
    juce::WebInputStream* stream = nullptr; // the fetch in progress, guarded by lock

    JUCE_DECLARE_NON_COPYABLE (Checker)
};

// The address the checker fetches: the maker's site + "/latest.json", unless a test set another.
juce::String feedAddress();

// Whether a redirect's target may be followed: an https address on the maker's host, or a path
// ("/...") when the address it came from is one.
bool isMakerAddress (const juce::String& address);

// Tests only: points the checker at a loopback server ("http://127.0.0.1:" + port + path); an
// empty text goes back to the maker's site. Any other address is refused and false returned.
bool setFeedAddressForTests (const juce::String& address);
} // namespace tolvo::updates
