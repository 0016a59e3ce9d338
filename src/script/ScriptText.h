// Faults of script.txt's raw text that the compiler cannot word, found before it runs: a file
// saved as UTF-16, a line past the 256 characters a line may have, a text whose closing double
// quote is missing. The compiler's own diagnostics on such a line follow from the fault and say
// nothing more, so the checker shows these instead.
#pragma once

#include "core/Diagnostic.h"

#include <string_view>
#include <vector>

namespace dp {

struct ScriptTextFaults {
    bool utf16 = false; // the one fault then: nothing else in the file means anything
    std::vector<Diagnostic> diagnostics;
};

// Lines are numbered as the compiler numbers them: CR, LF and CR LF each end one.
ScriptTextFaults scanScriptText(std::string_view text);

} // namespace dp
