// Reload in edit mode, on the recording window with a stepped clock: a changed script shows at
// the same time with the same pause and loop, a script with an error keeps the running one
// (its messages reported, no message box), a repacked archive is read again, a hundred reloads
// leave neither memory nor GL textures behind, and the watcher tells saves from editors'
// scratch files.
#include "app/Reload.h"

#include "app/Application.h"
#include "app/PlaybackControl.h"
#include "audio/MusicTestFiles.h"
#include "data/RarWriter.h"
#include "platform/FileWatcher.h"
#include "scene/Scene.h"
#include "support/GLRecorder.h"
#include "support/MessageRecorder.h"
#include "support/OfflineRig.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

namespace dp {
namespace {

using test::OfflineRig;
using test::ScratchFolder;

std::string colourScript(const char* red, const char* extra = "") {
    return std::string("windowtitle \"reload\"\n"
                       "windowsize 32, 24\n"
                       "declare \"Clear\", \"bg\"\n"
                       "setup bg, \"colorR\", ") +
           red +
           "\n"
           "show 0, bg, 0\n"
           "slide 0, bg, \"colorG\", 0.0, 1.0, 10000\n" +
           extra;
}

// Counts the compiles that made it: a script declares one, so every compile makes one.
class CountedScene final : public Scene {
  public:
    std::int32_t init(std::int32_t, FileSystem*) override { return 0; }
    std::int32_t render(std::int32_t) override { return 0; }
};
// Ends with its own newline and starts a new line, so it can be passed as `extra` or appended
// after it.
constexpr const char* kCounted = "declare \"Counted\", \"counted\"\nshow 0, counted, 1\n";

// The clear colour of the frame at the clock's time now.
std::string clearColourOfNextFrame(test::GLRecorder& gl, Application& app) {
    // Forgets all calls recorded so far, so the colour can only come from the frame drawn next.
    // Callers that count GL calls lose their counts here too.
    gl.clear();
    app.frame();
    const auto colours = gl.named("glClearColor");
    // With no clear recorded the result is an empty string, which fails the caller's comparison
    // instead of reading from an empty list.
    return colours.empty() ? "" : colours.back();
}

// A running presentation with everything a reload needs: the script in a scratch folder, the
// application, its controls and a Reloader. The registered factory captures `this`, so an Edit
// must stay where it was built.
struct Edit {
    explicit Edit(const std::string& script) : folder("reload") {
        folder.write("script.txt", script);
        rig = std::make_unique<OfflineRig>(window, 1000, folder, &messages);
        // Registered before prepare(), so the first script can already declare "Counted" and its
        // compile is counted as number one.
        rig->engine.registry.registerType("Counted", [this] {
            ++compiles;
            return std::make_unique<CountedScene>();
        });
        EXPECT_TRUE(rig->prepare());
        control =
            std::make_unique<PlaybackControl>(*rig->app, rig->ticks, PlaybackOptions{.edit = true});
        // The reloader gets the very file systems the rig prepared from, so opening an archive on
        // them later changes what a reload reads.
        files.script = &rig->scriptFiles;
        files.assets = &rig->assetFiles;
        files.music = &rig->musicFiles;
        reporter.setStream(report);
        reloader = std::make_unique<Reloader>(*rig->app, files, *control, &watcher, reporter);
        // A quarter of the way through the green slide: a reload that restarted the clock would
        // show green 0, not 0.25.
        rig->app->begin(2500);
    }
    // The run ends while the window, the folder and the recorders still exist; the members are
    // destroyed only after this body.
    ~Edit() {
        rig->app->end();
        if (report) std::fclose(report);
    }
    // Everything reported since the start, not just the latest part: callers wanting only the new
    // text remember the earlier length and cut it off. The flush and rewind are needed between
    // writing and reading one stream, and reading to the end leaves the position where the next
    // report is appended.
    std::string reportText() {
        std::fflush(report);
        std::rewind(report);
        std::string text;
        // `c` is an int so that EOF stays distinct from every byte value.
        for (int c; (c = std::fgetc(report)) != EOF;)
            text.push_back(char(c));
        return text;
    }

