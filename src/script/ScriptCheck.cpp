/*
 * Compiles a presentation's script into throwaway or given objects and then examines the result
 * for what would play wrong without a message. checkScript prepares the file readers,
 * checkPresentationInto runs the text scan, the compile and the Checker in that order, and
 * checkScript prints the outcome and turns it into an exit status. Compile faults and the
 * Checker's findings gather in one list, the Collector's, which is then filtered, sorted by line
 * and counted. The Checker reads the compiled records side by side with ScriptSources, so that a
 * finding about an event, slide or texture points at the line and argument it came from.
 */
#include "script/ScriptCheck.h"

#include "audio/MusicDecoder.h"
#include "core/Diagnostic.h"
#include "core/FixedText.h"
#include "data/FileSystem.h"
#include "platform/MessageBox.h"
#include "scene/Scene.h"
#include "scene/SceneDescription.h"
#include "scene/SceneRegistry.h"
#include "script/Script.h"
#include "script/ScriptSyntax.h"
#include "script/ScriptText.h"
#include "texture/TextureServer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>

namespace dp {

namespace {

// Both the name opened through the script's reader and the file name written into the findings, so
// all of them refer to the script by one spelling.
constexpr const char* kScriptName = "script.txt";
// The largest texture edge the checker lets pass: drivers without a context to ask differ, and
// a larger picture is rarely meant.
constexpr std::uint32_t kMaxTextureEdge = 8192;
// The rate both decoder openers are asked for. The music's length is worked out from the frequency
// the decoder's own format reports, not from this constant.
constexpr std::int32_t kCheckRate = 44100;

// Stands in as the message layer's sink while the script compiles. Its list is public because the
// Checker then appends to the same list directly, without going through report.
class Collector final : public DiagnosticSink {
  public:
    void report(const Diagnostic& d) override { list.push_back(d); }
    std::vector<Diagnostic> list;
};

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// %g keeps six significant digits and drops trailing zeros, so a layer stored as 3.0 reads "3" and
// 0.25 reads "0.25", while 1234567 becomes "1.23457e+06".
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Looks at the compiled presentation as a whole, for what plays wrong without a message.
class Checker {
  public:
    // Keeps references only: the script, the texture server, both file systems and the output list
    // must outlive the checker. The output list may already hold the compiler's diagnostics; the
    // checks only append to it.
    Checker(const Script& compiled, const TextureServer& textureServer, FileSystem& assetFiles,
            FileSystem& musicFiles, std::vector<Diagnostic>& output)
        : script_(compiled), sources_(compiled.sources()), textures_(textureServer),
          assets_(assetFiles), music_(musicFiles), out_(output) {}

    // The order of the calls shows in the report: the final sort is stable, so findings on the
    // same line and column stay in the order the checks made them. Checks that offer suggestions
    // also draw on one shared budget, the earlier ones first.
    void run(const CheckOptions& options) {
        checkWindow();
        checkHides();
        checkRenderTextureLayers();
        checkCreditCards();
        checkTextures();
        checkDeclarations();
        checkEvents();
        checkSlides();
        checkMusic();
        checkUnresolved();
        for (const SceneDescription* always : options.alwaysPresent)
            if (always) checkFiles(*always, LineOrigin{}, "");
    }

    // Filled by checkMusic and read after run for the last part of the report's summary.
    std::string musicSummary;

  private:
    // `argument` counts from 0, while the columns it selects count from 1: argument 1 is the
    // second argument of the line. An index past the recorded columns gives column 0 instead of
    // reading beyond the array.
    void warn(const LineOrigin& origin, std::size_t argument, std::string text,
              std::string hint = {}) {
        Diagnostic d;
        d.file = kScriptName;
        d.line = origin.line;
        d.column = argument < origin.columns.size() ? origin.columns[argument] : 0;
        d.severity = Severity::Warning;
        d.text = std::move(text);
        d.hint = std::move(hint);
        out_.push_back(std::move(d));
    }

    // Relies on warn appending exactly one record at the back of the list, which is then
    // downgraded. Notes count neither as errors nor as warnings, so they do not change the exit
    // status even in a strict run.
    void note(const LineOrigin& origin, std::size_t argument, std::string text,
              std::string hint = {}) {
        warn(origin, argument, std::move(text), std::move(hint));
        out_.back().severity = Severity::Note;
    }

