// The one reporter of the system: every message of every subsystem goes through a
// MessageLayer, which decides where it goes, and each goes to one place. show() is a message
// box, written also as one line "CAPTION: text"; notice() is a line only, "demoplayer: text" (or
// another sender's name, as the audio output's "audio: "), for what the run says without
// stopping anyone (a file it will not read, a fall-back it took). Both lines go to one stream,
// stderr unless set. report() takes a diagnostic record (core/Diagnostic.h, the script
// compiler's): to the record sink when one is installed (the checker's, --timeline's, edit
// mode's), else an error becomes a box in the system's own words and the rest is dropped. What
// a mode prints as its result (--timeline's cue sheet) goes to the output stream, stdout unless
// set, through the same layer.
//
// The engine context owns one layer and hands it to whatever reports. Without an installed sink
// the layer shows the platform's own box (SDL's, or the page's in a browser); with dialogs off
// (--no-dialogs, DEMOPLAYER_NO_DIALOGS=1, or no display) it never blocks and answers Yes to a
// question; tests and the checker install their own sink.
#pragma once

#include "core/Diagnostic.h"

#include <cstdio>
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

    // Silences the one-line copy of the boxes (tests that expect many messages, the checker).
    void setEcho(bool enabled) { echo_ = enabled; }

    // One line "FROM: text" on the stream, nothing else; the text is one line.
    void notice(std::string_view text, std::string_view from = "demoplayer");
    // Lines another process of ours already said through its own reporter (a capture's parts),
    // passed on as they are.
    void relay(std::string_view lines);

    // A diagnostic record: to the record sink alone when one is installed; without one an error
    // is shown as a box of `caption` and `boxText` (the system's own words for it), and a warning
    // or a note goes nowhere.
    void report(const Diagnostic& diagnostic, std::string_view caption, std::string_view boxText);
    // Installs the record sink (not owned) and returns the previous one; null: none.
    DiagnosticSink* setDiagnostics(DiagnosticSink* sink);
    DiagnosticSink* diagnostics() const { return diagnostics_; }
    // A line in words of its own (the checker's "script.txt:3:1: error: ..." lines) on the
    // stream, as it is; the text is one line.
    void print(std::string_view line);
    // Where the lines go (not owned); null: nowhere. Returns the previous stream.
    std::FILE* setStream(std::FILE* stream);
    // The stream itself, for a writer that redraws its line in place (the capture's progress).
    std::FILE* stream() const { return stream_; }

    // What a mode prints as its result (--timeline's cue sheet, --help, the benchmark's table,
    // edit mode's Copy), on the output stream, apart from the messages so that it can be piped;
    // a line or lines, a newline added where the text does not end in one, flushed at once.
    void output(std::string_view text);
    // Where the output goes (not owned), stdout unless set; null: nowhere. Returns the previous.
    std::FILE* setOutput(std::FILE* stream);
    // The output stream itself, for a listing written in pieces (--list-devices).
    std::FILE* outputStream() const { return output_; }

  private:
    MessageSink* sink_ = nullptr;
    DiagnosticSink* diagnostics_ = nullptr;
    bool dialogs_ = true;
    bool echo_ = true;
    std::FILE* stream_ = stderr;
    std::FILE* output_ = stdout;
};

// The platform's own box, which the layer shows without a sink and with dialogs on: SDL's modal
// box without an owner on the desktop (MessageBoxSdl.cpp), the page's in a browser
// (MessageBoxWeb.cpp). It answers Yes (or Ok) where it cannot ask.
MessageAnswer showSystemBox(std::string_view caption, std::string_view text, MessageIcon icon,
                            MessageButtons buttons);

// printf-style formatting of the system's message texts.
std::string formatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace dp
