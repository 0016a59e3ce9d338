/*
 * Turns a Model into a flat byte stream of chunks, each an 8-byte header and a payload, and works
 * out in advance whether the result fits the format. Bytes are only ever appended to one Writer,
 * so the order of calls is the order in the file. The size calculation repeats the layout
 * arithmetic without writing, and the limit check relies on it; a change to what is written must
 * be made in both places. The writing itself checks nothing, so the limit check has to come first.
 */
#include "effects/ModelWriter.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace dp {

namespace {

enum : std::uint8_t { kEnd = 0, kObject = 1, kMaterial = 2 };
// Numbered separately for each kind of chunk: 3 is the material index in an object chunk but the
// colour in a material chunk.
enum : std::uint8_t {
    kName = 1,
    kTextured = 2,
    kMaterialIndex = 3,
    kVertices = 4,
    kFaces = 5,
    kTexCoords = 6,
    kNormals = 7,
    kColour = 3
};

// Header plus payload of each element chunk; a face's header says 16 for its 36 bytes.
constexpr std::uint64_t kVertexChunk = 8 + 16;
constexpr std::uint64_t kTexCoordChunk = 8 + 12;
constexpr std::uint64_t kFaceChunk = 8 + 36;

struct Writer {
    std::vector<std::uint8_t> out;

    // The index has one byte, so 256 would wrap to 0; the limit of 256 records keeps indices
    // within 0 to 255.
    void header(std::uint8_t kind, std::size_t index, std::uint8_t property, std::uint32_t length) {
        out.insert(out.end(), {kind, std::uint8_t(index), property, 0});
        u32(length);
    }
    // Shifting puts the lowest byte first whatever the machine's own byte order: 16 becomes 16, 0,
    // 0, 0.
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(std::uint8_t(v >> (8 * i)));
    }
    // Copies the bit pattern rather than converting the value, so the float is stored exactly.
    void f32(float f) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        u32(bits);
    }
    // The length includes the closing zero: "box" is announced as 4 bytes.
    void text(std::uint8_t kind, std::size_t index, std::uint8_t property, std::string_view s) {
        header(kind, index, property, std::uint32_t(s.size() + 1));
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    }
    // Shares its property number with the elements that follow it; only the length, 4, sets a
    // count chunk apart.
    void count(std::size_t object, std::uint8_t property, std::size_t n) {
        header(kObject, object, property, 4);
        u32(std::uint32_t(n));
    }
    void vec3(std::size_t object, std::uint8_t property, std::size_t i, const Vec3& v) {
        header(kObject, object, property, 16);
        u32(std::uint32_t(i));
        f32(v.x);
        f32(v.y);
        f32(v.z);
    }
};

// A name field's text: the loader always ends it with a zero; a field filled by hand may not.
std::string_view fieldText(const char (&field)[255]) {
    return {field, strnlen(field, sizeof field)};
}

void writeObject(Writer& w, std::size_t index, const ModelObject& object) {
    w.text(kObject, index, kName, fieldText(object.name));
    w.header(kObject, index, kTextured, 1);
    w.out.push_back(object.textured ? 'Y' : 'N');
    w.header(kObject, index, kMaterialIndex, 4);
    w.u32(std::uint32_t(object.materialIndex));
    w.count(index, kVertices, object.vertices.size());
    for (std::size_t i = 0; i < object.vertices.size(); ++i)
        w.vec3(index, kVertices, i, object.vertices[i]);
    w.count(index, kTexCoords, object.texCoords.size());
    for (std::size_t i = 0; i < object.texCoords.size(); ++i) {
        w.header(kObject, index, kTexCoords, 12);
        w.u32(std::uint32_t(i));
        w.f32(object.texCoords[i].u);
        w.f32(object.texCoords[i].v);
    }
    // The loader makes room for one normal per vertex whatever this count says.
    w.count(index, kNormals, object.vertices.size());
    // Missing normals are filled with a default Vec3 and surplus ones dropped, which keeps the
    // count above true and lets modelFileBytes charge two vertex-sized chunks per vertex.
    for (std::size_t i = 0; i < object.vertices.size(); ++i)
        w.vec3(index, kNormals, i, i < object.normals.size() ? object.normals[i] : Vec3{});
    w.count(index, kFaces, object.faces.size());
    for (std::size_t f = 0; f < object.faces.size(); ++f) {
        const ModelFace& face = object.faces[f];
        // The payload is index 4, vertices 12, a zero word 4, texture corners 12 and material 4,
        // making 36 bytes. Code walking the chunks therefore cannot step over a face by its
        // header's length.
        w.header(kObject, index, kFaces, 16);
        w.u32(std::uint32_t(f));
        // Corner indices are stored as floats, which hold whole numbers exactly up to 16777216. At
        // 48 bytes per vertex, the 64 MiB limit stops vertex indices well short of that.
        for (std::int32_t v : face.vertex)
            w.f32(float(v));
        w.u32(0);
        for (std::int32_t t : face.texCoord)
            w.f32(float(t));
        w.u32(std::uint32_t(face.material));
    }
}

} // namespace

