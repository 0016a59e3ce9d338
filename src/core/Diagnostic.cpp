/*
 * Words a diagnostic as a single line: formatDiagnostic joins the place, the severity's name from
 * severityName, the text and the hint.
 */
#include "core/Diagnostic.h"

namespace dp {

const char* severityName(Severity severity) {
    switch (severity) {
    case Severity::Note:
        return "note";
    case Severity::Warning:
        return "warning";
    case Severity::Error:
        return "error";
    }
    return "error";
}

std::string formatDiagnostic(const Diagnostic& d) {
    std::string out = d.file;
    if (d.line > 0) {
        out += ':' + std::to_string(d.line);
        if (d.column > 0) out += ':' + std::to_string(d.column);
    }
    if (!out.empty()) out += ": ";
    out += severityName(d.severity);
    out += ": ";
    out += d.text;
    if (!d.hint.empty()) out += " (" + d.hint + ")";
    // A record is one line, whatever its texts hold.
    for (char& c : out)
        if (c == '\n' || c == '\r') c = ' ';
    return out;
}

} // namespace dp
