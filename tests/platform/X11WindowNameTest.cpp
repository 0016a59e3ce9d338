// WM_NAME is Latin-1: the title's UTF-8 becomes its Latin-1 characters, anything else one '?'.
#include "platform/X11WindowName.h"

#include <gtest/gtest.h>

namespace dp {
namespace {

TEST(X11WindowName, Latin1FormOfAUtf8Title) {
    struct Case {
        const char* utf8;
        const char* latin1;
    };
    const Case cases[] = {
        {"Demo - 00:12.345", "Demo - 00:12.345"},
        {"caf\xC3\xA9", "caf\xE9"},       // é
        {"a \xE2\x80\x94 b", "a ? b"},    // an em dash is beyond Latin-1
        {"\xF0\x9F\x8E\xB5!", "?!"},      // four bytes
        {"\xC2\xA0\xC3\xBF", "\xA0\xFF"}, // the ends of the range
        {"\xC2\x85", "?"},                // a C1 control
        {"\x80x", "?x"},                  // a stray continuation byte
        {"\xC3", "?"},                    // cut short
        {"\xE2\x80x", "??x"},             // a broken sequence
    };
    for (const Case& c : cases)
        EXPECT_EQ(latin1FromUtf8(c.utf8), c.latin1) << c.utf8;
}

} // namespace
} // namespace dp
