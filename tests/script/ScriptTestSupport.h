// Shared pieces of the script tests: a scene that logs what the timeline hands it, and a
// compile harness that writes script.txt into a fresh temp folder and compiles it through a
// FileSystem in directory mode, with its own registry and texture server.
#pragma once

#include "core/FixedText.h"
#include "data/FileSystem.h"
#include "scene/SceneRegistry.h"
#include "script/Script.h"
#include "support/MessageRecorder.h"
#include "texture/PngWriter.h"
#include "texture/TextureServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace dp::test {

// Logs every parameter call as text: "setupFloat colorR 0.5", "commandString name text".
class ProbeScene final : public Scene {
  public:
    std::int32_t init(std::int32_t, FileSystem*) override { return 0; }
    std::int32_t render(std::int32_t) override { return 0; }
    std::int32_t setupFloat(const char* paramName, float value) override {
        return log("setupFloat", paramName, number(value));
    }
    std::int32_t setupString(const char* paramName, const char* text) override {
        return log("setupString", paramName, text);
    }
    std::int32_t commandFloat(const char* paramName, float value) override {
        return log("commandFloat", paramName, number(value));
    }
    std::int32_t commandString(const char* paramName, const char* text) override {
        return log("commandString", paramName, text);
    }

    std::vector<std::string> calls;
    std::vector<float> values; // every float delivered, exactly

  private:
    std::string number(float value) {
        values.push_back(value);
        char b[32];
        std::snprintf(b, sizeof b, "%.9g", double(value));
        return b;
    }
    std::int32_t log(const char* op, const char* paramName, const std::string& value) {
        calls.push_back(std::string(op) + " " + paramName + " " + value);
        return 0;
    }
};

inline std::unique_ptr<Scene> createProbe() {
    return std::make_unique<ProbeScene>();
}

// A folder under the system temp dir, removed again by the destructor.
class TempFolder {
  public:
    TempFolder() {
        static std::atomic<int> serial{0};
        path = std::filesystem::temp_directory_path() /
               ("dp_script_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path / name, std::ios::binary) << bytes;
    }
    // Directory-mode prefix: the folder with its trailing slash.
    std::string prefix() const { return path.string() + "/"; }

    std::filesystem::path path;
};

// An RGBA PNG of side x side of one colour: a small file (about 1/900 of its pixels) that
// decodes to side * side * 4 bytes.
inline std::string flatPng(std::uint32_t side) {
    PngPicture picture{side, side, 6, 8, false, {}};
    picture.rows.assign(std::size_t(side) * side * 4, 0x55);
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(encodePng(picture, bytes, error)) << error;
    return std::string(bytes.begin(), bytes.end());
}

// "loadtexture" of `file` `count` times, under the names t0, t1, ...
inline std::string loadLines(const char* file, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "loadtexture \"" + std::string(file) + "\", \"t" + std::to_string(i) +
                "\", no, no, no\n";
    return text;
}

// Compiles one script text. The registry knows the type "Probe"; messages are recorded.
struct CompiledScript {
    TempFolder folder;
    std::unique_ptr<SceneRegistry> registry = std::make_unique<SceneRegistry>();
    TextureBindingCache bindings;
    TextureServer textures{bindings};
    MessageRecorder messages;
    Script script{registry.get(), &textures, messages.layer()};
    FileSystem scriptFiles;
    FileSystem assetFiles;

    CompiledScript() {
        registry->registerType("Probe", createProbe);
        registry->setSceneServices(&textures, nullptr);
        scriptFiles.open(FileSystem::kDirectory, folder.prefix().c_str(), nullptr);
        assetFiles.open(FileSystem::kDirectory, folder.prefix().c_str(), nullptr);
    }

    void compile(const std::string& text) {
        folder.write("script.txt", text);
        scriptFiles.reader().open("script.txt");
        script.compile(scriptFiles.reader(), &assetFiles);
    }

    std::vector<std::string> texts() const { return messages.texts(); }

    // The instance declared last under `name`.
    ProbeScene* probe(const char* name) const {
        ProbeScene* found = nullptr;
        for (std::int32_t i = 0; i < registry->instanceCount(); ++i)
            if (equalsNoCase(registry->instance(i)->name, name))
                found = dynamic_cast<ProbeScene*>(registry->instance(i));
        return found;
    }
};

} // namespace dp::test
