#include "effects/ModelObj.h"
#include "effects/ModelWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace dp {
namespace {

// The reading of a model's own bytes, as the player reads them.
Model reload(const std::vector<std::uint8_t>& bytes) {
    Model model;
    std::int32_t refused = -1;
    loadModel(model, bytes.data(), bytes.size(), &refused);
    EXPECT_EQ(refused, 0);
    return model;
}

ObjImport importText(const std::string& obj, const std::map<std::string, std::string>& files = {}) {
    ObjImport imported;
    std::string error;
    const ObjLibraryReader libraries = [&](const std::string& name) -> std::optional<std::string> {
        const auto it = files.find(name);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
    EXPECT_TRUE(readObj(obj, libraries, imported, error)) << error;
    return imported;
}

// A model with every feature the format has: objects textured and not, texture coordinates
// indexed apart from the vertices, faces of two materials in one object, an object material
// that is not its first face's, a vertex no face uses, colours, names with spaces, and numbers
// that a careless text form would change (negative zero, the smallest normal float, a
// subnormal, 0.1, a large value).
Model everyFeature() {
    Model model;
    model.objectCount = 2;
    model.materials.resize(3);
    const char* names[] = {"wood", "metal plate", "glow"};
    for (int i = 0; i < 3; ++i) {
        std::strcpy(model.materials[std::size_t(i)].name, names[i]);
        for (int c = 0; c < 3; ++c)
            model.materials[std::size_t(i)].colour[c] = std::uint8_t(40 * i + 17 * c + 1);
    }
    model.objects.resize(2);
    ModelObject& a = model.objects[0];
    std::strcpy(a.name, "box lid");
    a.textured = true;
    a.materialIndex = 2;
    a.vertices = {{-0.0f, 0.1f, 1e30f},
                  {std::numeric_limits<float>::min(), 1, 2},
                  {std::numeric_limits<float>::denorm_min(), -3.25f, 7},
                  {5, 6, 7},
                  {123456.789f, -1e-7f, 0.333333343f}};
    a.normals = {{0, 1, 0},
                 {0.577350259f, 0.577350259f, -0.577350259f},
                 {1, 0, 0},
                 {0, 0, -1},
                 {0.6f, 0.8f, 0}};
    a.texCoords = {{0, 0}, {1, 0}, {0.25f, 0.75f}, {-2.5f, 3.125f}};
    a.faces = {{{0, 1, 2}, {3, 2, 1}, 0}, {{2, 3, 0}, {0, 0, 3}, 1}, {{4, 0, 1}, {1, 2, 0}, 0}};
    ModelObject& b = model.objects[1];
    std::strcpy(b.name, "plain");
    b.textured = false;
    b.materialIndex = 1;
    b.vertices = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {9, 9, 9}}; // the last is used by no face
    b.normals = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {-1, -0.0f, 0}};
    b.texCoords = {{0.5f, 0.5f}}; // stored though the object is not textured
    b.faces = {{{0, 1, 2}, {0, 0, 0}, 1}};
    for (ModelObject* o : {&a, &b}) {
        o->vertexCount = std::int32_t(o->vertices.size());
        o->texCoordCount = std::int32_t(o->texCoords.size());
        o->faceCount = std::int32_t(o->faces.size());
    }
    return model;
}

TEST(ModelObj, RoundTripKeepsEveryFeatureBitForBit) {
    const Model model = everyFeature();
    ASSERT_EQ(modelLimitBroken(model), "");
    const std::vector<std::uint8_t> bytes = writeModel(model);
    EXPECT_EQ(bytes.size(), modelFileBytes(model));
    // The player reads back the same model, and writing that gives the same bytes.
    const Model loaded = reload(bytes);
    EXPECT_EQ(writeModel(loaded), bytes);

    const std::string obj = writeObj(loaded, "box.mtl");
    const ObjImport imported = importText(obj, {{"box.mtl", writeMtl(loaded)}});
    EXPECT_TRUE(imported.notes.empty()) << imported.notes[0];
    EXPECT_EQ(writeModel(imported.model), bytes) << obj;
    EXPECT_EQ(modelTextureNames(imported.model), (std::vector<std::string>{"wood", "metal plate"}));
}

