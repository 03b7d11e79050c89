/*
 * Runs the update checker's real thread against an HTTP server on the loopback address and looks
 * at what ends up in the settings. A test stores a known value, points the checker at a server
 * with a chosen answer, calls check() and compares both the stored text and whether a change
 * message came. The server's count of connections shows how many fetches were tried.
 */
#include "shell/Settings.h"
#include "shell/Updates.h"

#include "LoopbackServer.h"
#include "MessagePump.h"
#include "ShellTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using tolvo::test::LoopbackServer;
namespace updates = tolvo::updates;

// A test home with the checker pointed at a loopback server; the address goes back afterwards.
class CheckerTest : public testing::Test
{
protected:
    // Returns void because the ASSERT macros leave the function with a plain return. A failed one
    // ends this call, not the test that made it.
    void point (const LoopbackServer& server)
    {
        ASSERT_TRUE (server.listening());
        ASSERT_TRUE (updates::setFeedAddressForTests (server.address()));
    }
    void TearDown() override { updates::setFeedAddressForTests ({}); }

    // The fallback tells a key that was never written from one that holds an empty text.
    static juce::String stored() { return tolvo::settings()->getValue (updates::kLatestJson, "<none>"); }

    // Runs one check to its end and reports whether a change message arrived.
    static bool check()
    {
        struct Listener : juce::ChangeListener
        {
            // A plain int is enough: the callback runs on this thread, while the messages are
            // pumped.
            int calls = 0;
            void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
        } listener;
        updates::Checker checker;
        checker.addChangeListener (&listener);
        checker.startThread();
        EXPECT_TRUE (checker.waitForThreadToExit (30000));
        // Change messages are delivered by the message loop, not by the checker's thread, so
        // without pumping here the listener would never be called.
        tolvo::test::pumpFor (100);
        checker.removeChangeListener (&listener);
        return listener.calls > 0;
    }

    tolvo::test::TempHome home;
};

// For example, nested (2) gives [[]].
juce::String nested (int depth)
{
    return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
}

// A JSON object of exactly n bytes.
juce::String objectOfSize (int n)
{
    // The frame takes 8 + 2 characters, so 65536 bytes need 65526 of padding. The text is plain
    // ASCII, which makes characters and bytes the same count.
    const juce::String open = "{\"pad\":\"", close = "\"}";
    return open + juce::String::repeatedString ("x", n - open.length() - close.length()) + close;
}

TEST_F (CheckerTest, StoresAFeedAndSendsAChangeMessage)
{
    const juce::String feed = R"({"plugins":{"mv-beatbox-1":{"version":"0.2.0"}}})";
    {
        auto s = tolvo::settings();
        // Two older keys that a successful store has to remove, as checked below.
        s->setValue ("latestVersion", "0.0.9");
        s->setValue ("latestUrl", "https://old.invalid");
    }
    LoopbackServer server (LoopbackServer::serve (200, feed));
    point (server);

    EXPECT_TRUE (check());
    EXPECT_EQ (stored(), feed);
    auto s = tolvo::settings();
    EXPECT_FALSE (s->containsKey ("latestVersion"));
    EXPECT_FALSE (s->containsKey ("latestUrl"));
    EXPECT_EQ (server.connections(), 1);
    EXPECT_TRUE (server.lastRequest().startsWith ("GET /latest.json "));
    EXPECT_TRUE (server.lastRequest().contains ("User-Agent: Tolvo\r\n"));
}

// The flag stored serves twice: it is the expected result of check() and it decides which text the
// settings must hold afterwards.
struct Answer
{
    const char* name;
    int status;
    juce::String body;
    bool stored;
};

