#include "platform/MessageBox.h"
#include "support/MessageRecorder.h"

#include <gtest/gtest.h>

#include <cstdio>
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

// Notices and the boxes' copies share the one stream the layer is given; without one, nothing
// is written and the boxes still reach the sink.
TEST(MessageEcho, NoticesAndBoxCopiesShareOneStream) {
    test::MessageRecorder recorder;
    MessageLayer& messages = recorder.layer();
    messages.setEcho(true);
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    std::FILE* const previous = messages.setStream(stream);
    messages.notice("cannot read 'a.png': not a regular file");
    messages.show("Error", "Failed Initializing scene. Scene name: fade");
    messages.notice("the output is gone;\ngoing on", "audio");
    messages.setStream(nullptr);
    messages.notice("nowhere");
    messages.show("Error", "still a box");
    messages.setStream(previous);
    messages.setEcho(false);
    std::rewind(stream);
    std::string text;
    for (int ch; (ch = std::fgetc(stream)) != EOF;)
        text.push_back(char(ch));
    std::fclose(stream);

    EXPECT_EQ(text, "demoplayer: cannot read 'a.png': not a regular file\n"
                    "Error: Failed Initializing scene. Scene name: fade\n"
                    "audio: the output is gone; going on\n");
    EXPECT_EQ(recorder.messages.size(), 2u);
}

} // namespace
} // namespace dp
