/*
 * Fetches a release feed on a background thread, stores its text in the settings and later derives
 * from it whether a newer version exists. Checker::run downloads, checks and stores the text, then
 * sends a change message; newer() parses the stored text again, and popUpDue decides about the
 * notice from the result. The two sides share only the settings, so newer() also works from an
 * earlier fetch without a connection. Size, nesting depth, version length and note count are
 * bounded, and a feed that breaks the first two counts as no feed.
 */
#include "shell/Updates.h"

#include "shell/BuildInfo.h"
#include "shell/Machines.h"
#include "shell/Settings.h"
#include "shell/files/XmlCheck.h"

#include <algorithm>
#include <mutex>

namespace tolvo::updates
{
// The plug-in name in these two keys gives each plug-in its own record, while kCheck and
// kLatestJson carry no name.
const juce::String kShown = juce::String ("updatePoppedUp.") + kPluginName;
const juce::String kSkipped = juce::String ("updateSkipped.") + kPluginName;

namespace
{
constexpr int kConnectTimeoutMs = 5000;
constexpr int kReadChunk = 8192;
// 7 days x 24 hours x 3600 seconds x 1000.
constexpr juce::int64 kWeekMs = 604800000;

// The leading decimal digits of a version token, without leading zeros.
juce::String leadingNumber (const juce::String& token)
{
    // "007b" gives "7", while "0", "beta" and an empty token all give an empty text, which
    // therefore stands for zero.
    int end = 0;
    while (end < token.length() && juce::CharacterFunctions::isDigit (token[end]))
        ++end;
    int start = 0;
    while (start < end && token[start] == '0')
        ++start;
    return token.substring (start, end);
}

juce::StringArray versionTokens (const juce::String& version)
{
    juce::StringArray tokens;
    const auto text = version.trim();
    if (text.isEmpty())
        return tokens;
    // An empty piece between or after dots is kept as a token, so "1..2" has three tokens and the
    // later numbers keep their position.
    int from = 0;
    for (;;)
    {
        const int dot = text.indexOfChar (from, '.');
        if (dot < 0)
        {
            tokens.add (text.substring (from));
            return tokens;
        }
        tokens.add (text.substring (from, dot));
        from = dot + 1;
    }
}

// Compares digit strings of any length without overflow: -1, 0 or 1.
int compareNumbers (const juce::String& x, const juce::String& y)
{
    // Without leading zeros the longer number is the larger one, so "10" beats "9"; text order
    // decides only between equal lengths.
    if (x.length() != y.length())
        return x.length() < y.length() ? -1 : 1;
    const int c = x.compare (y);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Deepest nesting of arrays and objects in a JSON text, counting outside strings only.
int nestingDepth (const juce::String& text)
{
    // The text {"a":["]"]} has depth 2, because the bracket inside the string is not counted. The
    // escaped flag keeps a quote after a backslash from ending the string.
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
            deepest = std::max (deepest, ++depth);
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return deepest;
}

// Guards testAddress, which the checker's thread reads while another thread may set it.
std::mutex& addressLock()
{
    static std::mutex m;
    return m;
}

juce::String& testAddress()
{
    static juce::String address;
    return address;
}

// The host (and port) of an address: between "://" and the first "/", "?" or "#".
juce::String hostOf (const juce::String& address)
{
    // An address without "://" gives an empty host. The port stays part of the result, so the same
    // name with another port counts as a different host.
    const auto rest = address.fromFirstOccurrenceOf ("://", false, false);
    const int end = rest.indexOfAnyOf ("/?#");
    return end < 0 ? rest : rest.substring (0, end);
}

bool isRedirect (int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A note cut to kMaxNoteLength characters.
juce::String cappedNote (const juce::String& note)
{
    // 299 characters and the closing mark make exactly 300, so the cut note still fits the limit.
    return note.length() <= kMaxNoteLength ? note : note.substring (0, kMaxNoteLength - 1) + juce::String::fromUTF8 ("\xe2\x80\xa6");
}
} // namespace

bool isMakerAddress (const juce::String& address)
{
    // A bare path has no host and fails here; run() joins it to the current host before asking.
    // Blanks, line breaks, quotes, backslashes and the delete character are refused anywhere in
    // the address.
    const auto host = hostOf (address);
    return address.startsWithIgnoreCase ("https://") && host.isNotEmpty()
           && host.equalsIgnoreCase (hostOf (build::kSite)) && ! address.containsAnyOf (" \t\r\n\\\"`")
           && ! address.containsAnyOf (juce::String::charToString (0x7f));
}

bool isNewer (const juce::String& a, const juce::String& b)
{
    const auto ta = versionTokens (a);
    const auto tb = versionTokens (b);
    const int n = std::max (ta.size(), tb.size());
    // The shorter version is filled up with empty tokens, which count as zero: "1.2" and "1.2.0"
    // are equal, and "1.10" is newer than "1.9".
    for (int i = 0; i < n; ++i)
    {
        const int c = compareNumbers (leadingNumber (ta[i]), leadingNumber (tb[i]));
        if (c != 0)
            return c > 0;
    }
    return false;
}

juce::var parseFeed (const juce::String& text)
{
    // Both bounds are checked before parsing, since JUCE's JSON parser recurses once per nesting
    // level.
    if (text.getNumBytesAsUTF8() > static_cast<size_t> (kMaxFeedBytes) || nestingDepth (text) > kMaxFeedDepth)
        return {};
    juce::var result;
    if (juce::JSON::parse (text, result).failed())
        return {};
    return result;
}

Release newer()
{
    juce::String stored;
    {
        auto s = settings();
        if (! s->getBoolValue (kCheck, true))
            return {};
        stored = s->getValue (kLatestJson);
    }

    const auto feed = parseFeed (stored);
    // Looking up a missing key gives a void var, so a feed without this plug-in ends in an empty
    // version and an empty Release.
    const auto entry = feed["plugins"][kPluginName];
    const auto version = entry["version"].toString();
    auto url = entry["url"].toString();

    std::vector<Change> changes;
    if (const auto* list = entry["changes"].getArray())
    {
        for (const auto& item : *list)
        {
            Change change { item["version"].toString(), {} };
            if (const auto* notes = item["notes"].getArray())
                for (const auto& note : *notes)
                    if (auto line = note.toString(); line.isNotEmpty() && change.notes.size() < kMaxNotes)
                        change.notes.add (cappedNote (line));
            // Keeps the versions after this build up to and including the offered one: for build
            // 1.2 and release 1.4, entries 1.3 and 1.4 stay, 1.2 and 1.5 go.
            if (change.version.isNotEmpty() && change.version.length() <= kMaxVersionLength
                && ! isNewer (change.version, version)
                && isNewer (change.version, build::kVersion))
                changes.push_back (std::move (change));
        }
    }
    // Entries with equal versions keep the order they have in the feed.
    std::stable_sort (changes.begin(), changes.end(),
                      [] (const Change& x, const Change& y) { return isNewer (x.version, y.version); });

    if (version.length() > kMaxVersionLength || ! isNewer (version, build::kVersion))
        return {};
    // A missing link or one that is not https is replaced by the maker's site.
    if (! url.startsWithIgnoreCase ("https://"))
        url = build::kSite;
    return { version, url, std::move (changes) };
}

bool popUpDue (const Release& release)
{
    juce::String skipped, shown;
    {
        auto s = settings();
        skipped = s->getValue (kSkipped);
        shown = s->getValue (kShown);
    }
    if (release.version.isEmpty() || release.version == skipped)
        return false;

    // The stored text is the version, a blank and a time in milliseconds. Without a blank the time
    // counts as 0, so the notice is due again.
    const int blank = shown.indexOfChar (' ');
    const auto shownVersion = blank < 0 ? shown : shown.substring (0, blank);
    const juce::int64 shownAt = blank < 0 ? 0 : shown.substring (blank + 1).getLargeIntValue();
    if (shownVersion != release.version)
        return true;
    const auto now = juce::Time::currentTimeMillis();
    // The same version is shown again after a full week. A stored time in the future means the
    // clock was set back, and the notice is due at once instead of waiting for that time.
    return now - shownAt >= kWeekMs || now < shownAt;
}

juce::String feedAddress()
{
    {
        // The text is copied out while the lock is held, so a later change cannot touch the
        // caller's string.
        const std::scoped_lock l (addressLock());
        if (testAddress().isNotEmpty())
            return testAddress();
    }
    return juce::String (build::kSite) + "/latest.json";
}

bool setFeedAddressForTests (const juce::String& address)
{
    const auto rest = address.fromFirstOccurrenceOf ("http://127.0.0.1:", false, false);
    // The text after the colon must begin with a digit and may hold only the listed characters. An
    // "@" is not among them, so the loopback number cannot turn into a user name before another
    // host.
    const bool loopback = address.startsWith ("http://127.0.0.1:") && rest.isNotEmpty()
                          && juce::CharacterFunctions::isDigit (rest[0])
                          && rest.containsOnly ("0123456789/abcdefghijklmnopqrstuvwxyz._-:");
    if (! address.isEmpty() && ! loopback)
        return false;
    const std::scoped_lock l (addressLock());
    testAddress() = address;
    return true;
}

Checker::Checker() : juce::Thread ("Tolvo update check") {}

Checker::~Checker()
{
    // The flag is set before the lock is taken, and run() tests it under the same lock before
    // publishing its stream. Either the stream is seen here and cancelled, or run() sees the flag
    // and leaves.
    signalThreadShouldExit();
    {
        const juce::ScopedLock l (lock);
        if (stream != nullptr)
            stream->cancel();
    }
    stopThread (3000);
}

void Checker::run()
{
    // Redirects are followed here, one at a time, and only to the maker's own https site.
    juce::MemoryBlock body;
    auto address = feedAddress();
    // Five redirects allow six requests. If the sixth also redirects, the loop ends with an empty
    // body and nothing is stored.
    for (int hop = 0; hop <= kMaxRedirects; ++hop)
    {
        juce::WebInputStream web (juce::URL (address), false);
        web.withExtraHeaders ("User-Agent: Tolvo").withConnectionTimeout (kConnectTimeoutMs).withNumRedirectsToFollow (0);
        {
            const juce::ScopedLock l (lock);
            if (threadShouldExit())
                return;
            stream = &web;
        }
        const bool connected = web.connect (nullptr);
        // A failed connection counts as status 0, which is neither a redirect nor 200, so it
        // leaves the loop with an empty body.
        const int status = connected ? web.getStatusCode() : 0;
        if (isRedirect (status))
        {
            auto target = web.getResponseHeaders()["Location"].trim();
            // A path is completed with the current host only when that host is the maker's. A
            // target starting with "//" names a host of its own and is not joined.
            if (target.startsWithChar ('/') && ! target.startsWith ("//") && isMakerAddress (address))
                target = "https://" + hostOf (address) + target;
            {
                // web dies at the end of this pass, so the shared pointer is cleared under the
                // lock first; otherwise the destructor could cancel a stream that is gone.
                const juce::ScopedLock l (lock);
                stream = nullptr;
            }
            if (! isMakerAddress (target))
                return;
            address = target;
            continue;
        }
        // One byte past the bound tells an oversized feed from one that fits exactly.
        if (status == 200)
        {
            char chunk[kReadChunk];
            while (body.getSize() <= static_cast<size_t> (kMaxFeedBytes) && ! threadShouldExit())
            {
                // With 65536 bytes already read, want is 1; if that byte arrives, the size is
                // 65537 and the feed is refused below.
                const int want =
                    (int) std::min<size_t> (kReadChunk, static_cast<size_t> (kMaxFeedBytes) + 1 - body.getSize());
                const int got = web.read (chunk, want);
                if (got <= 0)
                    break;
                body.append (chunk, static_cast<size_t> (got));
            }
        }
        const juce::ScopedLock l (lock);
        stream = nullptr;
        break;
    }
    // A stop during the read may leave part of a feed in body, so the exit flag is tested again
    // before anything is stored.
    if (threadShouldExit() || body.getSize() == 0 || body.getSize() > static_cast<size_t> (kMaxFeedBytes))
        return;

    const auto* bytes = static_cast<const char*> (body.getData());
    // Strict UTF-8 only: the text goes into the settings file, whose reader refuses anything else.
    if (! XmlCheck::isUtf8 (bytes, body.getSize()))
        return;
    const auto text = juce::String::fromUTF8 (bytes, (int) body.getSize());
    const auto json = parseFeed (text);
    if (! json.isObject() && ! json.isArray())
        return;

    {
        auto s = settings();
        // The text is stored as received, and the settings are saved before the message goes out,
        // so a listener that calls newer() finds the new feed.
        s->setValue (kLatestJson, text);
        s->removeValue ("latestVersion");
        s->removeValue ("latestUrl");
        s->saveIfNeeded();
    }
    sendChangeMessage();
}
} // namespace tolvo::updates
