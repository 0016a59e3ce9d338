// What a scene type offers a script and needs from it, as data: its parameters (name, kind,
// where they may be given, range, default, what they do), the textures it binds by fixed name
// and the files it reads itself. The scene's own parameter code looks names up in this table,
// the checker warns against it, and the script reference lists it, so the three cannot drift.
#pragma once

#include "core/FixedText.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace dp {

enum class ParameterKind {
    Number,  // a number: "setup"/"command" with a number, and "slide"
    Text,    // quoted text: one of `choices` when they are given
    Texture, // quoted text naming a texture loaded with "loadtexture"
};

// Where a parameter may be given; a "slide" delivers numbers as commands.
enum ParameterUse : std::uint32_t {
    kUseSetup = 1,
    kUseCommand = 2,
    kUseBoth = kUseSetup | kUseCommand,
};

struct SceneParameter {
    const char* name;
    ParameterKind kind;
    std::uint32_t uses;
    const char* defaultValue; // as a script would write it
    const char* what;         // one sentence for the reference
    // Numbers: the values that do something; outside them the checker warns. Both 0: any.
    float minimum = 0;
    float maximum = 0;
    // Text: the words understood, separated by '|'; null: any text.
    const char* choices = nullptr;
};

struct SceneDescription {
    const char* typeName;
    const char* what;
    std::span<const SceneParameter> parameters;
    std::span<const char* const> textures; // bound by these names; the script must load them
    std::span<const char* const> files;    // read from the data at init
};

// One table of `a`'s entries, then `b`'s: a type that extends another extends its table.
template <std::size_t A, std::size_t B>
constexpr std::array<SceneParameter, A + B> joinParameters(const std::array<SceneParameter, A>& a,
                                                           const std::array<SceneParameter, B>& b) {
    std::array<SceneParameter, A + B> out{};
    for (std::size_t i = 0; i < A; ++i)
        out[i] = a[i];
    for (std::size_t i = 0; i < B; ++i)
        out[A + i] = b[i];
    return out;
}

// The index of the entry named `name` (compared without regard to case), or -1.
inline int findSceneParameter(std::span<const SceneParameter> table, std::string_view name) {
    for (std::size_t i = 0; i < table.size(); ++i)
        if (equalsNoCase(table[i].name, name)) return int(i);
    return -1;
}

} // namespace dp
