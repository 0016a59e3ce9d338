// Diagnostics are records, not texts: whoever finds a fault (the script compiler, an image
// decoder, the checker) says where and what, and the reporter decides how it is shown
// (MessageLayer::report): to a record sink where one is installed (the checker prints every
// record as one compiler-style line), else the errors as message boxes with the system's exact
// texts and the rest dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dp {

enum class Severity { Note, Warning, Error };

struct Diagnostic {
    std::string file;        // "script.txt", an image's name; empty: none
    std::int32_t line = 0;   // from 1; 0: none
    std::int32_t column = 0; // from 1, in bytes of the line; 0: none
    Severity severity = Severity::Error;
    std::string text; // what is wrong, as the system words it
    std::string hint; // what to do about it; may be empty
};

class DiagnosticSink {
  public:
    virtual ~DiagnosticSink() = default;
    virtual void report(const Diagnostic& diagnostic) = 0;
};

// "error", "warning" or "note".
const char* severityName(Severity severity);

// FILE:LINE:COLUMN: SEVERITY: TEXT (HINT), without the parts that are missing; one line.
std::string formatDiagnostic(const Diagnostic& diagnostic);

} // namespace dp
