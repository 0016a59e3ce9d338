/*
 * Formats messages as lines on stdio streams, and picks between an installed sink, the system's
 * box and a preset answer. Message lines pass through writeLine, while relay and output write
 * their text with its line breaks intact. The streams and sinks are borrowed pointers, so each
 * must stay valid while installed; every setter returns the old one so that a caller can put it
 * back.
 */
#include "platform/MessageBox.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace dp {

namespace {

// One line per message, whatever line breaks its text has.
void writeLine(std::FILE* stream, std::string line) {
    if (!stream) return;
    // Each break character becomes one space, so "a\r\nb" gives two spaces between a and b.
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

// Unset, empty and "0" leave dialogs on; any other value, even "no", turns them off.
bool dialogsFromEnvironment() {
    const char* v = std::getenv("DEMOPLAYER_NO_DIALOGS");
    return !(v && std::strcmp(v, "0") != 0 && *v != '\0');
}

} // namespace

MessageLayer::MessageLayer() : dialogs_(dialogsFromEnvironment()) {}

MessageAnswer MessageLayer::show(std::string_view caption, std::string_view text, MessageIcon icon,
                                 MessageButtons buttons) {
    // Written before the box, which may block, so the line is already out while the question
    // waits.
    if (echo_) {
        std::string line(caption);
        line += ": ";
        line += text;
        writeLine(stream_, line);
    }
    if (sink_) return sink_->show(caption, text, icon, buttons);
    if (!dialogs_) return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
    return showSystemBox(caption, text, icon, buttons);
}

void MessageLayer::notice(std::string_view text, std::string_view from) {
    std::string line(from);
    line += ": ";
    line += text;
    writeLine(stream_, line);
}

void MessageLayer::relay(std::string_view lines) {
    // The empty test also guards back() below, which is undefined on an empty view.
    if (!stream_ || lines.empty()) return;
    std::fwrite(lines.data(), 1, lines.size(), stream_);
    if (lines.back() != '\n') std::fputc('\n', stream_);
    std::fflush(stream_);
}

void MessageLayer::report(const Diagnostic& diagnostic, std::string_view caption,
                          std::string_view boxText) {
    if (diagnostics_) {
        diagnostics_->report(diagnostic);
    } else if (diagnostic.severity == Severity::Error) {
        show(caption, boxText, MessageIcon::None, MessageButtons::Ok);
    }
}

DiagnosticSink* MessageLayer::setDiagnostics(DiagnosticSink* sink) {
    DiagnosticSink* previous = diagnostics_;
    diagnostics_ = sink;
    return previous;
}

void MessageLayer::print(std::string_view line) {
    writeLine(stream_, std::string(line));
}

std::FILE* MessageLayer::setStream(std::FILE* stream) {
    std::FILE* previous = stream_;
    stream_ = stream;
    return previous;
}

void MessageLayer::output(std::string_view text) {
    if (!output_) return;
    std::fwrite(text.data(), 1, text.size(), output_);
    // Unlike relay, an empty text prints a bare newline.
    if (text.empty() || text.back() != '\n') std::fputc('\n', output_);
    std::fflush(output_);
}

std::FILE* MessageLayer::setOutput(std::FILE* stream) {
    std::FILE* previous = output_;
    output_ = stream;
    return previous;
}

MessageSink* MessageLayer::setSink(MessageSink* newSink) {
    MessageSink* previous = sink_;
    sink_ = newSink;
    return previous;
}

std::string formatMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // This pass only measures. It uses up the copy, leaving args fresh for the second pass.
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // n leaves out the terminator: "%d" with 42 gives 2. A negative n, a formatting error, yields
    // an empty string.
    std::string out(n > 0 ? std::size_t(n) : 0, '\0');
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, args);
    va_end(args);
    return out;
}

} // namespace dp
