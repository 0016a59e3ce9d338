// Hovering a mark or a ramp of the timeline strip shows the script line that made it as the author
// wrote it (case, spacing, number forms), with its file and line, not a line spelled again from
// the compiled record.
#include "editor/EditorPanel.h"
#include "platform/WindowBackend.h"
#include "script/ScriptTestSupport.h"
#include "support/GLRecorder.h"

#include <gtest/gtest.h>

#include <string>

namespace dp::test {
namespace {

TEST(EditorPanelHover, ShowsTheLineAsWrittenInTheScript) {
    CompiledScript compiled;
    compiled.compile("declare \"Probe\", \"bg\"\n"
                     "show 0, bg, 0\n"
                     "  CoMMand   5000,  bg,\"colorR\",   0.50   \n"
                     "SLIDE 2000,BG,  \"colorG\",0,  1,1000\n"
                     "\tTimer 8000,bg,  00120\n");
    ASSERT_EQ(compiled.script.eventCount(), 3) << testing::PrintToString(compiled.texts());
    GLRecorder recorder;
    EditorPanel panel;
    panel.setScript(compiled.script, 0, 10000);
    constexpr std::int32_t kWidth = 640 + EditorPanel::kInspectorWidth;
    constexpr std::int32_t kHeight = 480 + EditorPanel::kStripHeight;

    // The first tooltip met going down the strip's lanes at fraction f of its width.
    const auto hoverAt = [&](double f) {
        PanelState state;
        state.script = &compiled.script;
        PanelRequests requests;
        for (std::int32_t y = kHeight - EditorPanel::kStripHeight; y < kHeight; y += 2) {
            WindowEvent move;
            move.type = WindowEventType::MouseMove;
            move.x = std::int32_t(f * kWidth);
            move.y = y;
            panel.feed(move);
            panel.frame(state, requests, kWidth, kHeight, 16);
            if (!panel.hoverText().empty()) return panel.hoverText();
        }
        return std::string();
    };
    struct Case {
        double f;
        const char* shown;
    };
    const Case cases[] = {
        {0.5, "script.txt:3  CoMMand   5000,  bg,\"colorR\",   0.50"},
        {0.25, "script.txt:4  SLIDE 2000,BG,  \"colorG\",0,  1,1000"},
        {0.8, "script.txt:5  Timer 8000,bg,  00120"},
        {0.65, ""}, // between the marks: no tooltip
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        EXPECT_EQ(hoverAt(c.f), c.shown);
    }
}

} // namespace
} // namespace dp::test
