// Records every message of a message layer while it lives (the one given, or its own: layer());
// answers questions with `answer`. The layer's stderr echo is off meanwhile.
#pragma once

#include "platform/MessageBox.h"

#include <memory>
#include <string>
#include <vector>

namespace dp::test {

// Owns its strings, so an entry stays valid after the call that raised the message has returned.
struct RecordedMessage {
    std::string caption;
    std::string text;
    MessageIcon icon;
    MessageButtons buttons;
};

class MessageRecorder final : public MessageSink {
  public:
    // `own` is declared before `target`, so the pointer is taken from a layer that already exists.
    MessageRecorder() : own(std::make_unique<MessageLayer>()), target(own.get()) { attach(); }
    explicit MessageRecorder(MessageLayer& recorded) : target(&recorded) { attach(); }
    // Puts back the sink found at attach time, so nested recorders on one layer must be destroyed
    // in reverse order of creation.
    ~MessageRecorder() override {
        target->setSink(previous);
        target->setEcho(true);
    }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    MessageLayer& layer() { return *target; }

    MessageAnswer show(std::string_view caption, std::string_view text, MessageIcon icon,
                       MessageButtons buttons) override {
        // The views are copied into strings because they need not outlive this call.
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
    // Shared by both constructors; the sink it replaces is kept for the destructor.
    void attach() {
        previous = target->setSink(this);
        target->setEcho(false);
    }

    std::unique_ptr<MessageLayer> own;
    // Points at `own` or at the caller's layer, which must then outlive the recorder.
    MessageLayer* target;
    MessageSink* previous = nullptr;
};

} // namespace dp::test
