// The one message layer of the system: every message of every subsystem goes through a
// MessageLayer's show(). Each message is also written to stderr as one line "CAPTION: text".
//
// The application owns one layer and hands it to whatever reports. Without an installed sink
// the layer shows a modal SDL box without an owner; with dialogs off (--no-dialogs,
// DEMOPLAYER_NO_DIALOGS=1, or no display) it never blocks and answers Yes to a question; tests
// and the checker install their own sink.
#pragma once

#include <string>
#include <string_view>

namespace dp {

enum class MessageIcon { None, Warning, Error, Information };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

class MessageSink {
  public:
    virtual ~MessageSink() = default;
    virtual MessageAnswer show(std::string_view caption, std::string_view text, MessageIcon icon,
                               MessageButtons buttons) = 0;
};

class MessageLayer {
  public:
    // Dialogs start as DEMOPLAYER_NO_DIALOGS says; the echo starts on.
    MessageLayer();
    MessageLayer(const MessageLayer&) = delete;
    MessageLayer& operator=(const MessageLayer&) = delete;

    // Writes "CAPTION: text" to stderr, then asks the installed sink (or shows the box).
    MessageAnswer show(std::string_view caption, std::string_view text,
                       MessageIcon icon = MessageIcon::None,
                       MessageButtons buttons = MessageButtons::Ok);

    // Installs `sink` (not owned) and returns the previous one. nullptr restores the box.
    MessageSink* setSink(MessageSink* sink_);

    // Off: the box is never shown, messages go to stderr only (an installed sink still hears
    // them).
    void setDialogsEnabled(bool enabled) { dialogs_ = enabled; }
    bool dialogsEnabled() const { return dialogs_; }

    // Silences the stderr copy (tests that expect many messages, the checker).
    void setEcho(bool enabled) { echo_ = enabled; }

  private:
    MessageSink* sink_ = nullptr;
    bool dialogs_ = true;
    bool echo_ = true;
};

// printf-style formatting of the system's message texts.
std::string formatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace dp
