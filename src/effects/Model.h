// The Helix scene's static 3D model: the chunked binary file "modelawe.bin", the in-memory
// model the loader builds from it, and its drawing from vertex arrays.
//
// The file is a flat run of chunks (8-byte header: kind, index, property, reserved, length;
// then the payload), one per value or array element, addressed by kind (object or material),
// number and property. The loader reads sequentially and always succeeds: it stops at an end
// chunk or at the end of the bytes (a header cut short counts as the end), and what it cannot
// place it drops. It never reads past its input nor writes outside its arrays: elements whose
// index falls outside their array, chunks for a record number that does not exist, payloads
// too short for their property, negative counts and counts beyond what the input could
// fill are dropped. Arrays are zeroed when made. The model owns its arrays and is never released
// while the program runs.
#pragma once

#include "effects/SplinePath.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dp {

class FileReader;
class TextureServer;

// The format's limits, which the loader holds every file to: object and material numbers are one
// byte; the arrays of the whole model (positions, normals, texture coordinates, faces) hold at
// most kMaxModelElements elements together; the player reads at most kMaxModelBytes of the file.
constexpr std::size_t kMaxModelRecords = 256;
constexpr std::uint64_t kMaxModelElements = std::uint64_t(1) << 23;
constexpr std::int64_t kMaxModelBytes = std::int64_t(64) << 20;

struct ModelTexCoord {
    float u = 0;
    float v = 0;
};

struct ModelFace {
    std::int32_t vertex[3] = {};   // into the object's vertices and normals
    std::int32_t texCoord[3] = {}; // into the object's texCoords
    std::int32_t material = 0;     // into the model's materials
};

struct ModelMaterial {
    char name[255] = {}; // also the name of the texture its faces are drawn with
    std::uint8_t colour[3] = {};
};

struct ModelObject {
    std::int32_t vertexCount = 0;
    std::int32_t faceCount = 0;
    std::int32_t texCoordCount = 0;
    std::int32_t materialIndex = 0; // stored, not used in drawing
    bool textured = false;
    char name[255] = {};
    std::vector<Vec3> vertices;
    std::vector<Vec3> normals; // one per vertex
    std::vector<ModelTexCoord> texCoords;
    std::vector<ModelFace> faces;
};

struct Model {
    // How many objects are drawn (never more than there are records).
    std::int32_t objectCount = 0;
    std::vector<ModelMaterial> materials;
    std::vector<ModelObject> objects;
};

// What a load met that a well-formed file does not have; the checker reports it.
struct ModelLoadReport {
    std::int32_t refusedCounts = 0; // array counts larger than the input can describe
    // Chunks that placed nothing: an element outside its array or too short for its property,
    // a record number past the last one made, a kind that is neither object nor material.
    std::int32_t skippedChunks = 0;
    // Where the chunk the input ended inside (its header or its payload cut short) begins, in
    // bytes from the start of the load; -1: the input ended at a chunk's boundary.
    std::int64_t cutChunkAt = -1;
    bool endChunk = false; // an end chunk ended the load
    std::uint64_t bytesRead = 0;
};

// Appends what the reader's file holds from its cursor on, through FileReader::read. Always
// returns true. The arrays of the whole model together hold no more elements than the input's
// bytes can describe (a small floor aside, and an absolute cap); `refusedCounts`, when given,
// receives how many counts were refused for that reason.
bool loadModel(Model& model, FileReader& reader, std::int32_t* refusedCounts = nullptr);
// The same loader over bytes in memory.
bool loadModel(Model& model, const std::uint8_t* bytes, std::size_t size,
               std::int32_t* refusedCounts = nullptr);
// The same loader over bytes in memory, saying what it met.
ModelLoadReport loadModelReporting(Model& model, const std::uint8_t* bytes, std::size_t size);

// How a model is drawn: the primitive (a GLenum; GL_TRIANGLES is 4), a scale per axis, and
// whether the materials' textures are left unbound.
struct ModelDrawing {
    std::int32_t mode = 4;
    float scaleX = 1;
    float scaleY = 1;
    float scaleZ = 1;
    bool skipTextures = false;
};

// The faces of the first objectCount objects as vertex arrays, built once and drawn every frame
// with one glDrawArrays per run of faces between texture binds (faces of a primitive other than
// triangles: one call each, so each face stays a primitive of its own). A face that refers
// outside the arrays it uses (vertices, normals, texture coordinates when sent, the material when
// bound) is left out. The pixels are those of one glBegin/glEnd per face with a normal, texture
// coordinate and position per corner: the same values reach the rasterizer, and after each object
// the current normal and texture coordinate are left as that drawing leaves them (an untextured
// object takes the current texture coordinate).
class ModelMesh {
  public:
    struct Run {
        std::int32_t first = 0;     // first vertex
        std::int32_t count = 0;     // vertices, three per face
        std::int32_t material = -1; // bound before the run; -1: none
        bool texCoords = false;     // the run sends texture coordinates
        bool endsObject = false;    // the last run of its object
        bool operator==(const Run&) const = default;
    };

    // Replaces what was built before. False, and nothing to draw, when the arrays cannot be
    // allocated.
    bool build(const Model& model, const ModelDrawing& drawing = {});
    // Binds each run's material on `textures` (a null server binds nothing) and draws it; leaves
    // the client arrays disabled.
    void draw(TextureServer* textures) const;

    std::int32_t vertexCount() const { return std::int32_t(positions.size() / 3); }
    bool operator==(const ModelMesh&) const = default;

    std::int32_t mode = 4;
    std::vector<float> positions; // x, y, z per vertex, scaled
    std::vector<float> normals;   // x, y, z per vertex
    std::vector<float> texCoords; // s, t per vertex (t flipped); zero where a run sends none
    std::vector<Run> runs;
    std::vector<std::string> materialNames; // the model's, as bound
};

// Builds the mesh of the model and draws it at once: for a model drawn once.
void drawModel(const Model& model, TextureServer* textures, const ModelDrawing& drawing = {});

} // namespace dp