// As a common 3D program writes it: comments, an `o` with a `g` inside, `s` lines, a flat cube
// of quads (eight positions, six normals: every corner becomes its own vertex), texture
// coordinates shared between faces, and a material library with pictures.
constexpr const char* kExportedCube = R"(# Blender 3.4.1
# www.blender.org
mtllib cube.mtl
o Cube
v 1.000000 1.000000 -1.000000
v 1.000000 -1.000000 -1.000000
v 1.000000 1.000000 1.000000
v 1.000000 -1.000000 1.000000
v -1.000000 1.000000 -1.000000
v -1.000000 -1.000000 -1.000000
v -1.000000 1.000000 1.000000
v -1.000000 -1.000000 1.000000
vn -0.0000 1.0000 -0.0000
vn -0.0000 -0.0000 1.0000
vn -1.0000 -0.0000 -0.0000
vn -0.0000 -1.0000 -0.0000
vn 1.0000 -0.0000 -0.0000
vn -0.0000 -0.0000 -1.0000
vt 0.625000 0.500000
vt 0.875000 0.500000
vt 0.875000 0.750000
vt 0.625000 0.750000
g Cube_Crate
s 0
usemtl Crate
f 1/1/1 5/2/1 7/3/1 3/4/1
f 4/4/2 3/1/2 7/2/2 8/3/2
f 8/1/3 7/2/3 5/3/3 6/4/3
usemtl Lid
f 6/1/4 2/2/4 4/3/4 8/4/4
f 2/1/5 1/2/5 3/3/5 4/4/5
f 6/1/6 5/2/6 1/3/6 2/4/6
l 1 2
o Marker
v 0 3 0
v 1 3 0
v 0 4 0
f -3 -2 -1
)";

constexpr const char* kExportedCubeMtl = R"(# Blender MTL File: 'cube.blend'
# Material Count: 2

newmtl Crate
Ns 250.000000
Ka 1.000000 1.000000 1.000000
Kd 0.800000 0.400000 0.000000
illum 2
map_Kd textures/crate.png

newmtl Lid
Kd 1.0 1.0 1.0
map_Kd -s 1 1 1 lid.jpg
)";

TEST(ModelObj, ReadsAThreeDProgramsExport) {
    const ObjImport imported = importText(kExportedCube, {{"cube.mtl", kExportedCubeMtl}});
    const Model& model = imported.model;
    ASSERT_EQ(model.objects.size(), 2u);
    EXPECT_EQ(model.objectCount, 2);
    const ModelObject& cube = model.objects[0];
    EXPECT_STREQ(cube.name, "Cube"); // a file with `o` lines: `g` only groups
    EXPECT_TRUE(cube.textured);
    EXPECT_EQ(cube.faces.size(), 12u); // six quads
    EXPECT_EQ(cube.vertices.size(), 24u);
    EXPECT_EQ(cube.normals.size(), 24u);
    EXPECT_EQ(cube.texCoords.size(), 4u);
    for (const ModelFace& face : cube.faces) {
        // Every corner of a face of the flat cube has the face's normal.
        const Vec3& n0 = cube.normals[std::size_t(face.vertex[0])];
        for (int c = 1; c < 3; ++c) {
            EXPECT_EQ(cube.normals[std::size_t(face.vertex[c])].x, n0.x);
            EXPECT_EQ(cube.normals[std::size_t(face.vertex[c])].y, n0.y);
            EXPECT_EQ(cube.normals[std::size_t(face.vertex[c])].z, n0.z);
        }
    }
    // The first quad as a fan: corners 1 5 7, then 1 7 3.
    EXPECT_EQ(cube.vertices[std::size_t(cube.faces[1].vertex[2])].x, 1.0f);
    EXPECT_EQ(cube.vertices[std::size_t(cube.faces[1].vertex[2])].z, 1.0f);
    EXPECT_EQ(cube.faces[0].material, 0);
    EXPECT_EQ(cube.faces[11].material, 1);
    ASSERT_EQ(model.materials.size(), 2u);
    EXPECT_STREQ(model.materials[0].name, "Crate");
    EXPECT_EQ(model.materials[0].colour[0], 204);
    EXPECT_EQ(model.materials[0].colour[1], 102);
    EXPECT_EQ(imported.pictures, (std::vector<std::string>{"textures/crate.png", "lid.jpg"}));
    // Without normals the marker gets its face's own, and without texture coordinates it is
    // drawn in the scene's colour.
    const ModelObject& marker = model.objects[1];
    EXPECT_FALSE(marker.textured);
    ASSERT_EQ(marker.vertices.size(), 3u);
    EXPECT_EQ(marker.normals[0].z, 1.0f);
    EXPECT_EQ(marker.faces[0].material, 1); // the usemtl in force
    ASSERT_EQ(imported.notes.size(), 1u);
    EXPECT_EQ(imported.notes[0], "\"l\" lines are skipped");
    EXPECT_EQ(modelLimitBroken(model), "");
}

