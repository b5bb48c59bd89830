// The Windows-1252 codec against Windows' own table for that code page, which the game server's
// system uses too.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "text_codec.h"

namespace {

TEST(TextCodec, EveryByteMatchesTheSystemsWindows1252Table)
{
    // Windows maps the five unassigned bytes to the C1 controls of the same value, as the codec does.
    for (unsigned b = 1; b <= 255; ++b) {
        SCOPED_TRACE("byte " + std::to_string(b));
        const char in = static_cast<char>(b);
        wchar_t out[2] = {};
        ASSERT_EQ(::MultiByteToWideChar(1252, MB_ERR_INVALID_CHARS, &in, 1, out, 2), 1);
        EXPECT_EQ(admin::DecodeByte(static_cast<unsigned char>(b)), static_cast<char32_t>(out[0]));
    }
}

} // namespace
