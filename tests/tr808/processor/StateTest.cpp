// The TR-808's saved state: the blob, its round trip, defaults, and hostile blobs.

#include "EngineAccess.h"
#include "MachineAccess.h"
#include "ProcessorRig.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using tr808::engine::testing::EngineAccess;
using tr808::testing::MachineAccess;

juce::MemoryBlock stateOf(TR808Processor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation(b);
    return b;
}

// A blob is four bytes of magic, four of length, the XML text and a closing zero. The text
// therefore starts at byte 8 and is 9 bytes shorter than the blob.
juce::String xmlOf(const juce::MemoryBlock& blob)
{
    return juce::String::fromUTF8(static_cast<const char*>(blob.getData()) + 8, int(blob.getSize()) - 9);
}

// Builds a blob in the layout that xmlOf takes apart. Giving lengthField writes a length that
// disagrees with the text, which the hostile cases need; without it the true UTF-8 size is
// written.
juce::MemoryBlock blobOf(const juce::String& xml, std::optional<int> lengthField = std::nullopt)
{
    juce::MemoryOutputStream out;
    out.write("VC2!", 4);
    out.writeInt(lengthField.value_or(int(xml.getNumBytesAsUTF8())));
    out.write(xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    out.writeByte(0);
    return out.getMemoryBlock();
}

void load(TR808Processor& p, const juce::MemoryBlock& b)
{
    p.setStateInformation(b.getData(), int(b.getSize()));
}

// The processor's own state with one root attribute replaced (or removed for an empty value).
juce::MemoryBlock withAttribute(TR808Processor& p, const char* name, const char* value)
{
    auto xml = juce::parseXML(xmlOf(stateOf(p)));
    // Only a null pointer removes the attribute. An empty string is written as an empty attribute,
    // which the cables and machine tests rely on.
    if (value == nullptr)
        xml->removeAttribute(name);
    else
        xml->setAttribute(name, value);
    // blobOf works out the length field anew, so the changed text still makes a well-formed blob.
    return blobOf(xml->toString(juce::XmlElement::TextFormat().singleLine()));
}

// googletest makes a new fixture for each test, so settings and RAM changed in one do not reach
// the next. The processor is not prepared here; a test that needs audio prepares it itself.
struct StateFixture : testing::Test
{
    TR808Processor p{nullptr, {}};
};

TEST_F(StateFixture, BlobHeaderAndLength)
{
    const auto b = stateOf(p);
    ASSERT_GT(b.getSize(), 9u);
    EXPECT_EQ(std::memcmp(b.getData(), "VC2!", 4), 0);
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(static_cast<const char*>(b.getData()) + 4), b.getSize() - 9);
    EXPECT_EQ(static_cast<const char*>(b.getData())[b.getSize() - 1], 0);
    const auto xml = juce::parseXML(xmlOf(b));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "TR808");
    EXPECT_EQ(xml->getIntAttribute("model"), 1);
    // Base64 turns 3 bytes into 4 characters: 4100 bytes, the 4 that ramNibble skips and 4096
    // after them, make 1367 groups and so 5468 characters.
    EXPECT_EQ(xml->getStringAttribute("machine").length(), 5468);
    EXPECT_EQ(xml->getIntAttribute("serial"), 103852);
    EXPECT_EQ(xml->getStringAttribute("portion"), "changed");
    EXPECT_EQ(xml->getStringAttribute("cables"), "");
    EXPECT_FALSE(p.parameters.state.hasProperty("machine")); // only in the saved copy
}

TEST_F(StateFixture, FullRoundTripIsLossless)
{
    const auto& params = p.getParameters();
    for (int i = 0; i < params.size(); ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        // Switches and selectors to their second position, the rest anywhere.
        params[i]->setValueNotifyingHost(params[i]->isDiscrete() ? ranged->convertTo0to1(1.0f)
                                                                 : float((i * 37) % 100) / 100.0f);
    }
    // This property belongs to no parameter, yet it has to survive because the state tree is saved
    // whole.
    p.parameters.state.setProperty("scale", 1.5, nullptr);
    MachineAccess::memory(p.engine->machine)[123] = 0x9;
    MachineAccess::memory(p.engine->machine)[4000] = 0x3;
    p.setSerial(52000);
    p.setPortion(false);
    p.togglePlugged(tr808::Voice::Sd);
    p.togglePlugged(tr808::Voice::Oh);
    const auto saved = stateOf(p);

    TR808Processor q(nullptr, {});
    load(q, saved);
    // The floats are compared exactly, so their decimal text in the XML must carry enough digits
    // to give each one back.
    for (int i = 0; i < params.size(); ++i)
        EXPECT_EQ(q.getParameters()[i]->getValue(), params[i]->getValue()) << i;
    EXPECT_EQ(double(q.parameters.state.getProperty("scale")), 1.5);
    EXPECT_EQ(q.engine->machine.memory(), p.engine->machine.memory());
    EXPECT_EQ(q.serialNumber(), 52000);
    EXPECT_FALSE(q.portionChanged());
    // Voices 1 and 9 are Sd and Oh, the two toggled above; the others must stay unplugged.
    for (int v = 0; v < 11; ++v)
        EXPECT_EQ(q.plugged(tr808::Voice(v)), v == 1 || v == 9) << v;
    // Saving what was just loaded gives the same text, so repeated saves and loads do not drift.
    EXPECT_EQ(xmlOf(stateOf(q)), xmlOf(saved));
}