    // A power of two has one bit set, which n - 1 clears: 64 & 63 is 0, but 640 & 639 is 512. Zero
    // needs its own test because the bit trick alone would accept it.
    static bool isPowerOfTwo(std::uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

    const ScriptSources::Declaration* declarationOf(const Scene* scene) const {
        for (const ScriptSources::Declaration& d : sources_.declarations)
            if (d.scene == scene) return &d;
        return nullptr;
    }

    // Each test first asks whether a script line set the value, so that defaults bring no warning
    // and every warning has a line to point at.
    void checkWindow() {
        const std::string_view title = script_.settings().title;
        if (sources_.titleOrigin.line > 0 &&
            std::any_of(title.begin(), title.end(), [](char c) { return (c & 0x80) != 0; }))
            warn(sources_.titleOrigin, 0, "the window title is not ASCII",
                 "it is shown as ASCII: the other characters come out wrong");
        const ScriptSettings& settings = script_.settings();
        // A duration of 0 counts as not set. A start equal to the duration passes; only a later
        // one is reported.
        if (sources_.startOrigin.line > 0 && settings.duration > 0 &&
            settings.startTime > settings.duration)
            warn(sources_.startOrigin, 0,
                 "start " + std::to_string(settings.startTime) + " is after the duration " +
                     std::to_string(settings.duration),
                 "the presentation ends before it starts");
        if (sources_.sizeOrigin.line == 0) return;
        // One warning covers both sides. It points at the width when that is below 1, even if the
        // height is too, and at the height otherwise.
        if (script_.settings().width < 1 || script_.settings().height < 1)
            warn(sources_.sizeOrigin, script_.settings().width < 1 ? 0 : 1,
                 "window size " + std::to_string(script_.settings().width) + " x " +
                     std::to_string(script_.settings().height) + " is below 1 x 1",
                 "no window can be opened");
    }

    // Walks the load lines and the texture server's entries in step to learn which picture came
    // from which line. This pairing holds only if the server had no entries before this script was
    // compiled.
    void checkTextures() {
        // Entries are added in the order of the lines that loaded them.
        const auto* entry = textures_.entries.head;
        for (const ScriptSources::TextureLoad& load : sources_.textures) {
            // A load that failed has no entry to pair with, so the entry pointer must stay where
            // it is; moving it here would report each later picture on the wrong line.
            if (!load.loaded) continue;
            if (!entry) break;
            const Image* image = entry->item->image.get();
            // Advances before the image is tested: an entry without an image still uses up its
            // load line, and skipping the step would shift every pair after it.
            entry = entry->next;
            if (!image) continue;
            // The limit itself passes: an edge of 8192 is accepted and 8193 is reported.
            if (image->width > kMaxTextureEdge || image->height > kMaxTextureEdge)
                warn(load.origin, 0,
                     "texture " + quoted(load.name) + " is " + std::to_string(image->width) +
                         " x " + std::to_string(image->height) + " pixels",
                     "an edge over " + std::to_string(kMaxTextureEdge) +
                         " does not load on many GL drivers");
            // Only a note, so a strict check still succeeds with such pictures.
            if (!isPowerOfTwo(image->width) || !isPowerOfTwo(image->height))
                note(load.origin, 0,
                     "texture " + quoted(load.name) + " is " + std::to_string(image->width) +
                         " x " + std::to_string(image->height) +
                         ": its sides are not powers of two",
                     "some OpenGL 1.1 drivers refuse it");
            if (image->rowsMissing)
                warn(load.origin, 0,
                     "the data of " + quoted(load.file) + " ends before its last row",
                     "the rest of the picture stays black");
        }
    }

    // Names match without case. A load line that failed does not count, so a parameter or scene
    // that uses its name is reported as well.
    bool textureLoaded(std::string_view name) const {
        for (const ScriptSources::TextureLoad& load : sources_.textures)
            if (load.loaded && equalsNoCase(load.name, name)) return true;
        return false;
    }

    // The candidates for a "did you mean" hint. Failed loads are left out so that the hint does
    // not propose a name that would not work either.
    std::vector<std::string> loadedTextureNames() const {
        std::vector<std::string> names;
        for (const ScriptSources::TextureLoad& load : sources_.textures)
            if (load.loaded) names.push_back(load.name);
        return names;
    }

    // Tries to open each file the description lists and puts all failures into one warning, joined
    // by commas, instead of one warning per file. Any failure to open counts, whatever its cause.
    void checkFiles(const SceneDescription& description, const LineOrigin& origin,
                    const std::string& instance) {
        std::string missing;
        FileReader& reader = assets_.reader();
        for (const char* file : description.files)
            if (!reader.open(file)) missing += std::string(missing.empty() ? "" : ", ") + file;
        // Each open above takes over the same reader, so a single close at the end lets go of the
        // last file.
        reader.close();
        if (missing.empty()) return;
        const std::string who = instance.empty()
                                    ? std::string(description.typeName)
                                    : std::string(description.typeName) + " " + quoted(instance);
        // The overlay's files are the program's own: the way to them is named.
        const bool overlay = equalsNoCase(description.typeName, "DebugOverlay");
        warn(origin, 1, who + " reads files that are missing: " + missing,
             overlay ? "demoplayer --new NEWDIR writes them; copy its debug/ folder here" : "");
    }

    // A hide of a scene never shown, or before its first show, does nothing.
    void checkHides() {
        // The earliest show time of each scene, taken from the whole table because script lines
        // need not be in time order. With shows at 5000 and 2000 the entry is 2000: a hide at 1500
        // is reported, one at 2000 is not.
        std::map<const Scene*, std::int32_t> firstShow;
        for (const TimelineEvent* e : script_.eventTable())
            if (e->kind == EventKind::Show) {
                const auto found = firstShow.find(e->scene);
                if (found == firstShow.end() || e->time < found->second)
                    firstShow[e->scene] = e->time;
            }
        // Origins run parallel to the event table, so one index serves both. It is held below both
        // sizes because records may also be appended without a script line.
        for (std::size_t i = 0; i < script_.eventTable().size() && i < sources_.eventOrigins.size();
             ++i) {
            const TimelineEvent& e = *script_.eventTable()[i];
            // The scene's name is read just below, so an event without a scene has to be skipped
            // first.
            if (e.kind != EventKind::Hide || !e.scene) continue;
            const auto found = firstShow.find(e.scene);
            const std::string name = quoted(e.scene->name);
            if (found == firstShow.end())
                warn(sources_.eventOrigins[i], 1, "hide of " + name + ", which is never shown",
                     "the line does nothing");
            else if (e.time >= 0 && e.time < found->second) // a negative time has its own
                warn(sources_.eventOrigins[i], 0,
                     "hide of " + name + " at " + std::to_string(e.time) +
                         " comes before its first show at " + std::to_string(found->second),
                     "it does nothing then");
        }
    }

    // A render-to-texture helper shows nothing by itself: the first "cut" or "motionblur"
    // instance drawn after it shows its square. One drawn before it (a lower layer) leaves every
    // scene from the helper on drawn into the square and never shown over the window.
    void checkRenderTextureLayers() {
        // A scene has a key here once an event names it and its type is FxRenderTexture; the value
        // tells whether it is a helper. Scenes of other types stay out of the map, which is how
        // the second pass ignores them.
        std::map<const Scene*, bool> helper;
        std::unordered_set<const Scene*> blurs;
        for (const TimelineEvent* e : script_.eventTable()) {
            if (!e->scene || !e->scene->description() ||
                !equalsNoCase(e->scene->description()->typeName, "FxRenderTexture"))
                continue;
            // try_emplace leaves a role found earlier untouched. A scene whose "type" is never set
            // keeps false and is treated like a "cut".
            helper.try_emplace(e->scene, false);
            if ((e->kind != EventKind::SetupString && e->kind != EventKind::CommandString) ||
                !equalsNoCase(e->paramName, "type"))
                continue;
            // Only setups decide the role, and the last one in table order wins: "helper" followed
            // by "cut" leaves the scene a non-helper.
            if (e->kind == EventKind::SetupString && equalsNoCase(e->textValue, "helper"))
                helper[e->scene] = true;
            else if (e->kind == EventKind::SetupString && equalsNoCase(e->textValue, "cut"))
                helper[e->scene] = false;
            // A "motionblur" given as a command is remembered too, but only to choose the word in
            // the message; the role changes only when it is a setup.
            if (equalsNoCase(e->textValue, "motionblur")) {
                blurs.insert(e->scene);
                if (e->kind == EventKind::SetupString) helper[e->scene] = false;
            }
        }
        const auto& events = script_.eventTable();
        // Second pass, possible only once every role is known: each show of a helper is compared
        // with all shows of non-helpers, whatever their times, by layer alone.
        for (std::size_t i = 0; i < events.size() && i < sources_.eventOrigins.size(); ++i) {
            const TimelineEvent& h = *events[i];
            // The count test comes before the index operator, which would otherwise insert every
            // unrelated scene into the map and make it pass for a "cut".
            if (h.kind != EventKind::Show || !helper.count(h.scene) || !helper[h.scene]) continue;
            const TimelineEvent* below = nullptr;
            bool shownAfter = false;
            for (const TimelineEvent* e : events) {
                if (e->kind != EventKind::Show || !helper.count(e->scene) || helper[e->scene])
                    continue;
                // An equal layer counts as drawn after the helper. Otherwise `below` ends as the
                // highest layer under it: with the helper on 5 and others on 2 and 3 it is the one
                // on 3, and the warning names that scene. One more on layer 5 or above silences
                // the warning.
                if (e->floatValue >= h.floatValue)
                    shownAfter = true;
                else if (!below || e->floatValue > below->floatValue)
                    below = e;
            }
            // With no other render-texture scene shown at all there is nothing to compare with, so
            // the helper is left without a warning.
            if (shownAfter || !below) continue;
            const std::string blur = quoted(below->scene->name);
            warn(sources_.eventOrigins[i], 2,
                 "render-to-texture helper " + quoted(h.scene->name) + " is on layer " +
                     number(h.floatValue) + ", above its " +
                     (blurs.count(below->scene) ? "motionblur" : "cut") + " scene " + blur +
                     " on layer " + number(below->floatValue),
                 "put the helper on a lower layer: " + blur +
                     " shows only what is drawn after the helper");
        }
    }

    // A picture loaded under a name near one of the credits' fixed card names is meant as it.
    void checkCreditCards() {
        // Without a QuadCreditos instance the card names mean nothing, and the whole check is
        // skipped.
        const SceneDescription* credits = nullptr;
        for (const ScriptSources::Declaration& d : sources_.declarations)
            if (d.scene && d.scene->description() &&
                equalsNoCase(d.scene->description()->typeName, "QuadCreditos"))
                credits = d.scene->description();
        if (!credits) return;
        const std::vector<std::string> cards(credits->textures.begin(), credits->textures.end());
        // Every text value given by a setup or command, in lower case. A loaded name found here is
        // used on purpose somewhere else, so its likeness to a card name is no mistake.
        std::unordered_set<std::string> named;
        for (const TimelineEvent* e : script_.eventTable())
            if (e->kind == EventKind::SetupString || e->kind == EventKind::CommandString)
                named.insert(lowerAscii(e->textValue));
        for (const ScriptSources::TextureLoad& load : sources_.textures) {
            if (!load.loaded || named.count(lowerAscii(load.name))) continue;
            if (std::any_of(cards.begin(), cards.end(),
                            [&](const std::string& card) { return equalsNoCase(card, load.name); }))
                continue;
            // An empty result means no near card name was found; the picture is then taken as
            // unrelated and passes without a word.
            const std::string_view near = closestWord(load.name, cards, &suggestions_);
            if (!near.empty())
                warn(load.origin, 1,
                     "texture name " + quoted(load.name) + " is none of the credits' card names",
                     "did you mean " + quoted(near) + "?");
        }
    }

    // Handles each successful declaration on its own: repeated name, never shown, missing files,
    // faults in its data, and textures it draws that were not loaded. A failed one has no scene
    // and is skipped, since the compiler has already reported it.
    void checkDeclarations() {
        std::unordered_set<const Scene*> shownScenes;
        for (const TimelineEvent* e : script_.eventTable())
            if (e->kind == EventKind::Show) shownScenes.insert(e->scene);
        for (const ScriptSources::Declaration& d : sources_.declarations) {
            if (!d.scene) continue;
            const std::vector<std::size_t>* same = sources_.declarationsNamed(d.instanceName);
            if (same && &sources_.declarations[same->front()] != &d)
                warn(d.origin, 1,
                     "scene " + quoted(d.instanceName) + " is declared again (first on line " +
                         std::to_string(sources_.declarations[same->front()].origin.line) + ")",
                     "the later one wins");
            // Looked up by scene pointer, not by name, so declarations that share a name are
            // judged by the instance each of them made.
            if (!shownScenes.count(d.scene))
                warn(d.origin, 1,
                     "scene " + quoted(d.instanceName) + " is declared but never shown",
                     "add a \"show\" line");
            const SceneDescription* description = d.scene->description();
            if (!description) continue;
            checkFiles(*description, d.origin, d.instanceName);
            // The scene inspects its own data files. Each fault is taken as a copy because its
            // place is rewritten to the instance name on the "declare" line; its severity is kept,
            // so these can be errors as well as warnings.
            for (Diagnostic fault : d.scene->dataFaults(assets_)) {
                fault.file = kScriptName;
                fault.line = d.origin.line;
                fault.column = d.origin.columns[1];
                out_.push_back(std::move(fault));
            }
            std::string missing;
            // Two sources of names are merged before the lookup: the textures fixed by the scene's
            // type and those its data files mention. The ones not loaded then share a single
            // warning.
            std::vector<std::string> names(description->textures.begin(),
                                           description->textures.end());
            for (const std::string& name : d.scene->texturesNamedByData(assets_))
                names.push_back(name);
            for (const std::string& name : names)
                if (!textureLoaded(name))
                    missing += std::string(missing.empty() ? "" : ", ") + name;
            if (!missing.empty())
                warn(d.origin, 1,
                     std::string(description->typeName) + " " + quoted(d.instanceName) +
                         " draws textures that are not loaded: " + missing,
                     "load them with \"loadtexture\" under these names");
        }
    }

    // One parameter given to a scene: `argument` is where its name stands on the line.
    void checkParameter(const Scene* scene, const char* name, bool asSetup, bool isText,
                        const char* text, std::initializer_list<float> values,
                        const LineOrigin& origin, std::size_t argument) {
        // The tests run from the name to the use, the kind and the value, and stop at the first
        // fault, so one call gives at most one warning. A scene without a description cannot be
        // judged and is passed over.
        const SceneDescription* description = scene ? scene->description() : nullptr;
        if (!description) return;
        const int index = findSceneParameter(description->parameters, name);
        if (index < 0) {
            std::vector<std::string> names;
            std::string list;
            for (const SceneParameter& p : description->parameters) {
                names.emplace_back(p.name);
                list += std::string(list.empty() ? "" : ", ") + p.name;
            }
            // When no known name is close enough, the hint lists every parameter the type takes
            // instead of a single suggestion.
            const std::string_view near = closestWord(name, names, &suggestions_);
            warn(origin, argument,
                 "unknown parameter " + quoted(name) + " for " + description->typeName,
                 near.empty() ? std::string(description->typeName) + " takes " + list
                              : "did you mean " + quoted(near) + "?");
            return;
        }
        const SceneParameter& p = description->parameters[std::size_t(index)];
        const std::string what = quoted(p.name) + " of " + description->typeName;
        // `uses` is a set of bits, so a parameter may allow setups, commands or both. Slides
        // arrive here with asSetup false and are held to the command rule.
        if (asSetup && !(p.uses & kUseSetup)) {
            warn(origin, argument, what + " does nothing as a setup", "give it as a command");
            return;
        }
        if (!asSetup && !(p.uses & kUseCommand)) {
            warn(origin, argument, what + " does nothing as a command or slide",
                 "give it as a setup");
            return;
        }
        // Every kind other than Number, textures included, is written as text. The value stands
        // right after its name on the line, hence argument + 1 from here on.
        const bool wantsText = p.kind != ParameterKind::Number;
        if (wantsText != isText) {
            warn(origin, argument + 1,
                 what + (wantsText ? " takes text in double quotes" : " takes a number"),
                 isText ? "remove the quotes" : "the number is ignored");
            return;
        }
        if (!isText) {
            // Equal bounds mean the parameter has no range. The test is written as "not inside" so
            // that a NaN, which fails every comparison, is reported too.
            if (p.minimum < p.maximum)
                for (float v : values)
                    if (!(v >= p.minimum && v <= p.maximum)) {
                        // The first value outside is enough: a slide from 300 to 400 on a
                        // parameter limited to 0 to 255 gives one warning, for 300.
                        warn(origin, argument + 1,
                             "value " + number(v) + " for " + what + " is outside " +
                                 number(p.minimum) + " to " + number(p.maximum));
                        break;
                    }
            return;
        }
        // An empty text names no texture and is let through; any other must match the name of a
        // load that succeeded.
        if (p.kind == ParameterKind::Texture && text[0] && !textureLoaded(text)) {
            const std::vector<std::string> names = loadedTextureNames();
            const std::string_view near = closestWord(text, names, &suggestions_);
            warn(origin, argument + 1, "unknown texture name " + quoted(text),
                 near.empty() ? "no \"loadtexture\" line gives this name"
                              : "did you mean " + quoted(near) + "?");
        }
        // Without a list of choices any text is accepted.
        if (p.kind == ParameterKind::Text && p.choices) {
            const std::string choices = p.choices;
            bool found = false;
            std::size_t start = 0;
            std::string readable;
            // Splits the choices at each bar and gathers a readable list on the way. For
            // "helper|cut", ten characters long, the words start at 0 and 7, then start becomes 11
            // and the loop ends. The "<=" lets a bar at the very end add an empty word, which
            // makes empty text a valid choice.
            while (start <= choices.size()) {
                const std::size_t bar = std::min(choices.find('|', start), choices.size());
                const std::string word = choices.substr(start, bar - start);
                found = found || equalsNoCase(word, text);
                readable += std::string(readable.empty() ? "" : ", ") + quoted(word);
                start = bar + 1;
            }
            if (!found)
                warn(origin, argument + 1, what + " does not know " + quoted(text),
                     "it takes " + readable);
        }
    }

    // The time is the first argument of the lines checked here. A time equal to the duration
    // passes, and with no duration set there is no upper limit.
    void checkTime(std::int32_t time, const LineOrigin& origin) {
        if (time < 0)
            warn(origin, 0, "negative time " + std::to_string(time),
                 "the clock starts at 0: it is due before the first frame");
        else if (script_.settings().duration > 0 && time > script_.settings().duration)
            warn(origin, 0,
                 "time " + std::to_string(time) + " is after the duration " +
                     std::to_string(script_.settings().duration));
    }

    void checkEvents() {
        for (std::size_t i = 0; i < script_.eventTable().size() && i < sources_.eventOrigins.size();
             ++i) {
            const TimelineEvent& e = *script_.eventTable()[i];
            const LineOrigin& origin = sources_.eventOrigins[i];
            // The argument index follows the line's layout: a setup has no time, so its parameter
            // name is argument 1, while a command begins with its time and has the name at 2.
            // Setup times are therefore not checked.
            switch (e.kind) {
            case EventKind::SetupString:
            case EventKind::SetupFloat:
                checkParameter(e.scene, e.paramName, true, e.kind == EventKind::SetupString,
                               e.textValue, {e.floatValue}, origin, 1);
                break;
            case EventKind::CommandString:
            case EventKind::CommandFloat:
                checkTime(e.time, origin);
                checkParameter(e.scene, e.paramName, false, e.kind == EventKind::CommandString,
                               e.textValue, {e.floatValue}, origin, 2);
                break;
            case EventKind::Show:
                checkTime(e.time, origin);
                // A show event carries its layer in floatValue; both 0 and 255 are still accepted.
                if (e.floatValue < 0 || e.floatValue > 255)
                    warn(origin, 2, "layer " + number(e.floatValue) + " is outside 0 to 255",
                         "the scene is never drawn");
                break;
            case EventKind::Hide:
            case EventKind::Timer:
                checkTime(e.time, origin);
                break;
            }
        }
    }

    void checkSlides() {
        // For each scene and lower-case parameter name, the slide that ends latest among those
        // visited so far.
        std::map<std::pair<const Scene*, std::string>, std::size_t> last;
        std::vector<std::size_t> order(script_.slideTable().size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // Sorts indexes and not the slides, so that each index still finds its origin. Stable
        // sorting keeps slides with the same start in script order.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return script_.slideTable()[a]->startTime < script_.slideTable()[b]->startTime;
        });
        for (std::size_t i = 0; i < script_.slideTable().size() && i < sources_.slideOrigins.size();
             ++i) {
            const Slide& s = *script_.slideTable()[i];
            const LineOrigin& origin = sources_.slideOrigins[i];
            checkTime(s.startTime, origin);
            if (s.endTime < s.startTime)
                warn(origin, 5, "negative slide duration", "the end value comes at once");
            // Both end values go through the range test, and a slide follows the rules for
            // commands.
            checkParameter(s.scene, s.paramName, false, false, "", {s.fromValue, s.toValue}, origin,
                           2);
        }
        // In start order, each slide against the one before it on the same parameter.
        for (std::size_t i : order) {
            // Skips instead of stopping: the indexes are in start order here, so one without an
            // origin may be followed by others that have one.
            if (i >= sources_.slideOrigins.size()) continue;
            const Slide& s = *script_.slideTable()[i];
            const auto key =
                std::make_pair(static_cast<const Scene*>(s.scene), lowerAscii(s.paramName));
            const auto found = last.find(key);
            if (found != last.end()) {
                const Slide& before = *script_.slideTable()[found->second];
                // A slide that starts exactly when the earlier one ends is no overlap.
                if (s.startTime < before.endTime)
                    warn(sources_.slideOrigins[i], 0,
                         "slide of " + quoted(s.paramName) + " overlaps the one on line " +
                             std::to_string(sources_.slideOrigins[found->second].line),
                         "both deliver values until " + std::to_string(before.endTime) + " ms");
            }
            // Keeps the latest end, not the latest start. With slides over 0 to 1000, 200 to 400
            // and 500 to 800, the second does not replace the first, so the third is still found
            // to overlap it.
            if (found == last.end() || s.endTime > script_.slideTable()[found->second]->endTime)
                last[key] = i;
        }
    }

