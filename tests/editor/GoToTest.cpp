/*
 * Feeds parseGoTo() a table of texts and checks both its verdict and the target it fills in.
 * Accepted texts are times (plain milliseconds, seconds with an s, minutes:seconds) or an order
 * and row pair; the fields that don't belong to the kind must be 0. Refused texts must return
 * false and leave the target as it was.
 */
#include "editor/GoTo.h"

#include <gtest/gtest.h>

#include <string>

namespace dp {
namespace {

// For refused texts just text and ok count; the other fields are fillers.
struct GoToCase {
    const char* text;
    bool ok;
    GoToTarget::Kind kind;
    std::int32_t ms;
    std::int32_t order;
    std::int32_t row;
};

TEST(GoToTest, EachFormAndBadInput) {
    using K = GoToTarget::Kind;
    // "1:02.5" is 1 x 60000 + 2.5 x 1000 = 62500 ms. "1:60" is refused because seconds stop below
    // 60 after a colon, and 86400001 is one millisecond more than 24 hours.
    const GoToCase cases[] = {
        {"12500", true, K::Time, 12500, 0, 0},
        {"12.5s", true, K::Time, 12500, 0, 0},
        {"1:02.5", true, K::Time, 62500, 0, 0},
        {"0:00", true, K::Time, 0, 0, 0},
        {" 3.0004s ", true, K::Time, 3000, 0, 0},
        {".5s", true, K::Time, 500, 0, 0},
        {"o3r8", true, K::OrderRow, 0, 3, 8},
        {"O12R0", true, K::OrderRow, 0, 12, 0},
        {"", false, K::Time, 0, 0, 0},
        {"   ", false, K::Time, 0, 0, 0},
        {"12.5x", false, K::Time, 0, 0, 0},
        {"-5", false, K::Time, 0, 0, 0},
        {"1:60", false, K::Time, 0, 0, 0},
        {"1.5:00", false, K::Time, 0, 0, 0},
        {"1:", false, K::Time, 0, 0, 0},
        {":30", false, K::Time, 0, 0, 0},
        {"1:02:03", false, K::Time, 0, 0, 0},
        {"o3", false, K::Time, 0, 0, 0},
        {"o3r", false, K::Time, 0, 0, 0},
        {"or8", false, K::Time, 0, 0, 0},
        {"o3r8x", false, K::Time, 0, 0, 0},
        {"o99999r1", false, K::Time, 0, 0, 0},
        {"99999999999", false, K::Time, 0, 0, 0},
        {"86400001", false, K::Time, 0, 0, 0},
        {"s", false, K::Time, 0, 0, 0},
        {".", false, K::Time, 0, 0, 0},
    };
    for (const GoToCase& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        GoToTarget target;
        // No row expects -7, so a stray write to ms on refusal shows up.
        target.ms = -7;
        ASSERT_EQ(parseGoTo(c.text, target), c.ok);
        if (!c.ok) {
            EXPECT_EQ(target.ms, -7); // refused input leaves the target alone
            continue;
        }
        EXPECT_EQ(target.kind, c.kind);
        EXPECT_EQ(target.ms, c.ms);
        EXPECT_EQ(target.order, c.order);
        EXPECT_EQ(target.row, c.row);
    }
}

} // namespace
} // namespace dp