TEST_F(StateFixture, Cables)
{
    struct Case
    {
        const char* text;
        std::vector<int> plugged;
    };
    // Names are matched whole and exactly: " CH" with its space and "bd" in lower case plug
    // nothing, and "LT/LC" is one name. Empty pieces between commas are skipped.
    const Case cases[] = {{"BD,CH", {0, 10}}, {" CH", {}}, {"bd", {}}, {"LT/LC,CP/MA", {2, 6}}, {"", {}},
                          {",,BD,,,CH,", {0, 10}}, {"BD,CH,", {0, 10}}, {",", {}}};
    for (const auto& c : cases)
    {
        // Rs is in none of the lists. Plugging it before each load shows that a list replaces the
        // cables in place and does not add to them.
        if (!p.plugged(tr808::Voice::Rs))
            p.togglePlugged(tr808::Voice::Rs);
        load(p, withAttribute(p, "cables", c.text));
        for (int v = 0; v < 11; ++v)
            EXPECT_EQ(p.plugged(tr808::Voice(v)), std::count(c.plugged.begin(), c.plugged.end(), v) == 1)
                << c.text << " voice " << v;
    }
}

// A cables list of 15 million commas loads within memory of the order of its own size (a piece
// for each comma once took about 900 MB): the load runs in a child under an address-space bound.
TEST_F(StateFixture, ACablesListOfManyCommasLoadsInLittleMemory)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an address-space bound does not hold under a sanitizer";
#else
    std::string many(15'000'000, ',');
    // The one real name stands after all the commas, so the load only passes if it reads the list
    // to its end.
    many += tr808::kVoiceTable[1].busName;
    // The blob is made before the fork, so its memory is part of the size measured in the child
    // and does not use up the allowance.
    const auto blob = withAttribute(p, "cables", many.c_str());
    // Empties the stdio buffers first, so the child does not inherit pending output that could be
    // printed twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
    {
        long pages = 0;
        // The first number in statm is the size of the whole address space in pages, the same
        // quantity that RLIMIT_AS bounds.
        std::ifstream("/proc/self/statm") >> pages;
        const auto now = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
        // The load may add 128 MiB to what the child already has; a piece kept for each of 15
        // million commas would go beyond that.
        const rlimit bound{now + (rlim_t(128) << 20), now + (rlim_t(128) << 20)};
        setrlimit(RLIMIT_AS, &bound);
        try
        {
            load(p, blob);
        }
        catch (...)
        {
            // Running out of memory ends here as exit code 3, while wrong cables give 1. _exit
            // leaves out the exit handlers and static destructors, which belong to the parent's
            // test run.
            _exit(3);
        }
        _exit(p.plugged(tr808::Voice(1)) && !p.plugged(tr808::Voice(0)) ? 0 : 1);
    }
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs. After some 6000 waits of 10 ms, about
    // a minute, the child is killed and collected; its status then shows a signal and fails the
    // check below.
    for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; ++waited)
    {
        if (waited > 6000)
        {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
#endif
}

TEST_F(StateFixture, SerialAndPortion)
{
    struct Case
    {
        const char* serial;
        int expected;
    };
    // Numbers below 1 are raised to 1, and "word" ends there too. A missing serial or one too
    // large for an int gives the default. -4294967297 is -2^32 - 1: cut to 32 bits it would be -1
    // and give 1, so expecting 103852 shows that it is not wrapped.
    for (const Case c : {Case{"0", 1}, Case{"-5", 1}, Case{"word", 1}, Case{"77000", 77000}, Case{nullptr, 103852},
                         Case{"99999999999", 103852}, Case{"-4294967297", 103852}})
    {
        load(p, withAttribute(p, "serial", c.serial));
        EXPECT_EQ(p.serialNumber(), c.expected) << (c.serial ? c.serial : "absent");
    }
    // Only the exact word "drawn" selects the drawn portion; another case or an unknown word
    // counts as changed.
    for (const char* text : {"drawn", "changed", "Drawn", "other"})
    {
        load(p, withAttribute(p, "portion", text));
        EXPECT_EQ(p.portionChanged(), juce::String(text) != "drawn") << text;
    }
}

TEST_F(StateFixture, SameSerialDoesNotRebuild)
{
    p.prepareToPlay(48000.0, 64);
    tr808::test::run(p, 64, 64);
    // The count is read after the prepare and a block, so requests made by the set-up are not
    // mistaken for requests by the load.
    const auto requests = EngineAccess::boardRequests(*p.engine);
    load(p, stateOf(p));
    EXPECT_EQ(EngineAccess::boardRequests(*p.engine), requests);
    // The changed serial is the counter-check: it proves that the count moves when boards are
    // asked for.
    load(p, withAttribute(p, "serial", "90000"));
    EXPECT_GT(EngineAccess::boardRequests(*p.engine), requests);
}

// The framework keeps a parameter's value when the tree lacks it; the default is meant.
TEST_F(StateFixture, MissingParamFallsBackToItsDefault)
{
    auto* level = p.parameters.getParameter("bd_level");
    const auto saved = stateOf(p);
    // Moved after the save, so the three outcomes differ: 0.2 if the old value is kept, 0.75 if
    // the default is taken.
    level->setValueNotifyingHost(0.2f);
    auto xml = juce::parseXML(xmlOf(saved));
    for (auto* child : xml->getChildIterator())
        if (child->getStringAttribute("id") == "bd_level")
        {
            xml->removeChildElement(child, true);
            // The loop has to stop here, because the iterator stands on the child just deleted.
            break;
        }
    load(p, blobOf(xml->toString(juce::XmlElement::TextFormat().singleLine())));
    EXPECT_EQ(level->getValue(), 0.75f);
}

TEST_F(StateFixture, ModelEmptyMachineAndLowerCaseRoot)
{
    MachineAccess::memory(p.engine->machine)[7] = 5;
    load(p, withAttribute(p, "model", "2"));
    // A state of another model number still loads, and the next save writes this processor's own
    // number again.
    EXPECT_EQ(juce::parseXML(xmlOf(stateOf(p)))->getIntAttribute("model"), 1);
    // Saved while nibble 7 holds 5. The nibble is then set to 6, so the last load below has to
    // bring the 5 back.
    const auto saved = stateOf(p);
    MachineAccess::memory(p.engine->machine)[7] = 6;
    load(p, withAttribute(p, "machine", ""));
    EXPECT_EQ(p.engine->machine.memory()[7], 6); // RAM untouched

    // Both tags are changed, since XML needs the closing name to match the opening one.
    auto text = xmlOf(saved).replace("<TR808", "<tr808").replace("</TR808>", "</tr808>");
    p.parameters.getParameter("bd_tone")->setValueNotifyingHost(0.1f);
    load(p, blobOf(text));
    EXPECT_EQ(p.engine->machine.memory()[7], 5);
    EXPECT_EQ(p.parameters.getParameter("bd_tone")->getValue(), 0.5f);
}

// Bytes from hosts and files are checked before the framework's readers see them.
TEST_F(StateFixture, HostileBlobsChangeNothing)
{
    // A value off its default makes a load that resets to defaults show up as a change, just as
    // one that takes the blob's values does.
    p.parameters.getParameter("sd_tone")->setValueNotifyingHost(0.3f);
    const auto before = stateOf(p);
    const auto xml = xmlOf(before);
    std::string deep;
    // The tags are never closed; a parser that calls itself for each level would go 100000 calls
    // deep.
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    std::string laughs = R"(<?xml version="1.0"?><!DOCTYPE TR808 [<!ENTITY a "aaaaaaaaaa">)";
    // Entity b is ten times the ten letters of a, so a parser that expands entities would see a
    // serial of 100 letters.
    laughs += R"(<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]><TR808 serial="&b;"/>)";
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    const Case cases[] = {
        {"other magic", [&] { auto b = before; static_cast<char*>(b.getData())[0] = 'X'; return b; }()},
        {"length zero", blobOf(xml, 0)},
        {"length negative", blobOf(xml, -2)},
        {"cut short", juce::MemoryBlock(before.getData(), before.getSize() / 2)},
        {"entities", blobOf(laughs)},
        {"deep nesting", blobOf(juce::String(deep))},
        {"other root", blobOf("<TR909 serial=\"5\"/>")},
        {"eight bytes", juce::MemoryBlock("VC2!\x01\0\0\0", 8)},
        // Every knob changed and the sequencer's memory cut short: the knobs do not load either.
        {"memory cut short", [&] {
             auto cut = juce::parseXML(xml);
             for (auto* param : cut->getChildIterator())
                 param->setAttribute("value", "0.9");
             // The first 100 of the 5468 characters remain. The knobs in the same blob are valid,
             // so this case shows that the memory is checked before anything is applied.
             cut->setAttribute("machine", cut->getStringAttribute("machine").substring(0, 100));
             return blobOf(cut->toString(juce::XmlElement::TextFormat().singleLine()));
         }()},
    };
    // The cases run one after another on the same processor, each against the state from before
    // the first, so a change that slips in shows at the case that made it.
    for (const auto& c : cases)
    {
        load(p, c.bytes);
        EXPECT_EQ(stateOf(p), before) << c.what;
    }
    // Index 4 is the blob with entities, whose magic and length are right: isStateBlob has to look
    // into the text to refuse it.
    EXPECT_FALSE(TR808Processor::isStateBlob(cases[4].bytes.getData(), cases[4].bytes.getSize()));
    EXPECT_TRUE(TR808Processor::isStateBlob(before.getData(), before.getSize()));
}

// A value that is no finite number would reach the circuits as NaN, and an exponent too long for
// the framework's reader would be read as some other number: the default is taken.
TEST_F(StateFixture, NonNumericParamValueTakesTheDefault)
{
    // An exponent of 4294967296 is 2^32 and wraps to 0 in 32 bits, which would turn the text into
    // a plain 0.3.
    for (const char* value : {"nan", "inf", "1e400", "0.3e4294967296", "0.3e", "0.3.1", "--1"})
    {
        auto xml = juce::parseXML(xmlOf(stateOf(p)));
        for (auto* child : xml->getChildIterator())
            if (child->getStringAttribute("id") == "cy_decay")
                child->setAttribute("value", value);
        // 0.9 is neither the default nor a number from the texts, so a kept value cannot pass for
        // the default.
        p.parameters.getParameter("cy_decay")->setValueNotifyingHost(0.9f);
        load(p, blobOf(xml->toString(juce::XmlElement::TextFormat().singleLine())));
        EXPECT_EQ(p.parameters.getParameter("cy_decay")->getValue(), 0.5f) << value;
    }
}
}

