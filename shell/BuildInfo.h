#pragma once

// What this build is and where its maker lives. The addresses are build settings (CMake cache
// variables TOLVO_SITE, TOLVO_FORUM and TOLVO_SOURCE); each must be a plain https address.

#ifndef TOLVO_SITE
#error "TOLVO_SITE must name the maker's site"
#endif
#ifndef TOLVO_FORUM
#error "TOLVO_FORUM must name the maker's forum"
#endif
#ifndef TOLVO_SOURCE
#error "TOLVO_SOURCE must name the source repository"
#endif

namespace tolvo::build
{
inline constexpr const char* kVersion = "0.1.1";
inline constexpr const char* kStage = "beta";

inline constexpr const char* kSite = TOLVO_SITE;
inline constexpr const char* kForum = TOLVO_FORUM;
inline constexpr const char* kSource = TOLVO_SOURCE;

// "https://", something after it, and no blank, quote, backslash, backquote or control character.
constexpr bool isPlainHttps (const char* s)
{
    const char* scheme = "https://";
    for (; *scheme != 0; ++scheme, ++s)
        if (*s != *scheme)
            return false;
    if (*s == 0)
        return false;
    for (; *s != 0; ++s)
    {
        const auto c = static_cast<unsigned char> (*s);
        if (c <= 0x20 || c == 0x7f || c == '"' || c == '\'' || c == '\\' || c == '`')
            return false;
    }
    return true;
}

static_assert (isPlainHttps (kSite), "TOLVO_SITE must be an https:// address");
static_assert (isPlainHttps (kForum), "TOLVO_FORUM must be an https:// address");
static_assert (isPlainHttps (kSource), "TOLVO_SOURCE must be an https:// address");
} // namespace tolvo::build