std::vector<std::string> modelTextureNames(const Model& model) {
    std::vector<std::string> names;
    // A negative objectCount counts as none, and one larger than the array stops at its end.
    const std::size_t drawn =
        std::min(std::size_t(std::max(model.objectCount, 0)), model.objects.size());
    for (std::size_t i = 0; i < drawn; ++i) {
        if (!model.objects[i].textured) continue;
        for (const ModelFace& face : model.objects[i].faces) {
            if (face.material < 0 || std::size_t(face.material) >= model.materials.size()) continue;
            const std::string name = model.materials[std::size_t(face.material)].name;
            // Compares names, not material numbers, so two materials sharing a name give one
            // entry. Faces using materials 2, 0, 2 list the name of 2 first, then that of 0.
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
    }
    return names;
}

std::uint64_t modelFileBytes(const Model& model) {
    std::uint64_t bytes = 2 * 12 + 8; // the two header chunks and the end chunk
    // An object named "box" with 3 vertices, 3 texture coordinates and 1 face takes 81 bytes for
    // its name, flag, index and counts, then 144 + 60 + 44, so 329 in all.
    for (const ModelObject& object : model.objects) {
        // Name, flag, material index and the four count chunks; positions and normals take one
        // vertex-sized chunk each.
        bytes += 8 + fieldText(object.name).size() + 1 + 9 + 12 + 4 * 12;
        bytes += 2 * object.vertices.size() * kVertexChunk +
                 object.texCoords.size() * kTexCoordChunk + object.faces.size() * kFaceChunk;
    }
    // The 11 is the colour chunk: 8 bytes of header and 3 of colour.
    for (const ModelMaterial& material : model.materials)
        bytes += 8 + fieldText(material.name).size() + 1 + 11;
    return bytes;
}

std::string modelLimitBroken(const Model& model) {
    if (model.objects.size() > kMaxModelRecords)
        return "more than 256 objects: " + std::to_string(model.objects.size());
    if (model.materials.size() > kMaxModelRecords)
        return "more than 256 materials: " + std::to_string(model.materials.size());
    std::uint64_t vertices = 0, texCoords = 0, faces = 0;
    for (std::size_t i = 0; i < model.objects.size(); ++i) {
        const ModelObject& object = model.objects[i];
        vertices += object.vertices.size();
        texCoords += object.texCoords.size();
        faces += object.faces.size();
        // Texture corners must be non-negative even in an untextured object, but their upper bound
        // is tested only when the object is textured, since an untextured one may have no
        // coordinates at all.
        for (const ModelFace& face : object.faces)
            for (int c = 0; c < 3; ++c)
                if (face.vertex[c] < 0 || std::size_t(face.vertex[c]) >= object.vertices.size() ||
                    face.texCoord[c] < 0 ||
                    (object.textured && std::size_t(face.texCoord[c]) >= object.texCoords.size()))
                    return "object " + std::to_string(i) + " has a face corner outside its arrays";
    }
    // Vertices count twice because a normal is written for each one, however many the object
    // holds.
    const std::uint64_t elements = 2 * vertices + texCoords + faces;
    if (elements > kMaxModelElements)
        return std::to_string(elements) +
               " elements (positions, normals, texture coordinates and faces together); a model "
               "holds at most " +
               std::to_string(kMaxModelElements);
    if (const std::uint64_t bytes = modelFileBytes(model); bytes > std::uint64_t(kMaxModelBytes))
        return "the file would take " + std::to_string(bytes) +
               " bytes; the player reads a model file of at most 64 MiB (67108864 bytes)";
    return {};
}

std::vector<std::uint8_t> writeModel(const Model& model) {
    Writer w;
    // Property 0 marks the header chunk. The number comes from objectCount, while the loop below
    // writes every entry of objects, so the two may differ.
    w.count(0, 0, std::size_t(model.objectCount));
    // Written by hand because Writer::count always produces an object chunk.
    w.header(kMaterial, 0, 0, 4);
    w.u32(std::uint32_t(model.materials.size()));
    for (std::size_t i = 0; i < model.objects.size(); ++i)
        writeObject(w, i, model.objects[i]);
    for (std::size_t i = 0; i < model.materials.size(); ++i) {
        const ModelMaterial& material = model.materials[i];
        w.text(kMaterial, i, kName, fieldText(material.name));
        w.header(kMaterial, i, kColour, 3);
        w.out.insert(w.out.end(), material.colour, material.colour + 3);
    }
    w.header(kEnd, 0, 0, 0);
    return w.out;
}

} // namespace dp
