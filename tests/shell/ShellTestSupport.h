#pragma once

// Helpers for the shell tests: a temporary home folder and hand-made zip archives.

#include <juce_core/juce_core.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>
#include <optional>
#include <string>
#include <vector>

namespace tolvo::test
{
// A fresh home folder for one test: HOME and XDG_CONFIG_HOME point into it until destruction.
class TempHome
{
public:
    TempHome()
    {
        root = juce::File::createTempFile("tolvo-home");
        root.createDirectory();
        save("HOME", oldHome);
        save("XDG_CONFIG_HOME", oldXdg);
        setenv("HOME", root.getFullPathName().toRawUTF8(), 1);
        setenv("XDG_CONFIG_HOME", config().getFullPathName().toRawUTF8(), 1);
    }

    ~TempHome()
    {
        restore("HOME", oldHome);
        restore("XDG_CONFIG_HOME", oldXdg);
        root.deleteRecursively();
    }

    juce::File home() const { return root; }
    juce::File config() const { return root.getChildFile("config"); }

private:
    static void save(const char* name, std::optional<std::string>& slot)
    {
        if (const char* v = std::getenv(name))
            slot = v;
    }
    static void restore(const char* name, const std::optional<std::string>& slot)
    {
        if (slot)
            setenv(name, slot->c_str(), 1);
        else
            unsetenv(name);
    }

    juce::File root;
    std::optional<std::string> oldHome, oldXdg;
};

// A temporary folder removed on destruction.
class TempFolder
{
public:
    TempFolder()
    {
        root = juce::File::createTempFile("tolvo-folder");
        root.createDirectory();
    }
    ~TempFolder() { root.deleteRecursively(); }
    juce::File operator()() const { return root; }

    // Writes bytes to a path below the folder, creating its parents.
    juce::File write(const juce::String& relative, const juce::MemoryBlock& bytes) const
    {
        auto f = root.getChildFile(relative);
        f.getParentDirectory().createDirectory();
        f.replaceWithData(bytes.getData(), bytes.getSize());
        return f;
    }
    juce::File write(const juce::String& relative, const juce::String& text) const
    {
        return write(relative, juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }

private:
    juce::File root;
};

// Runs body in a forked child so that a crash or a hang is reported rather than fatal: "ok" when
// body returned true, "wrong result" when false, else how the child ended ("signal 11", "hung").
inline std::string inChild(const std::function<bool()>& body, std::chrono::seconds timeout = std::chrono::seconds(60))
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return "fork failed";
    if (pid == 0)
        _exit(body() ? 0 : 42);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;)
    {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0)
            return "wait failed";
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return "hung";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    if (!WIFEXITED(status))
        return "stopped";
    if (WEXITSTATUS(status) == 0)
        return "ok";
    if (WEXITSTATUS(status) == 42)
        return "wrong result";
    return "exit " + std::to_string(WEXITSTATUS(status));
}

inline juce::MemoryBlock bytesOf(const std::string& s)
{
    return juce::MemoryBlock(s.data(), s.size());
}

inline juce::MemoryBlock textBlock(const juce::String& s)
{
    return juce::MemoryBlock(s.toRawUTF8(), s.getNumBytesAsUTF8());
}

// A shell state ("TOLVO") in the framework's binary value-tree form with n int properties and no
// children, written directly (the value tree itself takes quadratic time to build many).
inline juce::MemoryBlock stateWithProperties(int n)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    out.writeString("TOLVO");
    out.writeCompressedInt(n);
    for (int i = 0; i < n; ++i)
    {
        out.writeString("p" + juce::String(i));
        out.writeCompressedInt(5);
        out.writeByte(1); // an int
        out.writeInt(i);
    }
    out.writeCompressedInt(0);
    out.flush();
    return block;
}

// One entry of a hand-made zip archive. declaredSize overrides the uncompressed size written in
// the headers, to make an archive that lies about its entries.
struct ZipEntry
{
    ZipEntry(std::string n, juce::MemoryBlock d, bool deflated = false, std::optional<juce::uint32> declared = {})
        : name(std::move(n)), data(std::move(d)), deflate(deflated), declaredSize(declared)
    {
    }

    std::string name;
    juce::MemoryBlock data;
    bool deflate = false;
    std::optional<juce::uint32> declaredSize;
};

inline juce::uint32 crc32Of(const juce::MemoryBlock& b)
{
    juce::uint32 crc = 0xffffffffu;
    auto* p = static_cast<const juce::uint8*>(b.getData());
    for (size_t i = 0; i < b.getSize(); ++i)
    {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Writes a zip archive to file. With padTo, a hole is left after the entries so that the whole
// file is exactly padTo bytes long (a sparse file: nothing is written into the hole).
inline void writeZip(const juce::File& file, const std::vector<ZipEntry>& entries,
                     std::optional<juce::int64> padTo = std::nullopt)
{
    file.getParentDirectory().createDirectory();
    std::ofstream out(file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
    auto u16 = [](std::string& s, unsigned v) {
        s += char(v & 255);
        s += char((v >> 8) & 255);
    };
    auto u32 = [&](std::string& s, juce::uint32 v) {
        u16(s, v & 0xffff);
        u16(s, v >> 16);
    };

    std::string central;
    juce::int64 offset = 0;
    for (const auto& e : entries)
    {
        juce::MemoryBlock stored = e.data;
        if (e.deflate)
        {
            juce::MemoryOutputStream mo;
            {
                juce::GZIPCompressorOutputStream gz(mo, 9, juce::GZIPCompressorOutputStream::windowBitsRaw);
                gz.write(e.data.getData(), e.data.getSize());
            }
            stored = mo.getMemoryBlock();
        }
        const auto crc = crc32Of(e.data);
        const juce::uint32 usize = e.declaredSize.value_or((juce::uint32) e.data.getSize());
        const unsigned method = e.deflate ? 8 : 0;

        std::string local;
        u32(local, 0x04034b50);
        u16(local, 20);
        u16(local, 0);
        u16(local, method);
        u16(local, 0);
        u16(local, 0);
        u32(local, crc);
        u32(local, (juce::uint32) stored.getSize());
        u32(local, usize);
        u16(local, (unsigned) e.name.size());
        u16(local, 0);
        local += e.name;
        out.write(local.data(), (std::streamsize) local.size());
        out.write(static_cast<const char*>(stored.getData()), (std::streamsize) stored.getSize());

        u32(central, 0x02014b50);
        u16(central, 20);
        u16(central, 20);
        u16(central, 0);
        u16(central, method);
        u16(central, 0);
        u16(central, 0);
        u32(central, crc);
        u32(central, (juce::uint32) stored.getSize());
        u32(central, usize);
        u16(central, (unsigned) e.name.size());
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u32(central, 0);
        u32(central, (juce::uint32) offset);
        central += e.name;
        offset += (juce::int64) local.size() + (juce::int64) stored.getSize();
    }

    const juce::int64 tail = (juce::int64) central.size() + 22;
    if (padTo && *padTo - tail > offset)
    {
        offset = *padTo - tail;
        out.seekp(offset);
    }
    std::string end;
    u32(end, 0x06054b50);
    u16(end, 0);
    u16(end, 0);
    u16(end, (unsigned) entries.size());
    u16(end, (unsigned) entries.size());
    u32(end, (juce::uint32) central.size());
    u32(end, (juce::uint32) offset);
    u16(end, 0);
    out.write(central.data(), (std::streamsize) central.size());
    out.write(end.data(), (std::streamsize) end.size());
}
}
