#include "shell/OpenExternally.h"

#include "FakeOpener.h"

#include <gtest/gtest.h>

namespace
{
using tolvo::test::FakeOpener;

TEST (OpenExternally, AnAddressArrivesAsOneArgumentAndRunsNothing)
{
    FakeOpener opener;
    // Uses ${IFS} where a shell command would need a space, because an address with a real space
    // is refused and would not reach the opener.
    const juce::String url = "https://example.invalid/$(touch${IFS}pwned);touch${IFS}pwned&x=1|y>z";
    ASSERT_TRUE (tolvo::openExternally (url));
    EXPECT_EQ (opener.recorded (2), FakeOpener::call (url));
    EXPECT_FALSE (opener.pwned());
}

TEST (OpenExternally, AFolderPathArrivesAsOneArgument)
{
    FakeOpener opener;
    const auto odd = opener.scratch().getChildFile ("ROMs $(touch pwned) \"q\" 'r'");
    ASSERT_TRUE (odd.createDirectory());
    ASSERT_TRUE (odd.getChildFile ("cpu.bin").replaceWithText ("x"));

    ASSERT_TRUE (tolvo::openExternally (odd));
    ASSERT_TRUE (tolvo::openExternally (odd.getChildFile ("cpu.bin"))); // a file shows its folder
    EXPECT_EQ (opener.recorded (4), FakeOpener::calls (odd.getFullPathName(), odd.getFullPathName()));
    EXPECT_FALSE (opener.pwned());

    EXPECT_FALSE (tolvo::openExternally (opener.scratch().getChildFile ("missing")));
}

TEST (OpenExternally, RefusesAnythingButAPlainHttpsAddress)
{
    FakeOpener opener;
    // The control-character entries are split into two literals because b is a hex digit and would
    // otherwise be read as part of the escape.
    const char* refused[] = {
        "https://example.invalid/$(touch pwned)",
        "https://example.invalid/a\"b",
        "https://example.invalid/a'b",
        "https://example.invalid/a`b`",
        "https://example.invalid/a\tb",
        "https://example.invalid/a\nb",
        "https://example.invalid/a\x01"
        "b",
        "https://example.invalid/a\x7f"
        "b",
        "http://example.invalid/",
        "file:///etc/passwd",
        "javascript:alert(1)",
        "-https://example.invalid/",
        "https://",
        "",
    };
    for (const char* url : refused)
    {
        EXPECT_FALSE (tolvo::isOpenableUrl (url)) << url;
        EXPECT_FALSE (tolvo::openExternally (juce::String (url))) << url;
    }
    for (const char* space : { "\xc2\xa0", "\xe2\x80\x83", "\xe2\x80\xa8", "\xe3\x80\x80" })
        EXPECT_FALSE (tolvo::openExternally (juce::String::fromUTF8 ("https://example.invalid/a")
                                             + juce::String::fromUTF8 (space) + "b"));

    // Only the one address taken reaches the opener.
    ASSERT_TRUE (tolvo::openExternally (juce::String ("HTTPS://example.invalid/ok?a=1#b")));
    // The scheme is accepted in capitals and passed on unchanged, not rewritten in lower case.
    EXPECT_EQ (opener.recorded (2), FakeOpener::call ("HTTPS://example.invalid/ok?a=1#b"));
    EXPECT_FALSE (opener.pwned());
}
} // namespace
