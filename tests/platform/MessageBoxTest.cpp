#include "platform/MessageBox.h"
#include "support/MessageRecorder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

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

// Where each kind of message goes in each mode the reporter is put in, and that it goes there
// once: a box (with its one-line copy), a line on the stream alone, a diagnostic record, or
// nowhere. "Boxes" stands for a live run (a sink in place of the box), "no dialogs" for
// --no-dialogs, "records" for a run whose compile records go to a sink of their own (the
// checker, --timeline, edit mode).
TEST(MessageRouting, EachMessageGoesToOnePlaceByTheMode) {
    enum class Kind { Box, Notice, ErrorRecord, WarningRecord, NoteRecord };
    enum class Mode { Boxes, NoDialogs, Records };
    enum class Place { Box, Line, Record, Nowhere };
    struct BoxCounter final : MessageSink {
        MessageAnswer show(std::string_view, std::string_view, MessageIcon,
                           MessageButtons) override {
            ++count;
            return MessageAnswer::Ok;
        }
        int count = 0;
    };
    struct RecordCollector final : DiagnosticSink {
        void report(const Diagnostic& d) override { records.push_back(d); }
        std::vector<Diagnostic> records;
    };
    struct Case {
        Kind kind;
        Mode mode;
        Place place;
    };
    const Case cases[] = {
        {Kind::Box, Mode::Boxes, Place::Box},
        {Kind::Box, Mode::NoDialogs, Place::Line},
        {Kind::Box, Mode::Records, Place::Box},
        {Kind::Notice, Mode::Boxes, Place::Line},
        {Kind::Notice, Mode::NoDialogs, Place::Line},
        {Kind::Notice, Mode::Records, Place::Line},
        {Kind::ErrorRecord, Mode::Boxes, Place::Box},
        {Kind::ErrorRecord, Mode::NoDialogs, Place::Line},
        {Kind::ErrorRecord, Mode::Records, Place::Record},
        {Kind::WarningRecord, Mode::Boxes, Place::Nowhere},
        {Kind::WarningRecord, Mode::NoDialogs, Place::Nowhere},
        {Kind::WarningRecord, Mode::Records, Place::Record},
        {Kind::NoteRecord, Mode::Boxes, Place::Nowhere},
        {Kind::NoteRecord, Mode::NoDialogs, Place::Nowhere},
        {Kind::NoteRecord, Mode::Records, Place::Record},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << ", mode " << int(c.mode));
        MessageLayer messages;
        BoxCounter boxes;
        RecordCollector records;
        messages.setDialogsEnabled(c.mode != Mode::NoDialogs);
        if (c.mode != Mode::NoDialogs) messages.setSink(&boxes);
        if (c.mode == Mode::Records) messages.setDiagnostics(&records);
        std::FILE* stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        messages.setStream(stream);

        Diagnostic d;
        d.file = "script.txt";
        d.line = 3;
        d.text = "Unknown command";
        d.severity = c.kind == Kind::WarningRecord ? Severity::Warning
                     : c.kind == Kind::NoteRecord  ? Severity::Note
                                                   : Severity::Error;
        std::string line;
        switch (c.kind) {
        case Kind::Box:
            messages.show("Error", "Failed Initializing scene. Scene name: fade");
            line = "Error: Failed Initializing scene. Scene name: fade\n";
            break;
        case Kind::Notice:
            messages.notice("cannot read 'a.png': not a regular file");
            line = "demoplayer: cannot read 'a.png': not a regular file\n";
            break;
        default:
            messages.report(d, "Script Parse Error", "Error, line 3: Unknown command");
            line = "Script Parse Error: Error, line 3: Unknown command\n";
            break;
        }
        messages.setStream(nullptr);
        std::rewind(stream);
        std::string written;
        for (int ch; (ch = std::fgetc(stream)) != EOF;)
            written.push_back(char(ch));
        std::fclose(stream);

        EXPECT_EQ(boxes.count, c.place == Place::Box ? 1 : 0);
        EXPECT_EQ(written, c.place == Place::Box || c.place == Place::Line ? line : "");
        ASSERT_EQ(records.records.size(), c.place == Place::Record ? 1u : 0u);
        if (c.place == Place::Record) {
            EXPECT_EQ(records.records[0].severity, d.severity);
            EXPECT_EQ(formatDiagnostic(records.records[0]), formatDiagnostic(d));
        }
    }
}

} // namespace
} // namespace dp
