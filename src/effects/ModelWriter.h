// Writing "modelawe.bin": the bytes that loadModel reads back into the same model, for the
// model tool and the starter presentation.
//
// The writer lays the chunks out as the loader expects them from a well-formed file: the two
// header chunks, each object's chunks together in object order (name, textured flag, material
// index, then each array's count chunk before its elements), each material's chunks, and the end
// chunk. Normals are written one per vertex. A model is written only when it stays within the
// format's limits (modelLimitBroken); the first limit it breaks is named in words.
#pragma once

#include "effects/Model.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dp {

// Empty when `model` can be written and read back whole; otherwise which limit it breaks, as a
// sentence that names the limit ("more than 256 objects: 300").
std::string modelLimitBroken(const Model& model);

// The file's bytes. Call only for a model that modelLimitBroken accepts.
std::vector<std::uint8_t> writeModel(const Model& model);

// The names of the textures the player binds for the model: the materials of the drawn,
// textured objects' faces, each once, in model order.
std::vector<std::string> modelTextureNames(const Model& model);

// The size of writeModel's bytes, worked out without writing them.
std::uint64_t modelFileBytes(const Model& model);

} // namespace dp
