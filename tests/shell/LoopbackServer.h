#pragma once

// A one-thread HTTP server on 127.0.0.1 for the update check's tests. Each connection gets its
// request read and then the answer the test chose; the server stops with its destructor.

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace tolvo::test
{
class LoopbackServer final : private juce::Thread
{
public:
    // Writes the answer to one connection; may wait on shouldStop() to stall.
    using Answer = std::function<void (juce::StreamingSocket&, const LoopbackServer&)>;

    explicit LoopbackServer (Answer a) : juce::Thread ("loopback server"), answer (std::move (a))
    {
        if (listener.createListener (0, "127.0.0.1"))
            startThread();
    }

    ~LoopbackServer() override
    {
        signalThreadShouldExit();
        stopThread (10000);
        listener.close();
    }

    // An answer with a status line, a length header and the body.
    static Answer serve (int status, juce::String body)
    {
        return [status, body] (juce::StreamingSocket& s, const LoopbackServer&)
        {
            const juce::String head = "HTTP/1.1 " + juce::String (status) + (status == 200 ? " OK" : " Other")
                                      + "\r\nContent-Type: application/json\r\nContent-Length: "
                                      + juce::String (body.getNumBytesAsUTF8()) + "\r\nConnection: close\r\n\r\n";
            const auto all = head + body;
            writeAll (s, all.toRawUTF8(), (int) all.getNumBytesAsUTF8());
        };
    }

    // An answer that never comes: the connection stays open until the server stops.
    static Answer stall()
    {
        return [] (juce::StreamingSocket&, const LoopbackServer& server)
        {
            while (! server.shouldStop())
                juce::Thread::sleep (20);
        };
    }

    bool listening() const { return listener.getBoundPort() > 0 && isThreadRunning(); }
    juce::String address (const juce::String& path = "/latest.json") const
    {
        return "http://127.0.0.1:" + juce::String (listener.getBoundPort()) + path;
    }
    int connections() const { return count.load(); }
    juce::String lastRequest() const
    {
        const juce::ScopedLock l (requestLock);
        return request;
    }
    bool shouldStop() const { return threadShouldExit(); }

private:
    static void writeAll (juce::StreamingSocket& s, const char* data, int size)
    {
        for (int done = 0; done < size;)
        {
            const int n = s.write (data + done, size - done);
            if (n <= 0)
                return;
            done += n;
        }
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            if (listener.waitUntilReady (true, 50) != 1)
                continue;
            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
            if (client == nullptr)
                continue;
            ++count;
            readRequest (*client);
            answer (*client, *this);
            client->close();
        }
    }

    // Reads up to the blank line that ends the headers (bounded in size and time).
    void readRequest (juce::StreamingSocket& s)
    {
        juce::MemoryOutputStream text;
        char buffer[1024];
        const auto end = juce::Time::getMillisecondCounter() + 5000;
        while (text.getDataSize() < 16384 && juce::Time::getMillisecondCounter() < end && ! threadShouldExit())
        {
            if (s.waitUntilReady (true, 50) != 1)
                continue;
            const int n = s.read (buffer, (int) sizeof (buffer), false);
            if (n <= 0)
                break;
            text.write (buffer, static_cast<size_t> (n));
            if (text.toString().contains ("\r\n\r\n"))
                break;
        }
        const juce::ScopedLock l (requestLock);
        request = text.toString();
    }

    Answer answer;
    juce::StreamingSocket listener;
    std::atomic<int> count { 0 };
    juce::CriticalSection requestLock;
    juce::String request;
};
} // namespace tolvo::test
