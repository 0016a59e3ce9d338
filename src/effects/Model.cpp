#include "effects/Model.h"

#include "core/FixedText.h"
#include "data/FileSystem.h"
#include "platform/GL.h"
#include "texture/TextureServer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

namespace dp {

namespace {

enum ChunkKind : std::uint8_t { kEnd = 0, kObject = 1, kMaterial = 2 };

// The whole model's budget, decided before any array is made. In a well-formed file every
// element of every array (position, normal, face, texture coordinate) is filled by an element
// chunk of its own, and the smallest of those (a texture coordinate: header plus 12 bytes) takes
// kSmallestElementChunk bytes, so N bytes can describe at most N / 20 elements in all. Counts are
// taken while the total stays within that, or within kElementFloor for the declared-but-sparse
// arrays of small files, and never beyond kMaxElements (at most 28 bytes each: a face), whatever
// the file's size. Without a model-wide total, each of the 256 object numbers could claim its
// own floor-sized arrays: 12 KB asking for a gigabyte.
constexpr std::uint64_t kSmallestElementChunk = 8 + 12;
constexpr std::uint64_t kElementFloor = std::uint64_t(1) << 12;
constexpr std::uint64_t kMaxElements = kMaxModelElements;
// Object and material numbers are one byte: a record appended past position 255 could never be
// filled, and an input that alternates numbers would otherwise add one per 8-byte chunk.
constexpr std::size_t kMaxRecords = kMaxModelRecords;

using Payload = std::vector<std::uint8_t>;

std::int32_t int32At(const Payload& p, std::size_t offset) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | p[offset + std::size_t(i)];
    return std::int32_t(v);
}

float floatAt(const Payload& p, std::size_t offset) {
    const std::uint32_t bits = std::uint32_t(int32At(p, offset));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Float indices are truncated toward zero; a value no int32 can hold becomes -1, which no
// array accepts.
std::int32_t indexFromFloat(float f) {
    if (!(f > -2147483648.0f && f < 2147483648.0f)) return -1;
    return std::int32_t(f);
}

// Text up to the first zero byte or the end of the payload.
std::string_view payloadText(const Payload& p) {
    const char* text = reinterpret_cast<const char*>(p.data());
    const auto end = std::find(p.begin(), p.end(), std::uint8_t(0));
    return {text, std::size_t(end - p.begin())};
}

template <typename T> bool inRange(const std::vector<T>& array, std::int32_t index) {
    return index >= 0 && std::size_t(index) < array.size();
}

// The elements the model may still allocate, and how many counts were refused for want of it.
struct Budget {
    std::uint64_t left;
    std::int32_t refused = 0;
};

// Resizes to `count` zeroed elements, charging the growth to the budget (what the array held
// before is given back first); false (array untouched) when the count is negative, beyond the
// budget or cannot be allocated.
template <typename T> bool makeRoom(std::vector<T>& array, std::int64_t count, Budget& budget) {
    if (count < 0) return false;
    const std::uint64_t available = budget.left + array.size();
    if (std::uint64_t(count) > available) {
        ++budget.refused;
        return false;
    }
    try {
        std::vector<T> fresh(static_cast<std::size_t>(count));
        array.swap(fresh);
    } catch (const std::bad_alloc&) {
        ++budget.refused;
        return false;
    }
    budget.left = available - std::uint64_t(count);
    return true;
}

// False for an element chunk that placed nothing (outside its array, or too short).
bool applyObjectChunk(ModelObject& object, std::uint8_t property, std::uint32_t lengthField,
                      const Payload& p, Budget& budget) {
    const bool countChunk = lengthField == 4;
    bool placed = true;
    switch (property) {
    case 1:
        copyText(object.name, payloadText(p));
        break;
    case 2:
        if (!p.empty()) object.textured = p[0] == 'Y';
        break;
    case 3:
        if (p.size() >= 4) object.materialIndex = int32At(p, 0);
        break;
    case 4:
        if (countChunk) {
            if (p.size() >= 4 && makeRoom(object.vertices, int32At(p, 0), budget))
                object.vertexCount = std::int32_t(object.vertices.size());
        } else if (p.size() >= 16 && inRange(object.vertices, int32At(p, 0))) {
            object.vertices[std::size_t(int32At(p, 0))] = {floatAt(p, 4), floatAt(p, 8),
                                                           floatAt(p, 12)};
        } else {
            placed = false;
        }
        break;
    case 5:
        if (countChunk) {
            if (p.size() >= 4 && makeRoom(object.faces, int32At(p, 0), budget))
                object.faceCount = std::int32_t(object.faces.size());
        } else if (p.size() >= 36 && inRange(object.faces, int32At(p, 0))) {
            ModelFace& face = object.faces[std::size_t(int32At(p, 0))];
            for (std::size_t c = 0; c < 3; ++c) {
                face.vertex[c] = indexFromFloat(floatAt(p, 4 + 4 * c));
                face.texCoord[c] = indexFromFloat(floatAt(p, 20 + 4 * c));
            }
            face.material = int32At(p, 32);
        } else {
            placed = false;
        }
        break;
    case 6:
        if (countChunk) {
            if (p.size() >= 4 && makeRoom(object.texCoords, int32At(p, 0), budget))
                object.texCoordCount = std::int32_t(object.texCoords.size());
        } else if (p.size() >= 12 && inRange(object.texCoords, int32At(p, 0))) {
            object.texCoords[std::size_t(int32At(p, 0))] = {floatAt(p, 4), floatAt(p, 8)};
        } else {
            placed = false;
        }
        break;
    case 7:
        // The count in the payload is not used: there is one normal per vertex.
        if (countChunk) {
            makeRoom(object.normals, object.vertexCount, budget);
        } else if (p.size() >= 16 && inRange(object.normals, int32At(p, 0))) {
            object.normals[std::size_t(int32At(p, 0))] = {floatAt(p, 4), floatAt(p, 8),
                                                          floatAt(p, 12)};
        } else {
            placed = false;
        }
        break;
    default:
        break;
    }
    return placed;
}

void applyMaterialChunk(ModelMaterial& material, std::uint8_t property, const Payload& p) {
    if (property == 1) {
        copyText(material.name, payloadText(p));
    } else if (property == 3 && p.size() >= 3) {
        std::memcpy(material.colour, p.data(), 3);
    }
}

// The loader proper, over any sequential source: `read(buffer, n)` copies up to n bytes and
// returns how many; `inputSize` bounds what the source can still deliver. One loop over the
// chunks with a case per chunk kind, kept together so every bound is checked in one place.
template <typename Read>
ModelLoadReport loadChunks(Model& model, Read read, std::uint64_t inputSize) {
    Budget budget{
        std::min(kMaxElements, std::max(kElementFloor, inputSize / kSmallestElementChunk))};
    std::uint64_t remaining = inputSize;
    ModelLoadReport report;
    const auto finish = [&](std::uint64_t chunkStart, bool cut) {
        report.refusedCounts = budget.refused;
        report.cutChunkAt = cut ? std::int64_t(chunkStart) : -1;
        report.bytesRead = inputSize - remaining;
        return report;
    };
    std::int32_t previousObject = -1;
    std::int32_t previousMaterial = -1;
    Payload payload;
    for (;;) {
        std::uint8_t header[8];
        const std::uint64_t chunkStart = inputSize - remaining;
        const std::int32_t got = read(header, 8);
        // A header cut by the end of the input ends the model like the end itself.
        if (got < 8) return finish(chunkStart, got > 0);
        remaining -= std::uint64_t(got);
        const std::uint8_t kind = header[0];
        const std::uint8_t index = header[1];
        const std::uint8_t property = header[2];
        const std::uint32_t lengthField = std::uint32_t(header[4]) | std::uint32_t(header[5]) << 8 |
                                          std::uint32_t(header[6]) << 16 |
                                          std::uint32_t(header[7]) << 24;
        // A face element chunk stores 16 in its length field for its 36 bytes.
        const std::uint64_t length = kind == kObject && property == 5 && lengthField != 4
                                         ? 2 * std::uint64_t(lengthField) + 4
                                         : lengthField;

        // Never allocate more than the input can still deliver; a payload cut short is kept as
        // far as it goes and its property decides whether that is enough.
        const std::uint64_t wanted = std::min(length, remaining);
        try {
            payload.resize(std::size_t(wanted));
        } catch (const std::bad_alloc&) {
            return finish(chunkStart, true);
        }
        std::size_t filled = 0;
        while (filled < payload.size()) {
            const std::size_t step = std::min<std::size_t>(
                payload.size() - filled, std::numeric_limits<std::int32_t>::max());
            const std::int32_t n = read(payload.data() + filled, std::int32_t(step));
            if (n <= 0) break;
            filled += std::size_t(n);
        }
        payload.resize(filled);
        remaining -= filled;
        const bool cut = filled < length;

        if (kind == kEnd) {
            report.endChunk = !cut;
            return finish(chunkStart, cut);
        }
        // A kind neither object nor material places nothing.
        bool skipped = kind != kObject && kind != kMaterial;
        if (index == 0 && property == 0 && (kind == kObject || kind == kMaterial)) {
            // The material count is read and not kept.
            if (kind == kObject && payload.size() >= 4) model.objectCount = int32At(payload, 0);
            if (cut) return finish(chunkStart, true);
            continue;
        }
        // A record is appended whenever the number changes, but the chunk goes to the record
        // at its own number: a file that returns to an earlier object leaves an empty record.
        if (kind == kObject) {
            if (index != previousObject && model.objects.size() < kMaxRecords)
                model.objects.emplace_back();
            previousObject = index;
            skipped =
                index >= model.objects.size() ||
                !applyObjectChunk(model.objects[index], property, lengthField, payload, budget);
        } else if (kind == kMaterial) {
            if (index != previousMaterial && model.materials.size() < kMaxRecords)
                model.materials.emplace_back();
            previousMaterial = index;
            if (index < model.materials.size())
                applyMaterialChunk(model.materials[index], property, payload);
            else
                skipped = true;
        }
        // A payload cut short was the input's last bytes; what it placed is not counted.
        if (cut) return finish(chunkStart, true);
        report.skippedChunks += skipped;
    }
}

// The bounds a face's indices must stay below in one draw of an object; an index that is
// negative wraps to a large unsigned value and fails the same test.
struct FaceLimits {
    std::size_t corners;   // vertices that also have a normal
    std::size_t texCoords; // 0 when none are sent
    std::size_t materials; // 0 when no texture is bound
    bool useTexCoords;
    bool bindMaterial;

    bool fits(const ModelFace& face) const {
        for (int c = 0; c < 3; ++c) {
            if (std::size_t(std::uint32_t(face.vertex[c])) >= corners) return false;
            if (useTexCoords && std::size_t(std::uint32_t(face.texCoord[c])) >= texCoords)
                return false;
        }
        return !bindMaterial || std::size_t(std::uint32_t(face.material)) < materials;
    }
};

} // namespace

bool loadModel(Model& model, FileReader& reader, std::int32_t* refusedCounts) {
    const std::int64_t left = std::int64_t(reader.size()) - reader.position();
    const ModelLoadReport report = loadChunks(
        model, [&reader](void* buffer, std::int32_t n) { return reader.read(buffer, n); },
        left > 0 ? std::uint64_t(left) : 0);
    if (refusedCounts) *refusedCounts = report.refusedCounts;
    return true;
}

bool loadModel(Model& model, const std::uint8_t* bytes, std::size_t size,
               std::int32_t* refusedCounts) {
    const ModelLoadReport report = loadModelReporting(model, bytes, size);
    if (refusedCounts) *refusedCounts = report.refusedCounts;
    return true;
}

ModelLoadReport loadModelReporting(Model& model, const std::uint8_t* bytes, std::size_t size) {
    if (!bytes) size = 0;
    std::size_t cursor = 0;
    return loadChunks(
        model,
        [&](void* buffer, std::int32_t n) {
            const std::size_t count = std::min(size - cursor, std::size_t(n > 0 ? n : 0));
            if (count > 0) std::memcpy(buffer, bytes + cursor, count);
            cursor += count;
            return std::int32_t(count);
        },
        size);
}

static_assert(GL_TRIANGLES == ModelDrawing{}.mode, "models are drawn as triangles unless told");

namespace {

FaceLimits limitsOf(const Model& model, const ModelObject& object, const ModelDrawing& drawing) {
    return {std::min(object.vertices.size(), object.normals.size()), object.texCoords.size(),
            model.materials.size(), object.textured && !object.texCoords.empty(),
            object.textured && !drawing.skipTextures};
}

std::size_t objectsDrawn(const Model& model) {
    return std::min(std::size_t(std::max<std::int32_t>(model.objectCount, 0)),
                    model.objects.size());
}

void addObject(ModelMesh& mesh, const ModelObject& object, const FaceLimits& limits,
               const ModelDrawing& drawing) {
    const std::size_t objectRuns = mesh.runs.size();
    // A new run wherever the drawing binds: the object's first face and each change of
    // material, as a bind of the name bound last does nothing.
    for (const ModelFace& face : object.faces) {
        if (!limits.fits(face)) continue;
        const std::int32_t material = limits.bindMaterial ? face.material : -1;
        if (mesh.runs.size() == objectRuns || mesh.runs.back().material != material)
            mesh.runs.push_back({mesh.vertexCount(), 0, material, limits.useTexCoords, false});
        for (int c = 0; c < 3; ++c) {
            const std::size_t v = std::size_t(face.vertex[c]);
            const Vec3& p = object.vertices[v];
            const Vec3& n = object.normals[v];
            mesh.positions.insert(mesh.positions.end(), {p.x * drawing.scaleX, p.y * drawing.scaleY,
                                                         p.z * drawing.scaleZ});
            mesh.normals.insert(mesh.normals.end(), {n.x, n.y, n.z});
            if (limits.useTexCoords) {
                const ModelTexCoord& t = object.texCoords[std::size_t(face.texCoord[c])];
                mesh.texCoords.insert(mesh.texCoords.end(), {t.u, 1.0f - t.v});
            } else {
                mesh.texCoords.insert(mesh.texCoords.end(), {0.0f, 0.0f});
            }
        }
        mesh.runs.back().count += 3;
    }
    if (mesh.runs.size() > objectRuns) mesh.runs.back().endsObject = true;
}

} // namespace

bool ModelMesh::build(const Model& model, const ModelDrawing& drawing) {
    *this = ModelMesh{};
    mode = drawing.mode;
    // The arrays are made at their final size: a model the loader took may still be too large
    // to draw (a face costs 96 bytes here against 28 in the model), and then none of it is drawn.
    std::size_t corners = 0;
    for (std::size_t i = 0; i < objectsDrawn(model); ++i) {
        const FaceLimits limits = limitsOf(model, model.objects[i], drawing);
        for (const ModelFace& face : model.objects[i].faces)
            corners += limits.fits(face) ? 3 : 0;
    }
    try {
        positions.reserve(3 * corners);
        normals.reserve(3 * corners);
        texCoords.reserve(2 * corners);
        for (const ModelMaterial& material : model.materials)
            materialNames.emplace_back(material.name);
        for (std::size_t i = 0; i < objectsDrawn(model); ++i)
            addObject(*this, model.objects[i], limitsOf(model, model.objects[i], drawing), drawing);
    } catch (const std::bad_alloc&) {
        *this = ModelMesh{};
        mode = drawing.mode;
        return false;
    }
    return true;
}

void ModelMesh::draw(TextureServer* textures) const {
    if (runs.empty()) return;
    gl.VertexPointer(3, GL_FLOAT, 0, positions.data());
    gl.NormalPointer(GL_FLOAT, 0, normals.data());
    gl.TexCoordPointer(2, GL_FLOAT, 0, texCoords.data());
    gl.EnableClientState(GL_VERTEX_ARRAY);
    gl.EnableClientState(GL_NORMAL_ARRAY);
    bool texCoordArray = false;
    for (const Run& run : runs) {
        if (run.material >= 0 && textures)
            textures->bind(materialNames[std::size_t(run.material)].c_str());
        if (run.texCoords != texCoordArray) {
            texCoordArray = run.texCoords;
            texCoordArray ? gl.EnableClientState(GL_TEXTURE_COORD_ARRAY)
                          : gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        if (mode == GL_TRIANGLES) {
            gl.DrawArrays(GLenum(mode), run.first, run.count);
        } else {
            for (std::int32_t face = 0; face < run.count; face += 3)
                gl.DrawArrays(GLenum(mode), run.first + face, 3);
        }
        if (run.endsObject) {
            // The current values are undefined after an array draw; the next object (or scene)
            // finds what the last corner sent, as after glBegin/glEnd.
            const std::size_t last = std::size_t(run.first + run.count - 1);
            gl.Normal3f(normals[3 * last], normals[3 * last + 1], normals[3 * last + 2]);
            if (run.texCoords) gl.TexCoord2f(texCoords[2 * last], texCoords[2 * last + 1]);
        }
    }
    if (texCoordArray) gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
    gl.DisableClientState(GL_NORMAL_ARRAY);
    gl.DisableClientState(GL_VERTEX_ARRAY);
}

void drawModel(const Model& model, TextureServer* textures, const ModelDrawing& drawing) {
    ModelMesh mesh;
    mesh.build(model, drawing);
    mesh.draw(textures);
}

} // namespace dp
