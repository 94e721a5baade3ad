/*
 * Checks that byte reads reaching outside a view give zero, that malformed text decodes to U+FFFD
 * and that an oversized number is capped.
 */
#include "base/sizes.h"
#include "base/text.h"

#include <gtest/gtest.h>

namespace morvask {
namespace {

TEST(ByteView, NoOffsetReachesOutside)
{
    const ByteView bytes = ByteView::of("\x01\x02\x03\x04\x05");
    EXPECT_EQ(bytes.le32(1), 0x05040302U);
    EXPECT_EQ(bytes.be16(3), 0x0405U);
    EXPECT_EQ(bytes.le32(2), 0U);
    // UINT64_MAX - 3 plus the eight bytes of the read wraps to 4, which a bounds check by plain
    // addition would take as inside the five.
    EXPECT_EQ(bytes.le64(UINT64_MAX - 3), 0U);
    EXPECT_EQ(bytes.sub(3, UINT64_MAX).size(), 2U);
    EXPECT_FALSE(bytes.matches(4, "\x05\x06"));
}

TEST(Text, MalformedInputBecomesReplacementCharacters)
{
    EXPECT_EQ(toUtf8(fromUtf8("aü日😀")), "aü日😀");
    EXPECT_EQ(toUtf8(Text{u'a', 0xD800, u'b'}), "a\uFFFDb");
    // An over-long form of '/' must not come out as a separator.
    for (const char* malformed : {"\xC0\xAF", "\xE6\x97", "\xED\xA0\x80", "\xF4\x90\x80\x80"})
        EXPECT_EQ(fromUtf8(malformed).find_first_not_of(u'\uFFFD'), Text::npos);
    EXPECT_EQ(toUtf8(fromWindows1252(ByteView::of("\x80\xE4"))), "€ä");
}

TEST(Text, LeadingNumberNeverWraps)
{
    EXPECT_EQ(leadingNumber(u"1024   MB"), 1024U);
    EXPECT_EQ(leadingNumber(u"MB"), 0U);
    // The digits are 2^64 + 1, which would wrap to 1.
    EXPECT_EQ(leadingNumber(u"18446744073709551617"), beyondAnyDisk);
}

} // namespace
} // namespace morvask
