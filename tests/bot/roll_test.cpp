// The example's die: fair over its whole range, and its button's custom_id
// read strictly, as a click may carry anything.
#include "bot/commands/Roll.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Rolls each die 200 times per side, 4000 for a d20, and collects the faces in a set, whose size,
// least and greatest member together prove exactly 1 to sides. The second test holds the parser to
// whole ids with 2 to 1000 sides.
TEST(Roll, EveryFaceComesUpAndNoOther)
{
    for (const int64_t sides : {2, 6, 20}) {
        std::set<int64_t> faces;
        for (int roll = 0; roll < 200 * sides; ++roll) {
            faces.insert(rollDie(sides));
        }
        EXPECT_EQ(faces.size(), static_cast<size_t>(sides)) << "d" << sides;
        EXPECT_EQ(*faces.begin(), 1) << "d" << sides;
        EXPECT_EQ(*faces.rbegin(), sides) << "d" << sides;
    }
}

TEST(Roll, TheButtonNamesADieRollCouldHaveRolled)
{
    for (const auto& [customId, sides] :
         std::vector<std::pair<std::string, int64_t>>{{"roll:2", 2}, {"roll:6", 6}, {"roll:1000", 1000}}) {
        EXPECT_EQ(sidesToRollAgain(customId), sides) << customId;
    }
    // 1 and 1001 lie just outside the range; the twenty-digit number overflows int64_t.
    for (const std::string customId : {"roll:0", "roll:1", "roll:1001", "roll:-6", "roll:", "roll:6x",
                                       "roll: 6", "roll:99999999999999999999", "ping:6", "roll6", ""}) {
        EXPECT_EQ(sidesToRollAgain(customId), std::nullopt) << "'" << customId << "'";
    }
}

} // namespace
