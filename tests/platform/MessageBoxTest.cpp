#include "platform/MessageBox.h"
#include "support/MessageRecorder.h"

#include <gtest/gtest.h>

#include <string>

namespace dp {
namespace {

// The stderr copy is one line per message, also for box texts that break their lines (the
// full-screen question), so a log keeps one message per line.
TEST(MessageEcho, EveryMessageIsOneLineOnStderr) {
    test::MessageRecorder recorder;
    MessageLayer& messages = recorder.layer();
    messages.setEcho(true);
    testing::internal::CaptureStderr();
    messages.show(
        "ERROR",
        "The Requested Fullscreen Mode Is Not Supported By\nYour Video Card. Use Windowed "
        "Mode Instead?",
        MessageIcon::Warning, MessageButtons::YesNo);
    messages.show("Error", "Failed Initializing scene. Scene name: fade");
    const std::string echoed = testing::internal::GetCapturedStderr();
    messages.setEcho(false);

    EXPECT_EQ(echoed, "ERROR: The Requested Fullscreen Mode Is Not Supported By Your Video Card. "
                      "Use Windowed Mode Instead?\n"
                      "Error: Failed Initializing scene. Scene name: fade\n");
    // The box itself keeps the text as it is.
    ASSERT_EQ(recorder.messages.size(), 2u);
    EXPECT_NE(recorder.messages[0].text.find('\n'), std::string::npos);
}

} // namespace
} // namespace dp
