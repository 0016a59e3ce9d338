// The one message layer of the system: every message of every subsystem goes through
// showMessage(). Each message is also written to stderr as one line "CAPTION: text".
//
// The installed MessageSink decides how the message is shown: the SDL sink shows a modal box
// without an owner; the stderr-only sink (--no-dialogs, DEMOPLAYER_NO_DIALOGS=1, or no display)
// never blocks and answers Yes to a question; tests install a recording sink.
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

// Writes "CAPTION: text" to stderr, then asks the installed sink.
MessageAnswer showMessage(std::string_view caption, std::string_view text,
                          MessageIcon icon = MessageIcon::None,
                          MessageButtons buttons = MessageButtons::Ok);

// Installs `sink` (not owned) and returns the previous one. nullptr restores the default sink.
MessageSink* setMessageSink(MessageSink* sink);

// Turns message boxes off for the whole process: messages go to stderr only.
void setDialogsEnabled(bool enabled);
bool dialogsEnabled();

// Silences the stderr copy (tests that expect many messages).
void setMessageEcho(bool enabled);

// printf-style formatting of the system's message texts.
std::string formatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace dp
