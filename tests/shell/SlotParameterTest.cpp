#include "shell/SlotParameter.h"

#include <gtest/gtest.h>

namespace
{
TEST(SlotParameter, IdsAndNames)
{
    EXPECT_EQ(tolvo::SlotParameter(1).getParameterID(), "p001");
    EXPECT_EQ(tolvo::SlotParameter(42).getParameterID(), "p042");
    EXPECT_EQ(tolvo::SlotParameter(128).getParameterID(), "p128");
    EXPECT_EQ(tolvo::SlotParameter(12).getName(100), "Slot 12");
    EXPECT_EQ(tolvo::SlotParameter(12).getName(4), "Slot");
}

TEST(SlotParameter, WithoutTargetKeepsItsOwnValue)
{
    tolvo::SlotParameter slot(3);
    EXPECT_EQ(slot.getDefaultValue(), 0.0f);
    EXPECT_EQ(slot.getValue(), 0.0f);
    EXPECT_EQ(slot.getLabel(), "");
    EXPECT_EQ(slot.getText(0.3f, 10), "");
    slot.setValue(0.25f);
    EXPECT_EQ(slot.getValue(), 0.25f);
    EXPECT_FLOAT_EQ(slot.getValueForText("0.5 dB"), 0.5f);
    EXPECT_EQ(slot.getValueForText("abc"), 0.0f);
    EXPECT_EQ(slot.getValueForText("0.5e4294967296"), 0.0f); // an exponent the reader would overflow on
}

struct Throwing : juce::AudioParameterFloat
{
    Throwing() : juce::AudioParameterFloat(juce::ParameterID{"x", 1}, "X", 0.0f, 1.0f, 0.5f) {}
    void setValue(float) override
    {
        seen = tolvo::t_forwarding;
        throw std::runtime_error("refused");
    }
    bool seen = false;
};

TEST(SlotParameter, ForwardsAndRestoresTheFlagOnAThrow)
{
    Throwing target;
    tolvo::SlotParameter slot(1);
    slot.exchangeTarget(&target);
    EXPECT_THROW(slot.setValue(0.7f), std::runtime_error);
    EXPECT_TRUE(target.seen);
    EXPECT_FALSE(tolvo::t_forwarding);
    EXPECT_EQ(slot.getName(100), "X");
    EXPECT_EQ(slot.getDefaultValue(), 0.5f);
}
}
