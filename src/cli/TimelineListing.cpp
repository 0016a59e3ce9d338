/*
 * Compiles the script without playing it, gathers its events and slides into one sorted list and
 * prints a row for each. printTimeline gives the compile a message layer of its own, whose
 * diagnostics go to an ErrorPrinter that passes errors on to the caller's reporter and counts
 * them. cuesOf reads the tables the compile fills, so it has to run after it. Errors therefore
 * come out ahead of the rows, and their count decides the return value without holding back the
 * listing.
 */
#include "cli/TimelineListing.h"

#include "app/Application.h"
#include "audio/ModulePosition.h"
#include "core/Diagnostic.h"
#include "data/FileSystem.h"
#include "platform/MessageBox.h"
#include "scene/Scene.h"
#include "scene/SceneRegistry.h"
#include "script/Script.h"
#include "texture/TextureServer.h"

#include <algorithm>
#include <string>
#include <vector>

namespace dp {

namespace {

constexpr const char* kScriptName = "script.txt";

// Lets through and counts errors alone; a diagnostic of another severity is dropped and leaves the
// exit status at 0.
class ErrorPrinter final : public DiagnosticSink {
  public:
    explicit ErrorPrinter(MessageLayer& reporter) : out(reporter) {}
    void report(const Diagnostic& d) override {
        if (d.severity != Severity::Error) return;
        ++errors;
        out.print(formatDiagnostic(d));
    }
    MessageLayer& out;
    std::int32_t errors = 0;
};

// One row before formatting. A line of 0 means no origin was recorded, and a null scene is printed
// as "?".
struct Cue {
    std::int32_t time = 0;
    bool setup = false;
    std::int32_t line = 0;
    const Scene* scene = nullptr;
    std::string command;
};

// %g keeps six significant digits and drops trailing zeros: 1.0 gives "1", 1.04 gives "1.04",
// 1234567 gives "1.23457e+06".
std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

std::string quoted(const char* text) {
    return std::string("\"") + text + "\"";
}

std::string describe(const TimelineEvent& e) {
    switch (e.kind) {
    case EventKind::Show:
        return "show (layer " + number(e.floatValue) + ")";
    case EventKind::Hide:
        return "hide";
    case EventKind::CommandString:
        return "command " + quoted(e.paramName) + ", " + quoted(e.textValue);
    case EventKind::CommandFloat:
        return "command " + quoted(e.paramName) + ", " + number(e.floatValue);
    case EventKind::SetupString:
        return "setup " + quoted(e.paramName) + ", " + quoted(e.textValue);
    case EventKind::SetupFloat:
        return "setup " + quoted(e.paramName) + ", " + number(e.floatValue);
    case EventKind::Timer:
        return "timer " + number(e.floatValue);
    }
    // Reached only by a kind without a case above; a new EventKind needs its own case or its rows
    // read "?".
    return "?";
}

std::vector<Cue> cuesOf(const Script& script) {
    std::vector<Cue> cues;
    const ScriptSources& sources = script.sources();
    const auto& events = script.eventTable();
    for (std::size_t i = 0; i < events.size(); ++i) {
        const TimelineEvent& e = *events[i];
        const bool setup = e.kind == EventKind::SetupFloat || e.kind == EventKind::SetupString;
        const std::int32_t line =
            i < sources.eventOrigins.size() ? sources.eventOrigins[i].line : 0;
        cues.push_back({e.time, setup, line, e.scene, describe(e)});
    }
    const auto& slides = script.slideTable();
    for (std::size_t i = 0; i < slides.size(); ++i) {
        const Slide& s = *slides[i];
        const std::int32_t line =
            i < sources.slideOrigins.size() ? sources.slideOrigins[i].line : 0;
        // The length is subtracted in 64 bits, so far-apart times cannot overflow: a slide from
        // 23040 to 26040 reads "over 3000 ms".
        cues.push_back({s.startTime, false, line, s.scene,
                        "slide " + quoted(s.paramName) + ", " + number(s.fromValue) + " -> " +
                            number(s.toValue) + " over " +
                            std::to_string(std::int64_t(s.endTime) - s.startTime) + " ms"});
    }
    // A setup at 5000 comes before a show at 0, because the setup flag is compared before the
    // time. Cues equal in all three keys stay as they were added, events ahead of slides.
    std::stable_sort(cues.begin(), cues.end(), [](const Cue& a, const Cue& b) {
        if (a.setup != b.setup) return a.setup;
        if (a.time != b.time) return a.time < b.time;
        return a.line < b.line;
    });
    return cues;
}

} // namespace

int printTimeline(SceneRegistry& registry, FileSystem& scriptFiles, FileSystem& assetFiles,
                  FileSystem& musicFiles, MessageLayer& reporter) {
    FileReader& reader = scriptFiles.reader();
    if (!reader.open(kScriptName, Application::kMaxScriptBytes)) {
        Diagnostic d;
        d.file = kScriptName;
        d.text = "cannot be opened";
        d.hint = fileErrorText(scriptFiles.reader().error());
        reporter.print(formatDiagnostic(d));
        return 1;
    }
    TextureBindingCache bindings;
    TextureServer textures(bindings);
    // The compile's own layer is silent: its records are the reporter's lines.
    MessageLayer messages;
    messages.setEcho(false);
    messages.setDialogsEnabled(false);
    Script script(&registry, &textures, messages);
    ErrorPrinter errors(reporter);
    // Has to be in place before compile, or the errors would neither be printed nor counted.
    messages.setDiagnostics(&errors);
    script.setCascadesAsNotes(true);
    script.compile(reader, &assetFiles);
    reader.close();

    ModuleRows rows;
    const ScriptSettings& settings = script.settings();
    // Music that is no module, or cannot be opened, leaves the rows unfilled; the listing goes on
    // and the exit status is unaffected.
    if (settings.musicIsModule && settings.musicFile[0] != '\0') {
        FileReader& music = musicFiles.reader();
        if (music.open(settings.musicFile, Application::kMaxMusicBytes))
            rows.open({music.data(), std::size_t(music.size())});
        music.close();
    }

    for (const Cue& cue : cuesOf(script)) {
        // These dashes stay for a setup, which has no moment on the clock.
        char ms[16] = "-";
        char clock[16] = "-";
        char musical[24] = "-";
        if (!cue.setup) {
            // Only the clock is held at zero: a cue at -500 shows -500 in the first column and
            // 00:00.000 in the second.
            const std::int32_t t = std::max(cue.time, 0);
            std::snprintf(ms, sizeof ms, "%d", int(cue.time));
            // For 23040: 0 minutes, 23040 / 1000 % 60 = 23 seconds and 40 ms, giving 00:23.040.
            std::snprintf(clock, sizeof clock, "%02d:%02d.%03d", t / 60000, t / 1000 % 60,
                          t % 1000);
            // Module time is counted from startTime: with a start of 2000, a cue at 5000 is looked
            // up at 3000.
            const ModulePosition at = rows.at(cue.time - settings.startTime);
            if (at.valid())
                std::snprintf(musical, sizeof musical, "%d:%d", int(at.order), int(at.row));
        }
        reporter.output(formatMessage("%8s  %9s  %-6s  %-12s  %s  %s:%d", ms, clock, musical,
                                      cue.scene ? cue.scene->name : "?", cue.command.c_str(),
                                      kScriptName, int(cue.line)));
    }
    return errors.errors > 0 ? 1 : 0;
}

} // namespace dp
