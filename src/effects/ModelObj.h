// Wavefront OBJ, the text format 3D programs export, to and from the model of "modelawe.bin".
//
// Reading takes `v`, `vt`, `vn`, faces of three or more corners (`v`, `v/t`, `v//n`, `v/t/n`,
// negative indices counting back), made into triangles as a fan from each face's first corner;
// `o` starts an object (`g` does where a file has no `o` line); `usemtl` names each face's
// material, which is also the name of the texture the player binds for it; `mtllib` files give
// the materials in their order with their `Kd` colour and their `map_Kd` picture. A model object
// keeps one normal per vertex, so a position used with two normals becomes two vertices; corners
// without a normal get the mean of their faces' normals. An object is textured when its faces
// carry texture coordinates. `s`, `l`, `p` and the other keywords are skipped (each kind named
// once in the notes). Faults stop the reading with the line named: an index outside what the
// file has defined, a number that does not read, a face of fewer than three corners.
//
// Writing gives each object its own `v`, `vt` and `vn` lines (normal i beside vertex i, so every
// face corner reads v/t/n with n equal to v), with every number written so that it reads back
// to the same bits; reading that text gives back every position, normal and texture coordinate,
// the faces, names, materials, colours and object material indices.
#pragma once

#include "effects/Model.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dp {

struct ObjImport {
    Model model;
    // Per material, the picture its library's `map_Kd` names (empty when none).
    std::vector<std::string> pictures;
    // What was skipped or made up, one sentence each.
    std::vector<std::string> notes;
};

// The text of a material library named by `mtllib`, or nothing when it cannot be read (the
// reading goes on without it and says so in the notes).
using ObjLibraryReader = std::function<std::optional<std::string>(const std::string& name)>;

// Reads OBJ text into `out`. False with `error` ("line 12: ...") when the text cannot be read
// as a model; the model then holds what was read so far.
bool readObj(std::string_view text, const ObjLibraryReader& libraries, ObjImport& out,
             std::string& error);

// The OBJ text of `model`, naming `libraryName` as its material library.
std::string writeObj(const Model& model, std::string_view libraryName);
// The material library: every material in order, with its colour as `Kd`.
std::string writeMtl(const Model& model);

} // namespace dp