    // Instances of "Counted" made: one per compile of a script that declares it.
    int compiles = 0;
    test::GLRecorder gl;
    test::MessageRecorder messages;
    NullWindowBackend window;
    ScratchFolder folder;
    std::unique_ptr<OfflineRig> rig;
    std::unique_ptr<PlaybackControl> control;
    PresentationFiles files;
    // The tests raise `pending` by hand in place of a real change on disk.
    NullFileWatcher watcher;
    // Open for both writing and reading, and removed by the system once closed.
    std::FILE* report = std::tmpfile();
    // The reloader's own reporter, on `report` (the application's is the recorder's).
    MessageLayer reporter;
    // Declared last, so it is destroyed first, before the application, controls, watcher and
    // reporter handed to its constructor.
    std::unique_ptr<Reloader> reloader;
};

// The whole path of a reload by key: F5 goes through the window's queue and the controls, and what
// the author had set up (time, pause, loop mark) must survive it.
TEST(Reload, AChangedColourShowsAtTheSameTimeWithPauseAndLoopKept) {
    Edit edit(colourScript("0.25", kCounted));
    Application& app = *edit.rig->app;
    EXPECT_EQ(clearColourOfNextFrame(edit.gl, app),
              test::call("glClearColor", 0.25f, 0.25f, 0.0f, 0.0f));
    app.setPaused(true);
    edit.window.pushKey(kKeyL, true);
    edit.window.pushKey(kKeyL, false);
    // A key is taken in by app.frame() and acted on by a later beforeFrame(), so a single pass
    // would leave the mark unset.
    for (int i = 0; i < 3; ++i) {
        edit.control->beforeFrame();
        app.frame();
    }
    ASSERT_EQ(edit.control->loopState(), PlaybackControl::LoopState::StartMarked);

    // The new script is on disk before the key is pressed, since the reload reads whatever the
    // folder holds at that moment.
    edit.folder.write("script.txt", colourScript("0.75", kCounted));
    edit.window.pushKey(kKeyF5, true);
    edit.window.pushKey(kKeyF5, false);
    edit.control->beforeFrame();
    app.frame(); // takes F5 down
    // This call acts on the F5 taken in by the frame before; the reload is complete when it
    // returns.
    edit.control->beforeFrame();
    EXPECT_EQ(edit.reloader->reloads, 1);
    EXPECT_EQ(edit.compiles, 2) << "one compile at the start, one for the reload";
    EXPECT_EQ(clearColourOfNextFrame(edit.gl, app),
              test::call("glClearColor", 0.75f, 0.25f, 0.0f, 0.0f))
        << "the new red at the same time (green slides to 0.25 at 2500 ms)";
    EXPECT_EQ(app.lastFrameTime(), 2500);
    EXPECT_TRUE(app.paused());
    EXPECT_EQ(edit.control->loopState(), PlaybackControl::LoopState::StartMarked);
    // An exact comparison: a clean reload reports this one line and nothing else.
    EXPECT_EQ(edit.reportText(), "demoplayer: reloaded\n");
    EXPECT_TRUE(edit.messages.messages.empty());
}

TEST(Reload, AScriptWithAnErrorKeepsTheRunningPresentation) {
    struct Case {
        const char* what;
        std::string script;
        const char* firstLine;
    };
    // The columns point at the offending argument: "show 100, " is ten characters, so `nobody`
    // starts at 11, and "loadtexture " is twelve, so the file name starts at 13.
    const Case cases[] = {
        {"an instance that was never declared",
         colourScript("0.75", "show 100, nobody, 3\n") + kCounted,
         "script.txt:7:11: error: EFFECT nobody not declared"},
        {"a texture that is not there",
         colourScript("0.75", "loadtexture \"nothere.png\", \"t\", yes, no, no\n") + kCounted,
         "script.txt:7:13: error: File not found (nothere.png)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Edit edit(colourScript("0.25") + kCounted);
        Application& app = *edit.rig->app;
        clearColourOfNextFrame(edit.gl, app);
        edit.folder.write("script.txt", c.script);
        // Called directly, without key or watcher, so only the outcome of the reload itself is
        // under test.
        edit.reloader->reload();
        EXPECT_EQ(edit.reloader->reloads, 0);
        EXPECT_EQ(edit.reloader->failures, 1);
        // "Counted" is declared after the faulty line, so reaching 2 also shows that the compile
        // carries on past an error. A third would mean the old script had been compiled again to
        // bring it back.
        EXPECT_EQ(edit.compiles, 2) << "the failed compile is the reload's only one";
        EXPECT_EQ(clearColourOfNextFrame(edit.gl, app),
                  test::call("glClearColor", 0.25f, 0.25f, 0.0f, 0.0f));
        const std::string report = edit.reportText();
        // rfind with position 0 can match only at the very beginning, so this is a "starts with"
        // test.
        EXPECT_EQ(report.rfind(c.firstLine, 0), 0u) << report;
        // The title is written by the controls before a frame, not by reload(), so it has to run
        // before the title is read.
        edit.control->beforeFrame();
        EXPECT_NE(edit.window.title.find(std::string("[reload failed: ") + c.firstLine),
                  std::string::npos)
            << edit.window.title;
        EXPECT_TRUE(edit.messages.messages.empty()) << "no message box, nothing on the app's layer";

        // Mended, it loads, and the title forgets the failure.
        edit.folder.write("script.txt", colourScript("0.5") + kCounted);
        edit.reloader->reload();
        // The start, the failed attempt and this one.
        EXPECT_EQ(edit.compiles, 3);
        EXPECT_EQ(clearColourOfNextFrame(edit.gl, app),
                  test::call("glClearColor", 0.5f, 0.25f, 0.0f, 0.0f));
        edit.control->beforeFrame();
        EXPECT_EQ(edit.window.title.find("reload failed"), std::string::npos) << edit.window.title;
    }
}

// A change the watcher sees becomes one reload once the files have been quiet for 150 ms.
TEST(Reload, WatchedChangesReloadOnceQuiet) {
    // poll() is given its time as an argument, so the quiet period is tested without moving the
    // rig's clock.
    Edit edit(colourScript("0.25"));
    Application& app = *edit.rig->app;
    edit.folder.write("script.txt", colourScript("0.75"));
    edit.watcher.pending = true;
    edit.reloader->poll(1000);
    edit.watcher.pending = true; // a second write of the same save
    // The second change restarts the wait: 1100 + 150 = 1250. Counted from the first change at
    // 1000, the wait would be over at 1150 and the poll at 1249 would already reload.
    edit.reloader->poll(1100);
    EXPECT_EQ(edit.reloader->reloads, 0);
    edit.reloader->poll(1249);
    EXPECT_EQ(edit.reloader->reloads, 0);
    edit.reloader->poll(1250);
    EXPECT_EQ(edit.reloader->reloads, 1);
    // Long after the quiet period nothing more happens: the reload used up the change.
    edit.reloader->poll(2000);
    EXPECT_EQ(edit.reloader->reloads, 1);
    EXPECT_EQ(clearColourOfNextFrame(edit.gl, app),
              test::call("glClearColor", 0.75f, 0.25f, 0.0f, 0.0f));
}

// In archive mode the repacked data.pak is read again, with the password given at start.
TEST(Reload, ReadsARepackedArchiveAgain) {
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    const auto pack = [](const std::string& script) {
        const RarWriteResult written = rarWriteArchive(
            {{"script.txt", std::vector<std::uint8_t>(script.begin(), script.end())}}, "secret");
        EXPECT_TRUE(written.ok) << written.error;
        return written.bytes;
    };
    // Starts from an empty script in a plain folder, so the first colour seen below can only have
    // come from the archive.
    Edit edit("");
    ScratchFolder packed("pak");
    const std::string archive = (packed.path / "data.pak").string();
    packed.write("data.pak", pack(colourScript("0.25")));
    // All three file systems are switched to the same archive, as scripts, assets and music are
    // each read through their own.
    for (FileSystem* fs : {&edit.rig->scriptFiles, &edit.rig->assetFiles, &edit.rig->musicFiles})
        ASSERT_TRUE(fs->open(FileSystem::kArchive, archive.c_str(), "secret"));
    edit.files.archive = archive;
    MessageLayer silent;
    silent.setStream(nullptr);
    // The fixture's reloader was built before the archive path was set, so the test builds its
    // own. It needs no watcher, since reload() is called by hand.
    Reloader reloader(*edit.rig->app, edit.files, *edit.control, nullptr, silent);
    reloader.reload();
    EXPECT_EQ(clearColourOfNextFrame(edit.gl, *edit.rig->app),
              test::call("glClearColor", 0.25f, 0.25f, 0.0f, 0.0f));
    // Same path, new contents: the file systems still have the earlier archive open, so the new
    // red appears only if the reload opens the file afresh.
    packed.write("data.pak", pack(colourScript("0.75")));
    reloader.reload();
    EXPECT_EQ(reloader.reloads, 2);
    EXPECT_EQ(clearColourOfNextFrame(edit.gl, *edit.rig->app),
              test::call("glClearColor", 0.75f, 0.25f, 0.0f, 0.0f));
}

// Warnings do not stop a reload; they go to stderr as the checker prints them, and the first,
// with a count of the rest, to the title. Start-up reports the same.
TEST(Reload, WarningsAreReportedAtStartAndOnReload) {
    const std::string warned = colourScript("0.25", "setup bg, \"colourR\", 0.5\n"
                                                    "command 100, bg, \"colorQ\", 1\n");
    Edit edit(warned);
    edit.reloader->reportStartup();
    // Kept so that its length can cut the start-up part off the report after the reload.
    const std::string atStart = edit.reportText();
    EXPECT_EQ(atStart.rfind("script.txt:7:11: warning: unknown parameter \"colourR\"", 0), 0u)
        << atStart;
    EXPECT_NE(atStart.find("script.txt:8:"), std::string::npos) << atStart;
    edit.control->beforeFrame();
    EXPECT_NE(edit.window.title.find("[script.txt:7:11: warning: unknown parameter"),
              std::string::npos)
        << edit.window.title;
    EXPECT_NE(edit.window.title.find(" (+1 more)]"), std::string::npos) << edit.window.title;

    // Only one warning is left, so the title must name it without a count.
    edit.folder.write("script.txt", colourScript("0.75", "setup bg, \"colourR\", 0.5\n"));
    edit.reloader->reload();
    EXPECT_EQ(edit.reloader->reloads, 1) << "a warning does not keep the old presentation";
    EXPECT_EQ(clearColourOfNextFrame(edit.gl, *edit.rig->app),
              test::call("glClearColor", 0.75f, 0.25f, 0.0f, 0.0f));
    const std::string report = edit.reportText().substr(atStart.size());
    EXPECT_EQ(report.rfind("script.txt:7:11: warning: unknown parameter \"colourR\"", 0), 0u)
        << report;
    EXPECT_NE(report.find("demoplayer: reloaded\n"), std::string::npos) << report;
    edit.control->beforeFrame();
    EXPECT_NE(edit.window.title.find("[script.txt:7:11: warning:"), std::string::npos);
    EXPECT_EQ(edit.window.title.find("more)"), std::string::npos) << edit.window.title;
    EXPECT_TRUE(edit.messages.messages.empty());
}

// A data.pak that became unreadable is named as a fresh start names it, in one line.
TEST(Reload, AnUnreadableArchiveSaysWhy) {
    // A valid archive is needed first, because the file systems must open it before it is spoiled.
    // Its content is never compiled, so ten filler bytes do.
    const RarWriteResult good =
        rarWriteArchive({{"script.txt", std::vector<std::uint8_t>(10, 'x')}}, "secret");
    ASSERT_TRUE(good.ok);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    };
    // The first 30 bytes still carry the RAR signature, so the cut file is recognised and called
    // damaged, while the other two are not taken for archives at all.
    const Case cases[] = {
        {"garbage", std::vector<std::uint8_t>(4000, 0x5A), "the archive file is not a RAR archive"},
        {"empty", {}, "the archive file is not a RAR archive"},
        {"truncated", std::vector<std::uint8_t>(good.bytes.begin(), good.bytes.begin() + 30),
         "the archive is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Edit edit("");
        ScratchFolder packed("pak");
        const std::string archive = (packed.path / "data.pak").string();
        packed.write("data.pak", good.bytes);
        for (FileSystem* fs :
             {&edit.rig->scriptFiles, &edit.rig->assetFiles, &edit.rig->musicFiles})
            ASSERT_TRUE(fs->open(FileSystem::kArchive, archive.c_str(), "secret"));
        edit.files.archive = archive;
        Reloader reloader(*edit.rig->app, edit.files, *edit.control, nullptr, edit.reporter);
        // Replaced after a successful open, as when the file goes bad under a running
        // presentation.
        packed.write("data.pak", c.bytes);
        reloader.reload();
        EXPECT_EQ(reloader.failures, 1);
        const std::string report = edit.reportText();
        EXPECT_EQ(report.rfind("script.txt: error: cannot be opened (", 0), 0u) << report;
        EXPECT_NE(report.find(c.reason), std::string::npos) << report;
        // One newline means one line in total, although three file systems use the same archive.
        EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
    }
}

// An archive damaged after its script: each picture it cannot give says why, and past the
// first three the rest are one line (a fresh start's boxes said "File not found" thirty times).
TEST(Reload, ADamagedArchiveSaysSoOnce) {
    std::vector<RarWriteMember> members;
    std::string script = colourScript("0.25");
    std::vector<std::uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 0};
    tga.resize(tga.size() + 16, 0x80);
    for (int i = 0; i < 8; ++i)
        script += "loadtexture \"t" + std::to_string(i) + ".tga\", \"t" + std::to_string(i) +
                  "\", yes, no, no\n";
    // The script has to be the first member: the damage below runs from the first picture's name
    // to the end of the file.
    members.push_back({"script.txt", std::vector<std::uint8_t>(script.begin(), script.end())});
    for (int i = 0; i < 8; ++i)
        members.push_back({"t" + std::to_string(i) + ".tga", tga});
    RarWriteResult written = rarWriteArchive(members, "secret");
    ASSERT_TRUE(written.ok) << written.error;
    Edit edit("");
    ScratchFolder packed("pak");
    const std::string archive = (packed.path / "data.pak").string();
    packed.write("data.pak", written.bytes);
    for (FileSystem* fs : {&edit.rig->scriptFiles, &edit.rig->assetFiles, &edit.rig->musicFiles})
        ASSERT_TRUE(fs->open(FileSystem::kArchive, archive.c_str(), "secret"));
    edit.files.archive = archive;
    Reloader reloader(*edit.rig->app, edit.files, *edit.control, nullptr, edit.reporter);
    reloader.reload();
    // The undamaged archive must load, or the failure further down would prove nothing about the
    // damage.
    ASSERT_EQ(reloader.reloads, 1) << edit.reportText();

    // Every byte from the first picture's name on flipped (the script's member stays whole).
    std::vector<std::uint8_t> damaged = written.bytes;
    const std::string firstName = "t0.tga";
    const auto at = std::search(damaged.begin(), damaged.end(), firstName.begin(), firstName.end());
    ASSERT_NE(at, damaged.end());
    // Flipping all bits changes every byte whatever its value; overwriting with a constant could
    // leave some as they were.
    for (auto i = at; i != damaged.end(); ++i)
        *i ^= 0xFF;
    packed.write("data.pak", damaged);
    const std::size_t before = edit.reportText().size();
    reloader.reload();
    EXPECT_EQ(reloader.failures, 1);
    const std::string report = edit.reportText().substr(before);
    EXPECT_NE(report.find("error: File not found (t"), std::string::npos) << report;
    EXPECT_NE(report.find("the archive"), std::string::npos) << report;
    // Eight pictures fail, but three single lines and one for the remaining five make four at
    // most.
    EXPECT_LE(std::count(report.begin(), report.end(), '\n'), 4) << report;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCountsHeap = false; // the sanitizer keeps freed blocks in quarantine
#else
constexpr bool kCountsHeap = true;
#endif

// A hundred reloads of a presentation with textures, trails, a model-less helix, the overlay
// and music keep the heap within 1 MiB of what the first left, and delete every GL texture and
// display list they make.
TEST(Reload, AHundredReloadsLeaveNothingBehind) {
    // Each kind of resource that a reload must release and make again appears in one script.
    const std::string script =
        colourScript("0.25", "music \"ramp.wav\", no\n"
                             "loadtexture \"pic.tga\", \"pic\", yes, no, no\n"
                             "declare \"Quad\", \"quad\"\n"
                             "setup quad, \"texture\", \"pic\"\n"
                             "declare \"FxRenderTexture\", \"trail\"\n"
                             "declare \"HelixScene\", \"helix\"\n") +
        kCounted;
    Edit edit(script);
    // A 2 x 2 TGA, uncompressed true colour.
    std::vector<std::uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 0};
    // The 16 added bytes are the four pixels, at four bytes each.
    tga.resize(tga.size() + 16, 0x80);
    edit.folder.write("pic.tga", tga);
    edit.folder.write("ramp.wav", test::makeRampWav(44100));
    Application& app = *edit.rig->app;
    // The picture and the sound are written after Edit has prepared, so this is the first load
    // that finds them. The measurements start after it, from a presentation that has everything.
    edit.reloader->reload();
    ASSERT_EQ(edit.reloader->reloads, 1);
    app.frame();

    // The balance since the recorder was last cleared, not since the start.
    const auto live = [&edit] {
        return edit.gl.count("glGenTextures") - edit.gl.count("glDeleteTextures");
    };
    // Drops the textures already loaded from the count: each pass deletes those of the pass before
    // and makes its own, so the sum comes to 0. Clearing before the heap is read, and again in
    // every pass, also keeps the recorded calls from counting as growth.
    edit.gl.clear();
    // glibc's figure for the bytes in blocks currently allocated, so memory freed but kept by the
    // allocator does not count.
    const std::size_t heapAfterFirst = mallinfo2().uordblks;
    int textures = 0;
    int lists = 0;
    for (int i = 0; i < 100; ++i) {
        edit.reloader->reload();
        app.frame();
        textures += live();
        lists += edit.gl.count("glGenLists") - edit.gl.count("glDeleteLists");
        edit.gl.clear();
    }
    EXPECT_EQ(edit.reloader->reloads, 101);
    // One at the start, one for the reload before the measurements and a hundred in the loop.
    EXPECT_EQ(edit.compiles, 102) << "one compile per reload";
    EXPECT_EQ(textures, 0) << "every reload deletes as many textures as it makes";
    EXPECT_EQ(lists, 0);
    if (kCountsHeap) {
        const std::size_t heap = mallinfo2().uordblks;
        // 1,048,576 bytes over a hundred reloads allow about 10 KiB each, room for noise but not
        // for a texture or sound kept every time. In the message, std::min keeps the unsigned
        // difference from wrapping if the heap has shrunk.
        EXPECT_LT(heap, heapAfterFirst + (1u << 20))
            << "grew by " << (heap - std::min(heap, heapAfterFirst)) << " bytes";
    }
}

TEST(FileWatcher, SeesSavesAndRenamesButNotEditorScratch) {
    ScratchFolder folder("watch");
    // Made before the watcher, so the folder below is there when watching begins.
    std::filesystem::create_directories(folder.path / "textures");
    InotifyFileWatcher watcher(folder.path.c_str());
    ASSERT_TRUE(watcher.watching());
    EXPECT_FALSE(watcher.changed());
    struct Case {
        const char* what;
        std::function<void()> act;
        bool seen;
    };
    // The cases share one watcher and run in order, so each must leave no change behind for the
    // next.
    const Case cases[] = {
        {"a saved script", [&] { folder.write("script.txt", "start 0\n"); }, true},
        {"a texture in a folder below", [&] { folder.write("textures/a.png", "x"); }, true},
        {"a rename into place",
         [&] {
             // The write and the rename are two events, yet they must come out as one change.
             folder.write("new.tmp", "y");
             std::filesystem::rename(folder.path / "new.tmp", folder.path / "script.txt");
         },
         true},
        {"a vim swap file", [&] { folder.write(".script.txt.swp", "z"); }, false},
        {"a backup copy", [&] { folder.write("script.txt~", "z"); }, false},
        {"vim's probe file", [&] { folder.write("4913", ""); }, false},
        {"nothing", [] {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        // No wait is needed: the kernel queues inotify events as part of the file operation
        // itself.
        EXPECT_EQ(watcher.changed(), c.seen);
        EXPECT_FALSE(watcher.changed()) << "told once";
    }
    // Removed and made again (a checkout replacing it): watched again under its name.
    std::filesystem::remove_all(folder.path);
    EXPECT_TRUE(watcher.changed()) << "the removal is a change";
    EXPECT_TRUE(watcher.lost());
    EXPECT_FALSE(watcher.changed()) << "nothing while the folder is gone";
    // The same path but a new directory. An inotify watch belongs to the directory and not to its
    // name, so the old one cannot serve here.
    std::filesystem::create_directories(folder.path);
    EXPECT_TRUE(watcher.changed()) << "the folder is back";
    EXPECT_FALSE(watcher.lost());
    EXPECT_FALSE(watcher.changed());
    // The return of the folder was already told above, so this change can come only from a watch
    // on the new directory.
    folder.write("script.txt", "start 1\n");
    EXPECT_TRUE(watcher.changed()) << "a save in the new folder";

    // A folder that was never there is not an error to the caller: the watcher exists, says it is
    // not watching and reports no change.
    InotifyFileWatcher missing((folder.path / "no-such-folder").c_str());
    EXPECT_FALSE(missing.watching());
    EXPECT_FALSE(missing.changed());
}

} // namespace
} // namespace dp