    // A name used before its "declare": the error says what, the note says where it is.
    void checkUnresolved() {
        // Adds a note to the compiler's error only when a later declaration of the name succeeded,
        // and stops at the first such one. A name that is declared nowhere, or only earlier, gets
        // nothing more.
        for (const ScriptSources::UnresolvedName& u : sources_.unresolved) {
            const std::vector<std::size_t>* named = sources_.declarationsNamed(u.name);
            if (!named) continue;
            for (std::size_t index : *named) {
                const ScriptSources::Declaration& d = sources_.declarations[index];
                if (d.scene && d.origin.line > u.line) {
                    Diagnostic note;
                    note.file = kScriptName;
                    note.line = u.line;
                    note.column = u.column;
                    note.severity = Severity::Note;
                    note.text = quoted(u.name) + " is declared on line " +
                                std::to_string(d.origin.line) + ", after this line";
                    out_.push_back(std::move(note));
                    break;
                }
            }
        }
    }

    // Opens the music as both kinds in turn to learn what it really is, then compares that with
    // the script's flag, duration and start. musicSummary is extended at each stage, so every
    // early return leaves a complete phrase.
    void checkMusic() {
        const LineOrigin& origin = sources_.musicOrigin;
        if (!script_.settings().musicFile[0]) {
            musicSummary = "no music";
            return;
        }
        musicSummary = std::string("music ") + script_.settings().musicFile;
        FileReader& reader = music_.reader();
        if (!reader.open(script_.settings().musicFile)) {
            warn(origin, 0,
                 "music file " + quoted(script_.settings().musicFile) + " cannot be opened",
                 fileErrorText(reader.error()));
            musicSummary += " (missing)";
            return;
        }
        const std::span<const std::uint8_t> bytes(reader.data(), std::size_t(reader.size()));
        bool module = true;
        // The module decoder is tried first and the stream decoder only if it refuses the bytes;
        // `module` records which one accepted them.
        std::unique_ptr<MusicDecoder> decoder = openModuleDecoder(bytes, kCheckRate);
        if (!decoder) {
            module = false;
            decoder = openStreamDecoder(bytes, kCheckRate);
        }
        if (!decoder) {
            warn(origin, 0,
                 "music file " + quoted(script_.settings().musicFile) +
                     " is not music the player decodes",
                 "a tracker module, Ogg Vorbis, or what libsndfile reads");
            musicSummary += " (unknown kind)";
            reader.close();
            return;
        }
        for (const std::string& line : decoder->loadWarnings())
            warn(origin, 0, "music file " + quoted(script_.settings().musicFile) + ": " + line);
        const StreamFormat& format = decoder->format();
        // 2646000 frames at 44100 per second give 60.0 s. A frequency of 0 yields a length of 0
        // instead of a division by zero.
        const double seconds =
            format.frequency ? double(format.frames) / double(format.frequency) : 0.0;
        char length[64];
        std::snprintf(length, sizeof length, " (%s, %.1f s)", module ? "module" : "stream",
                      seconds);
        musicSummary += length;
        // A module starts at the script's start, a stream plays at the clock's time.
        const ScriptSettings& settings = script_.settings();
        // In milliseconds on the presentation's clock. With 60 s of music and a start of 5000, a
        // module ends at 65000 but a stream at 60000.
        const double musicEnd = seconds * 1000.0 + (module ? settings.startTime : 0);
        // The extra millisecond absorbs rounding, and a duration that no line set is not judged.
        if (settings.duration > 0 && sources_.durationOrigin.line > 0 &&
            double(settings.duration) > musicEnd + 1.0)
            warn(sources_.durationOrigin, 0,
                 "duration " + std::to_string(settings.duration) +
                     " is longer than the music, which ends at " +
                     std::to_string(std::int64_t(musicEnd)),
                 "the rest plays in silence");
        // The decoder was given a view of the reader's bytes, so it has to go before the reader
        // lets go of them.
        decoder.reset();
        reader.close();
        if (module != script_.settings().musicIsModule)
            warn(origin, 1,
                 quoted(script_.settings().musicFile) + " is a " + (module ? "module" : "stream") +
                     " but the flag says " +
                     (script_.settings().musicIsModule ? "module (yes)" : "stream (no)"),
                 std::string("write ") + (module ? "yes" : "no") + ": it plays as silence");
        if (module && script_.settings().musicIsModule && script_.settings().startTime != 0)
            warn(sources_.startOrigin, 0,
                 "start " + std::to_string(script_.settings().startTime) + " with a module",
                 "a module always plays from its beginning; only the clock starts later");
    }

