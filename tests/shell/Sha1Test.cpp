#include "shell/files/Sha1.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct Vector
{
    std::string input;
    const char* digest;
};

// Standard vectors plus lengths around the 55/56/64-byte padding boundaries.
const Vector kVectors[] = {
    {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopq"
     "rstu",
     "a49b2446a02c645bf419f995b67091253a04a259"},
    {"The quick brown fox jumps over the lazy dog", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
    {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
    {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
    {std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
    {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
    {std::string(65, 'a'), "11655326c708d70319be2610e8a57d9a5b959d3b"},
    {std::string(120, 'a'), "f34c1488385346a55709ba056ddd08280dd4c6d6"},
    {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
};

TEST(Sha1, StandardVectorsInLowerCaseHex)
{
    for (const auto& v : kVectors)
    {
        const auto hex = tolvo::sha1Hex(v.input.data(), v.input.size());
        EXPECT_EQ(hex, juce::String(v.digest)) << "length " << v.input.size();
        EXPECT_EQ(hex.length(), 40);
    }
}

TEST(Sha1, PiecewiseFeedingGivesTheSameDigest)
{
    const std::string text = std::string(300, 'x') + "tail of varying length";
    const auto whole = tolvo::sha1Hex(text.data(), text.size());
    for (size_t piece : {1u, 7u, 55u, 63u, 64u, 65u, 128u})
    {
        tolvo::Sha1 s;
        for (size_t at = 0; at < text.size(); at += piece)
            s.update(text.data() + at, std::min(piece, text.size() - at));
        const auto d = s.finish();
        juce::String hex;
        for (auto b : d)
            hex << juce::String::toHexString((int) b).paddedLeft('0', 2);
        EXPECT_EQ(hex, whole) << "pieces of " << piece;
    }
}
}