namespace
{
// The RAM nibble at `at` of a state blob's "machine" property.
int ramNibble(const juce::MemoryBlock& blob, int at)
{
    const auto xml = juce::parseXML(xmlOf(blob));
    juce::MemoryOutputStream decoded;
    if (xml == nullptr || !juce::Base64::convertFromBase64(decoded, xml->getStringAttribute("machine")))
        return -1;
    // The RAM follows four leading bytes, one byte for each nibble. Text that cannot be decoded
    // has already returned -1, which matches no round below.
    return static_cast<const unsigned char*>(decoded.getData())[4 + at];
}
} // namespace

// A host saves and recalls while its audio thread plays the running sequencer: the save reads the
// RAM a block boundary left, a recall is taken at a block's start, and neither waits for the other.
TEST(StateWhilePlaying, SavesAndRecallsReachTheRunningMachineAtBlockBoundaries)
{
    const auto rom = tr808::test::sixteenthsProgram();
    // No workers are asked for, and the blocks are short so that boundaries come often.
    auto p = tr808::test::makeProcessor(&rom, 48000.0, 64, 0);
    p->pushKey(17, true);
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(std::max(p->getTotalNumOutputChannels(), 1), 64);
        juce::MidiBuffer none;
        while (!done.load())
        {
            p->processBlock(buffer, none);
            ++blocks;
        }
    });
    TR808Processor source(nullptr, {});
    for (int round = 1; round <= 5; ++round)
    {
        // The source has no audio thread, so its RAM can be written directly; the playing
        // processor's RAM is reached only by saving and loading.
        MachineAccess::memory(source.engine->machine)[2000] = std::uint8_t(round);
        load(*p, stateOf(source));
        // This save may come before any block has taken the recall, and it must still give the
        // recalled RAM rather than the old one.
        EXPECT_EQ(ramNibble(stateOf(*p), 2000), round) << "the recall asked for";
        // A block may already be under way when the load comes. Waiting for four more ensures that
        // at least one has started after it and taken the recall.
        const int until = blocks.load() + 4;
        while (blocks.load() < until)
            std::this_thread::yield();
        EXPECT_EQ(ramNibble(stateOf(*p), 2000), round) << "as a block left it";
    }
    // The audio loop ends only on this flag, so it has to be set before the join. The checks above
    // are EXPECTs for the same reason: leaving early would destroy a joinable thread, which ends
    // the program.
    done = true;
    audio.join();
}
