// The Windows-1252 codec against the C library's own table for that code page.
#include <iconv.h>

#include <string>

#include <gtest/gtest.h>

#include "text_codec.h"

namespace {

const unsigned char kUnassigned[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};

bool IsUnassigned(unsigned b)
{
    for (const unsigned char u : kUnassigned)
        if (u == b)
            return true;
    return false;
}

TEST(TextCodec, AssignedBytesMatchTheSystemsWindows1252Table)
{
    // glibc's converter is an independent table for the 251 assigned bytes; it has no mapping for
    // the five unassigned ones, which stand for the C1 controls of the same value instead.
    const iconv_t cd = ::iconv_open("UTF-32LE", "WINDOWS-1252");
    if (cd == reinterpret_cast<iconv_t>(-1))
        GTEST_SKIP() << "no WINDOWS-1252 converter on this system";
    for (unsigned b = 1; b <= 255; ++b) {
        SCOPED_TRACE("byte " + std::to_string(b));
        if (IsUnassigned(b)) {
            EXPECT_EQ(admin::DecodeByte(static_cast<unsigned char>(b)), static_cast<char32_t>(b));
            continue;
        }
        char in = static_cast<char>(b);
        unsigned char out[4] = {};
        char* inp = &in;
        char* outp = reinterpret_cast<char*>(out);
        std::size_t inLeft = 1, outLeft = sizeof out;
        ASSERT_NE(::iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<std::size_t>(-1));
        const char32_t expected = out[0] | out[1] << 8 | out[2] << 16 | static_cast<char32_t>(out[3]) << 24;
        EXPECT_EQ(admin::DecodeByte(static_cast<unsigned char>(b)), expected);
    }
    ::iconv_close(cd);
}

} // namespace
