// Records every message of the message layer while it lives; answers questions with `answer`.
#pragma once

#include "platform/MessageBox.h"

#include <string>
#include <vector>

namespace dp::test {

struct RecordedMessage {
    std::string caption;
    std::string text;
    MessageIcon icon;
    MessageButtons buttons;
};

class MessageRecorder final : public MessageSink {
  public:
    MessageRecorder() : previous(setMessageSink(this)) { setMessageEcho(false); }
    ~MessageRecorder() override {
        setMessageSink(previous);
        setMessageEcho(true);
    }
    MessageAnswer show(std::string_view caption, std::string_view text, MessageIcon icon,
                       MessageButtons buttons) override {
        messages.push_back({std::string(caption), std::string(text), icon, buttons});
        return buttons == MessageButtons::YesNo ? answer : MessageAnswer::Ok;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& m : messages)
            out.push_back(m.text);
        return out;
    }

    std::vector<RecordedMessage> messages;
    MessageAnswer answer = MessageAnswer::Yes;

  private:
    MessageSink* previous;
};

} // namespace dp::test