TEST_F (CheckerTest, StoresOnlyBoundedJsonObjectsAndArraysFromA200)
{
    // Depth and size are each tried at the last accepted value and one past it. The 404 and 500
    // bodies are valid objects, so only the status can refuse them, and the quoted version is
    // valid JSON but neither object nor array.
    const Answer answers[] = {
        { "array 64 deep", 200, nested (64), true },
        { "array 65 deep", 200, nested (65), false },
        { "object of 64 KiB", 200, objectOfSize (65536), true },
        { "object one byte over", 200, objectOfSize (65537), false },
        { "not found", 404, R"({"plugins":{}})", false },
        { "server error", 500, R"({"plugins":{}})", false },
        { "not JSON", 200, "<html>hello</html>", false },
        { "a JSON string", 200, "\"0.2.0\"", false },
        { "empty body", 200, "", false },
    };
    for (const auto& a : answers)
    {
        SCOPED_TRACE (a.name);
        // Written again for each case, so a refusal shows as this text surviving and no case sees
        // what an earlier one stored.
        tolvo::settings()->setValue (updates::kLatestJson, "[\"before\"]");
        LoopbackServer server (LoopbackServer::serve (a.status, a.body));
        point (server);
        EXPECT_EQ (check(), a.stored);
        EXPECT_EQ (stored(), a.stored ? a.body : juce::String ("[\"before\"]"));
    }
}

// A redirect anywhere but the maker's https site is not followed: the feed behind it is not
// fetched and nothing is stored.
TEST_F (CheckerTest, FollowsNoRedirectOffTheMakersSite)
{
    const juce::String feed = R"({"plugins":{"mv-beatbox-1":{"version":"0.2.0"}}})";
    for (int status : { 301, 302, 307, 308 })
    {
        SCOPED_TRACE (status);
        tolvo::settings()->setValue (updates::kLatestJson, "[\"before\"]");
        std::unique_ptr<LoopbackServer> server;
        // The first path is answered with a redirect to another path of this same server, and any
        // other path with a good feed. A checker that followed would make a second connection and
        // store the feed. The handler refers to feed, which outlives the server.
        server = std::make_unique<LoopbackServer> ([&, status] (juce::StreamingSocket& s, const LoopbackServer& self) {
            if (self.lastRequest().startsWith ("GET /latest.json "))
            {
                const juce::String head = "HTTP/1.1 " + juce::String (status) + " Moved\r\nLocation: "
                                          + self.address ("/elsewhere.json")
                                          + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                s.write (head.toRawUTF8(), (int) head.getNumBytesAsUTF8());
            }
            else
                LoopbackServer::serve (200, feed) (s, self);
        });
        point (*server);
        EXPECT_FALSE (check());
        EXPECT_EQ (stored(), "[\"before\"]");
        EXPECT_EQ (server->connections(), 1);
    }
}

TEST_F (CheckerTest, GivesUpOnAStalledServer)
{
    // Seeds a value that must survive. The fetch has to give up within the 30 seconds that check()
    // waits.
    tolvo::settings()->setValue (updates::kLatestJson, "[1]");
    LoopbackServer server (LoopbackServer::stall());
    point (server);

    // The server takes the request and never answers; the stall limit ends the fetch.
    EXPECT_FALSE (check());
    EXPECT_EQ (stored(), "[1]");
    EXPECT_EQ (server.connections(), 1);
}

TEST_F (CheckerTest, StopsWithinThreeSecondsAtShutdown)
{
    LoopbackServer server (LoopbackServer::stall());
    point (server);

    auto checker = std::make_unique<updates::Checker>();
    checker->startThread();
    // Waits for the connection so that the checker is in the middle of a fetch when it is
    // destroyed; earlier, there would be nothing to interrupt.
    ASSERT_TRUE (tolvo::test::pumpUntil ([&] { return server.connections() == 1; }, 10000));
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The destructor has to stop the running thread, so the time measured is that of the shutdown.
    checker.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 3000.0);
    EXPECT_EQ (stored(), "<none>");
}

TEST (FeedAddress, TestsMayPointOnlyAtTheLoopbackAddress)
{
    EXPECT_TRUE (updates::feedAddress().startsWith ("https://"));
    EXPECT_TRUE (updates::feedAddress().endsWith ("/latest.json"));
    // In turn: another host, https on the loopback address, a host name that merely begins with
    // the loopback digits, a space in the path, and another scheme.
    for (const char* bad : { "http://example.invalid/latest.json", "https://127.0.0.1:80/x",
                             "http://127.0.0.1.example.invalid/x", "http://127.0.0.1:8000/a b", "file:///etc/passwd" })
    {
        SCOPED_TRACE (bad);
        EXPECT_FALSE (updates::setFeedAddressForTests (bad));
        // A refused address leaves the one in use unchanged.
        EXPECT_TRUE (updates::feedAddress().startsWith ("https://"));
    }
}
} // namespace