    const Script& script_;
    const ScriptSources& sources_;
    const TextureServer& textures_;
    FileSystem& assets_;
    FileSystem& music_;
    std::vector<Diagnostic>& out_;
    // The checker's own allowance, apart from the one compile used. All closestWord calls here
    // share it, which bounds the work a script full of unknown names can cause.
    SuggestionBudget suggestions_;
};

// What the archive makes the check read or not read: an archive named on the command line that
// is not there, and a loose script.txt the archive's copy hides.
std::vector<Diagnostic> archiveFaults(FileSystem& scriptFiles, const CheckOptions& options) {
    std::vector<Diagnostic> faults;
    if (options.givenArchive && scriptFiles.archiveError().cause == FileCause::Missing) {
        Diagnostic d;
        d.file = options.givenArchive;
        d.text = "the archive given with --archive does not exist";
        d.hint = "the loose files are checked instead";
        faults.push_back(std::move(d));
    }
    // Concerns only a run that really reads from an archive ahead of the loose files, and only
    // when the caller asked for this test.
    if (options.looseBesideArchive && scriptFiles.archiveData() && !scriptFiles.looseFirst()) {
        struct stat info {};
        const std::string loose = resolveLoosePath(scriptFiles.reader().prefix(), kScriptName);
        // Only a regular file counts; a directory of that name does not hide anything.
        if (::stat(loose.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            Diagnostic d;
            d.file = kScriptName;
            d.severity = Severity::Warning;
            d.text = "the loose script.txt beside the archive is not read: the archive's copy is "
                     "checked";
            d.hint = "--loose-first reads the loose files first";
            faults.push_back(std::move(d));
        }
    }
    return faults;
}

// Adds a plain "s" for every count but one: "0 errors", "1 error", "2 errors".
std::string plural(std::size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

} // namespace

CheckReport checkPresentation(SceneRegistry& registry, FileSystem& scriptFiles,
                              FileSystem& assetFiles, FileSystem& musicFiles,
                              const CheckOptions& options) {
    // Nothing is uploaded: the binding cache only has to exist.
    TextureBindingCache bindings;
    // The server refers to the cache, and the script below to the server and the message layer.
    // They are destroyed in reverse order of declaration, so each must be declared before what
    // uses it. The registry is the caller's and keeps the instances this check declares.
    TextureServer textures(bindings);
    // Decode, report, drop: the checker needs each picture's sizes, never its pixels.
    textures.setKeepPixels(false);
    // Every fault reaches the collector; nothing is shown.
    MessageLayer messages;
    messages.setEcho(false);
    messages.setDialogsEnabled(false);
    Script script(&registry, &textures, messages);
    return checkPresentationInto(script, textures, scriptFiles, assetFiles, musicFiles, options);
}

CheckReport checkPresentationInto(Script& script, TextureServer& textures, FileSystem& scriptFiles,
                                  FileSystem& assetFiles, FileSystem& musicFiles,
                                  const CheckOptions& options) {
    // The script's reader is still open while compile reads images through assetFiles; sharing one
    // file system would replace the script's bytes in the middle of the compile.
    assert(&scriptFiles != &assetFiles && &assetFiles != &musicFiles &&
           &scriptFiles != &musicFiles && "the script, images and music need their own readers");
    CheckReport report;
    FileReader& reader = scriptFiles.reader();
    if (!reader.open(kScriptName, kMaxScriptBytes)) {
        // The player would run on its defaults; a check of nothing is a failed check.
        Diagnostic d;
        d.file = kScriptName;
        d.text = "cannot be opened";
        d.hint = fileErrorText(reader.error());
        report.diagnostics.push_back(std::move(d));
        report.errors = 1;
        return report;
    }
    // The size is clamped at 0 because a negative one would turn into an enormous length when
    // converted to size_t.
    const ScriptTextFaults textFaults = scanScriptText(std::string_view(
        reinterpret_cast<const char*>(reader.data()), std::size_t(std::max(reader.size(), 0))));
    // Such text cannot be split into script lines, so only the scan's own findings are reported,
    // and neither the registry nor the texture server is touched.
    if (textFaults.utf16) {
        reader.close();
        report.diagnostics = textFaults.diagnostics;
        report.errors = 1;
        report.summary = std::string(kScriptName) + ": 1 error, 0 warnings; not compiled";
        return report;
    }
    Collector collector;
    // The collector is local to this call, so the previous sink has to be put back before
    // returning; otherwise the message layer would keep a pointer to a dead object.
    DiagnosticSink* const previousSink = script.messages().setDiagnostics(&collector);
    const bool previousCascades = script.cascadesAsNotes();
    // Makes a failed "declare" count as one error instead of one more for each line that names the
    // instance. The caller's setting is restored afterwards.
    script.setCascadesAsNotes(true);
    // The registry may already hold instances of the caller's, so the summary reports the
    // difference.
    const std::int32_t instancesBefore = script.registry() ? script.registry()->instanceCount() : 0;
    script.compile(reader, &assetFiles);
    reader.close();

    Checker checker(script, textures, assetFiles, musicFiles, collector.list);
    checker.run(options);
    script.messages().setDiagnostics(previousSink);
    script.setCascadesAsNotes(previousCascades);

    std::vector<Diagnostic>& list = collector.list;
    // On a line whose text is at fault the compiler's diagnostics only follow from it.
    std::unordered_set<std::int32_t> faultyLines;
    for (const Diagnostic& d : textFaults.diagnostics)
        faultyLines.insert(d.line);
    std::erase_if(list, [&](const Diagnostic& d) { return faultyLines.count(d.line) > 0; });
    list.insert(list.end(), textFaults.diagnostics.begin(), textFaults.diagnostics.end());
    for (Diagnostic& d : archiveFaults(scriptFiles, options))
        list.push_back(std::move(d));
    // In line order; what belongs to no line comes last.
    std::stable_sort(list.begin(), list.end(), [](const Diagnostic& a, const Diagnostic& b) {
        const auto key = [](const Diagnostic& d) {
            return std::make_pair(d.line == 0 ? INT32_MAX : d.line, d.column);
        };
        return key(a) < key(b);
    });
    for (const Diagnostic& d : list) {
        // Each comparison adds 0 or 1. Counting comes after the filtering, so the totals agree
        // with the list that is returned.
        report.errors += d.severity == Severity::Error;
        report.warnings += d.severity == Severity::Warning;
    }
    const std::int32_t instances =
        (script.registry() ? script.registry()->instanceCount() : 0) - instancesBefore;
    report.summary = std::string(kScriptName) + ": " + plural(report.errors, "error") + ", " +
                     plural(report.warnings, "warning") + "; " +
                     plural(std::size_t(textures.entries.count), "texture") + ", " +
                     plural(std::size_t(instances), "scene") + ", " +
                     plural(std::size_t(script.eventCount() + script.slideCount()), "event") +
                     ", " + checker.musicSummary;
    // The list is moved out last because the counting above still reads it; the checker's
    // reference to it must not be used after this.
    report.diagnostics = std::move(list);
    return report;
}

int checkScript(SceneRegistry& registry, FileSystem& scriptFiles, FileSystem& assetFiles,
                FileSystem& musicFiles, const CheckOptions& options, MessageLayer& reporter) {
    const CheckReport report =
        checkPresentation(registry, scriptFiles, assetFiles, musicFiles, options);
    for (const Diagnostic& d : report.diagnostics)
        reporter.print(formatDiagnostic(d));
    if (!report.summary.empty()) reporter.print(report.summary);
    // Any error gives status 1. Warnings do so only in a strict run, and notes never do.
    if (report.errors > 0) return 1;
    return options.strict && report.warnings > 0 ? 1 : 0;
}

int checkScript(SceneRegistry& registry, const char* directory, const CheckOptions& options,
                MessageLayer& reporter) {
    // A null directory is treated like an empty one. A missing final slash is added, so "demo"
    // becomes "demo/", while an empty prefix stays empty and does not turn into the root
    // directory.
    std::string prefix = directory ? directory : "";
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    // Three file systems over the same directory, because the check needs the script, an image and
    // the music each to have its own reader.
    FileSystem scriptFiles;
    FileSystem assetFiles;
    FileSystem musicFiles;
    scriptFiles.open(FileSystem::kDirectory, prefix.c_str(), nullptr);
    assetFiles.open(FileSystem::kDirectory, prefix.c_str(), nullptr);
    musicFiles.open(FileSystem::kDirectory, prefix.c_str(), nullptr);
    return checkScript(registry, scriptFiles, assetFiles, musicFiles, options, reporter);
}

} // namespace dp
