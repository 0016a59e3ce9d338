// Copy's line: a command at the current time for a parameter that takes commands, a setup
// otherwise; a held value's line carries the held value as the panel formats it.
#include "editor/EditorPanel.h"
#include "scene/SceneDescription.h"

#include <gtest/gtest.h>

namespace dp {
namespace {

TEST(ParameterLine, CommandAtNowOrSetup) {
    const SceneParameter alpha{"alpha", ParameterKind::Number, kUseBoth, "1", "opacity"};
    const SceneParameter fov{"fov", ParameterKind::Number, kUseSetup, "60", "field of view"};
    struct Case {
        const SceneParameter* parameter;
        const char* value;
        std::int32_t now;
        const char* line;
    };
    const Case cases[] = {
        {&alpha, "0.75", 12500, "command 12500, logo, \"alpha\", 0.75"},
        {&alpha, "0.75", -1, "command 0, logo, \"alpha\", 0.75"},
        {&fov, "72.5", 30000, "setup logo, \"fov\", 72.5"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(parameterLine("logo", *k.parameter, k.value, k.now), k.line);
}

} // namespace
} // namespace dp