TEST(ModelObj, GroupsAreObjectsInFilesWithoutObjectLines) {
    // Vertices first, then groups that use them (as other programs write it).
    const ObjImport imported = importText("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
                                          "g default\ng left\nf 1 2 3\ng right\nf 2 4 3\n");
    ASSERT_EQ(imported.model.objects.size(), 2u);
    EXPECT_STREQ(imported.model.objects[0].name, "left");
    EXPECT_STREQ(imported.model.objects[1].name, "right");
    EXPECT_EQ(imported.model.objects[1].vertices.size(), 3u);
    ASSERT_EQ(imported.model.materials.size(), 1u);
    EXPECT_STREQ(imported.model.materials[0].name, "default");
}

TEST(ModelObj, FaultsNameTheLine) {
    const struct {
        const char* obj;
        const char* error;
    } cases[] = {
        {"v 0 0 0\nv 1 0 0\nf 1 2 3\n",
         "line 3: a face corner names vertex 3, but 2 vertices are defined before it"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/1 2/1 3/1\n",
         "line 4: a face corner names texture coordinate 1, but 0 texture coordinates are "
         "defined before it"},
        {"v 0 0 0\nf 1 -2 1\n",
         "line 2: a face corner names vertex -2, but 1 vertices are defined before it"},
        {"# two corners\nv 0 0 0\nf 1 1\n", "line 3: a face of 2 corners; a face needs three"},
        {"v 0 0 x\n", "line 1: a v line needs three numbers"},
        {"vt\n", "line 1: a vt line needs one or two numbers"},
        {"v 0 0 0\nf 1 0 1\n", "line 2: the face corner number \"0\" does not read"},
    };
    for (const auto& c : cases) {
        ObjImport imported;
        std::string error;
        EXPECT_FALSE(readObj(c.obj, {}, imported, error)) << c.obj;
        EXPECT_EQ(error, c.error);
    }
}

TEST(ModelObj, ModelsBeyondTheFormatAreRefusedWithTheLimitNamed) {
    std::string many = "v 0 0 0\n";
    for (int i = 0; i < 257; ++i)
        many += "o o" + std::to_string(i) + "\nf 1 1 1\n";
    EXPECT_EQ(modelLimitBroken(importText(many).model), "more than 256 objects: 257");
    // Reading stops before it makes a record the format cannot hold.
    ObjImport imported;
    std::string error;
    EXPECT_FALSE(readObj(many + "o last\n", {}, imported, error));
    EXPECT_EQ(error, "line 516: more than 256 objects; a model holds at most 256");

    Model model = everyFeature();
    model.materials.resize(257);
    EXPECT_EQ(modelLimitBroken(model), "more than 256 materials: 257");
    for (const char* line : {"o ", "usemtl "}) {
        ObjImport named;
        EXPECT_TRUE(readObj(line + std::string(254, 'n'), {}, named, error));
        EXPECT_FALSE(readObj("\n" + (line + std::string(255, 'n')), {}, named, error));
    }
    EXPECT_EQ(error, "line 2: a material name of 255 bytes; a name holds at most 254");
    ObjImport library;
    EXPECT_FALSE(readObj(
        "mtllib m.mtl\n", [](const std::string&) { return "\nnewmtl " + std::string(300, 'n'); },
        library, error));
    EXPECT_EQ(error,
              "line 1: m.mtl line 2: a material name of 300 bytes; a name holds at most 254");

    // Positions and normals count twice: 1.4 million vertices fit the element count but not
    // the 64 MiB the player reads.
    model = everyFeature();
    model.objects[1].vertices.resize(1400000);
    EXPECT_EQ(modelLimitBroken(model),
              "the file would take 67200795 bytes; the player reads a model file of at most 64 MiB "
              "(67108864 bytes)");
    model.objects[1].vertices.resize(4200000);
    EXPECT_EQ(modelLimitBroken(model),
              "8400019 elements (positions, normals, texture coordinates and faces together); a "
              "model holds at most 8388608");
}

} // namespace
} // namespace dp
