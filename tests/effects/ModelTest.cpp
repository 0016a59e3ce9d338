/*
 * Checks how the bytes of a model become records, then flat vertex arrays, then GL calls. Tests
 * build chunks in memory with ModelFile; loadFile reads them once through a folder and once
 * straight from memory and demands equal results. meshOf expands the faces into separate corners,
 * and GLRecorder keeps GL calls as text, so drawing is compared call by call rather than by
 * pixels. Later tests feed damaged or oversized input, the costly cases under an address space
 * limit. Chunk order matters: a count has to come before the elements it makes room for.
 */
#include "effects/Model.h"

#include "ModelTestFile.h"
#include "support/GLRecorder.h"
#include "support/ResourceLimit.h"
#include "texture/Image.h"
#include "texture/TextureServer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace dp {
namespace {

using test::Bytes;
using test::call;
using test::GLRecorder;
using test::ModelFile;

// Builds the triangle mesh with one scale on all three axes. The result of build is not looked at,
// so a failed build shows up as an empty mesh.
ModelMesh meshOf(const Model& model, std::int32_t skipTextures = 0, float scale = 1) {
    ModelMesh mesh;
    mesh.build(model, {.mode = GL_TRIANGLES,
                       .scaleX = scale,
                       .scaleY = scale,
                       .scaleZ = scale,
                       .skipTextures = skipTextures != 0});
    return mesh;
}

// The mesh has no index array: a drawn face adds exactly three vertices and a skipped face adds
// none, so a third of the vertex count is the number of faces that passed the checks.
int facesDrawn(const Model& model, std::int32_t skipTextures = 0) {
    return meshOf(model, skipTextures).vertexCount() / 3;
}

// Loads through a directory FileSystem as the scene does, and checks that the in-memory entry
// point (the fuzzer's) builds the same model.
Model loadFile(const Bytes& bytes) {
    test::TempFolder dir;
    dir.write("modelawe.bin", bytes);
    FileSystem fs;
    fs.open(FileSystem::kDirectory, dir.prefix().c_str(), nullptr);
    Model model;
    // The reader has to be opened on the file first, since loadModel takes the bytes from whatever
    // the reader has open.
    EXPECT_TRUE(fs.reader().open("modelawe.bin"));
    EXPECT_TRUE(loadModel(model, fs.reader()));

    Model fromBytes;
    EXPECT_TRUE(loadModel(fromBytes, bytes.data(), bytes.size()));
    EXPECT_EQ(fromBytes.objectCount, model.objectCount);
    EXPECT_EQ(fromBytes.objects.size(), model.objects.size());
    EXPECT_EQ(fromBytes.materials.size(), model.materials.size());
    // Textures are skipped in this comparison because a textured object without materials gives no
    // faces otherwise, and two empty meshes would be equal whatever the two loads did.
    EXPECT_EQ(meshOf(fromBytes, 1), meshOf(model, 1));
    return model;
}

// The smallest model that can bind a texture: one object, one material named "wood" and one
// triangle that uses it. The flag is the raw character stored in the file, so callers can try
// values other than 'Y'. No end chunk is added, which leaves room for further chunks.
ModelFile oneTriangle(char flag = 'Y') {
    ModelFile f;
    f.objectCount(1).materialCount(1).materialName(0, "wood").textured(0, flag).triangle(0, 0, 0);
    return f;
}

TEST(ModelLoad, FaceElementChunkCarriesTwiceItsLengthPlusFour) {
    // The vertex chunk after the face is found only if the face took 36 bytes, not 16.
    ModelFile f = oneTriangle();
    // Overwrites vertex 2 after the face. A face chunk with length 16 occupies 2 * 16 + 4 = 36
    // bytes; a reader that moved on by 16 would look for the next header inside the face and miss
    // this vertex.
    f.vertex(0, 2, 7, 8, 9).end();
    const Model model = loadFile(f.bytes);
    ASSERT_EQ(model.objects.size(), 1u);
    const ModelObject& object = model.objects[0];
    EXPECT_EQ(object.faceCount, 1);
    ASSERT_EQ(object.faces.size(), 1u);
    EXPECT_EQ(object.faces[0].vertex[2], 2);
    EXPECT_EQ(object.vertices[2].x, 7.0f);
    EXPECT_EQ(object.vertices[2].z, 9.0f);
}

TEST(ModelLoad, FloatIndicesAreTruncated) {
    ModelFile f;
    f.objectCount(1).vertexCount(0, 3).texCoordCount(0, 3).faceCount(0, 1);
    // Rounding would turn 2.9 into 3, which is past the three vertices, and 1.99 into 2. Cutting
    // the fraction off gives vertices 2, 0, 1 and texture coordinates 1, 2, 0.
    f.face(0, 0, 2.9f, 0.0f, 1.99f, 1.99f, 2.9f, 0.0f, 0);
    const Model model = loadFile(f.bytes);
    const ModelFace& face = model.objects[0].faces[0];
    EXPECT_EQ(face.vertex[0], 2);
    EXPECT_EQ(face.vertex[1], 0);
    EXPECT_EQ(face.vertex[2], 1);
    EXPECT_EQ(face.texCoord[0], 1);
    EXPECT_EQ(face.texCoord[1], 2);
    EXPECT_EQ(face.texCoord[2], 0);
}

TEST(ModelLoad, RecordsAppendWhenTheNumberChangesChunksGoToTheirOwnNumber) {
    ModelFile f;
    f.objectCount(3).vertexCount(0, 2).vertex(0, 0, 1, 1, 1);
    f.vertexCount(1, 1).vertex(1, 0, 5, 5, 5);
    // Going back from object 1 to object 0 is another change of number, so it appends a third
    // record. The vertex and the name still land in record 0, and the new record stays empty.
    f.vertex(0, 1, 2, 2, 2).name(0, "back");
    // Materials follow the same rule: numbers 0, 1, 0 make three records, the colour goes to the
    // first, and the third keeps an empty name.
    f.materialName(0, "a").materialName(1, "b").chunk(ModelFile::kMaterial, 0, 3, {10, 20, 30});
    const Model model = loadFile(f.bytes);
    ASSERT_EQ(model.objects.size(), 3u);
    EXPECT_EQ(model.objects[0].vertices[1].x, 2.0f);
    EXPECT_STREQ(model.objects[0].name, "back");
    EXPECT_EQ(model.objects[1].vertices[0].x, 5.0f);
    EXPECT_EQ(model.objects[2].vertexCount, 0);
    EXPECT_TRUE(model.objects[2].vertices.empty());
    ASSERT_EQ(model.materials.size(), 3u);
    EXPECT_STREQ(model.materials[0].name, "a");
    EXPECT_EQ(model.materials[0].colour[2], 30);
    EXPECT_STREQ(model.materials[2].name, "");
}

// The 7 in the normals chunk does not set the size. A face uses one index for both position and
// normal, so the normals array must be as long as the 12 vertices.
TEST(ModelLoad, NormalsCountMakesRoomForEveryVertex) {
    ModelFile f;
    f.objectCount(1).vertexCount(0, 12).normalCount(0, 7);
    EXPECT_EQ(loadFile(f.bytes).objects[0].normals.size(), 12u);
}

TEST(ModelLoad, SkipsUnknownKindsAndPropertiesAndStopsAtTheEnd) {
    ModelFile f;
    // Kind 5 is unknown here and property 9 unknown on the next line. Each is followed by a chunk
    // the test relies on, which is found only if the unknown payload is stepped over in full.
    f.objectCount(1).chunk(5, 0, 4, ModelFile::ints({4, 4, 4}));
    f.vertexCount(0, 1).chunk(ModelFile::kObject, 0, 9, ModelFile::ints({1, 2}));
    // After the end chunk, the first vertex would replace the 3 with a 9 and the count for object
    // 1 would append a second record. One object with x still 3 shows that neither was read.
    f.vertex(0, 0, 3, 3, 3).end().vertex(0, 0, 9, 9, 9).vertexCount(1, 5);
    const Model model = loadFile(f.bytes);
    ASSERT_EQ(model.objects.size(), 1u);
    EXPECT_EQ(model.objects[0].vertices[0].x, 3.0f);
}

TEST(ModelLoad, NamesAreCutToTheirFields) {
    const std::string longName(300, 'n');
    ModelFile f;
    f.objectCount(1);
    // Neither name carries a terminating zero inside its payload.
    f.chunk(ModelFile::kObject, 0, 1, Bytes(longName.begin(), longName.end()));
    f.chunk(ModelFile::kMaterial, 0, 1, Bytes(longName.begin(), longName.end()));
    // Here the zero lies inside the payload, so the name reads as "ab" and the byte after the zero
    // does not show.
    f.chunk(ModelFile::kMaterial, 1, 1, Bytes{'a', 'b', 0, 'c'});
    const Model model = loadFile(f.bytes);
    EXPECT_EQ(std::string(model.objects[0].name), std::string(254, 'n'));
    EXPECT_EQ(std::string(model.materials[0].name), std::string(254, 'n'));
    EXPECT_STREQ(model.materials[1].name, "ab");
}

TEST(ModelLoad, EmptyOrMissingInputGivesAnEmptyModel) {
    Model model;
    // No bytes at all count as a valid, empty model, and so does a reader whose open failed:
    // loadModel returns true for both, and a caller cannot tell a missing file by that result.
    EXPECT_TRUE(loadModel(model, nullptr, 0));
    FileSystem fs;
    fs.open(FileSystem::kDirectory, "/nonexistent-dp-folder/", nullptr);
    EXPECT_FALSE(fs.reader().open("modelawe.bin"));
    EXPECT_TRUE(loadModel(model, fs.reader()));
    EXPECT_TRUE(model.objects.empty());
    EXPECT_TRUE(model.materials.empty());
    GLRecorder rec;
    drawModel(model, nullptr);
    EXPECT_TRUE(rec.calls.empty());
}

TEST(ModelDraw, MeshHoldsEachCornerWithItsNormalFlippedVAndScale) {
    ModelFile f;
    // Two vertices are enough because faces may repeat a corner: the first face uses vertices 0,
    // 1, 0 and the second uses vertex 1 three times.
    f.objectCount(1).textured(0).vertexCount(0, 2).vertex(0, 0, 1, 2, 3).vertex(0, 1, -1, 0, 0.5f);
    f.normalCount(0).normal(0, 0, 0, 0, 1).normal(0, 1, 1, 0, 0);
    f.texCoordCount(0, 2).texCoord(0, 0, 0.25f, 0.25f).texCoord(0, 1, 1, 0);
    f.faceCount(0, 2).face(0, 0, 0, 1, 0, 0, 1, 1, 0).face(0, 1, 1, 1, 1, 1, 1, 1, 0);
    // No materials: faces of textured objects are drawn only when told not to bind.
    const ModelMesh mesh = meshOf(loadFile(f.bytes), 1, 2);
    // Scale 2 turns (1, 2, 3) into (2, 4, 6) and (-1, 0, 0.5) into (-2, 0, 1). The normals
    // compared next keep their length, as the scale applies to positions only.
    EXPECT_EQ(mesh.positions,
              (std::vector<float>{2, 4, 6, -2, 0, 1, 2, 4, 6, -2, 0, 1, -2, 0, 1, -2, 0, 1}));
    EXPECT_EQ(mesh.normals,
              (std::vector<float>{0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0}));
    // v is stored as 1 - v: the pair (0.25, 0.25) becomes (0.25, 0.75), and (1, 0) becomes (1, 1).
    EXPECT_EQ(mesh.texCoords, (std::vector<float>{0.25f, 0.75f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    // Both faces share one run of six vertices from vertex 0, with material -1 because nothing is
    // to be bound.
    EXPECT_EQ(mesh.runs, (std::vector<ModelMesh::Run>{{0, 6, -1, true, true}}));
    EXPECT_EQ(facesDrawn(loadFile(f.bytes)), 0);
}

// Two objects: the first binds a, b, a (three runs, one call each), the second is untextured
// and takes the texture coordinate the first one's last corner left; lines draw face by face.
TEST(ModelDraw, OneDrawPerRunWithTheBindsBetween) {
    ModelFile f;
    f.objectCount(2).materialName(0, "a").materialName(1, "b").textured(0).triangle(0, 0, 0);
    // The faces use materials 0, 0, 1, 0. Only neighbours are joined, so the last face gets a run
    // of its own although its material was used before; joining it to the first two would change
    // the drawing order.
    f.faceCount(0, 4).face(0, 0, 0, 1, 2, 0, 1, 2, 0).face(0, 1, 0, 1, 2, 0, 1, 2, 0);
    f.face(0, 2, 0, 1, 2, 0, 1, 2, 1).face(0, 3, 0, 1, 2, 0, 1, 2, 0);
    f.triangle(1, 1, 0);
    const Model model = loadFile(f.bytes);
    TextureBindingCache bindings;
    TextureServer server(bindings);
    {
        // This recorder takes the GL calls of the uploads and is gone before the next one starts,
        // so the expected list below holds drawing calls only.
        GLRecorder quiet;
        server.add("a", createImage(1, 1, 24), TextureOptions{});
        server.add("b", createImage(1, 1, 24), TextureOptions{});
        server.uploadAll();
    }
    GLRecorder rec;
    drawModel(model, &server);
    // The addresses of the mesh arrays are not known to the test, so a non-null pointer stands in
    // for them in the expected calls.
    const GLvoid* some = &rec;
    // The four faces of the first object become vertices 0 to 5, 6 to 8 and 9 to 11, and the
    // second object starts at 12. After glDrawArrays, OpenGL leaves the current value of each
    // enabled array undefined. The normal and texture coordinate of the last corner are therefore
    // set by hand, before the untextured object draws with the coordinate array off.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{
                             call("glVertexPointer", 3, GL_FLOAT, 0, some),
                             call("glNormalPointer", GL_FLOAT, 0, some),
                             call("glTexCoordPointer", 2, GL_FLOAT, 0, some),
                             call("glEnableClientState", GL_VERTEX_ARRAY),
                             call("glEnableClientState", GL_NORMAL_ARRAY),
                             call("glBindTexture", GL_TEXTURE_2D, 1u),
                             call("glEnableClientState", GL_TEXTURE_COORD_ARRAY),
                             call("glDrawArrays", GL_TRIANGLES, 0, 6),
                             call("glBindTexture", GL_TEXTURE_2D, 2u),
                             call("glDrawArrays", GL_TRIANGLES, 6, 3),
                             call("glBindTexture", GL_TEXTURE_2D, 1u),
                             call("glDrawArrays", GL_TRIANGLES, 9, 3),
                             call("glNormal3f", 0.0f, 0.0f, 1.0f),
                             call("glTexCoord2f", 0.0f, 0.0f),
                             call("glDisableClientState", GL_TEXTURE_COORD_ARRAY),
                             call("glDrawArrays", GL_TRIANGLES, 12, 3),
                             call("glNormal3f", 0.0f, 0.0f, 1.0f),
                             call("glDisableClientState", GL_NORMAL_ARRAY),
                             call("glDisableClientState", GL_VERTEX_ARRAY),
                         }));

    rec.clear();
    ModelMesh lines;
    // GL_LINES takes vertices in pairs, so a call with 3 vertices draws one line and ignores the
    // third. Two faces in one call of 6 would give the pairs 0-1, 2-3 and 4-5, and 2-3 would join
    // two separate faces.
    lines.build(model, {.mode = GL_LINES, .skipTextures = true});
    lines.draw(&server);
    EXPECT_EQ(rec.named("glDrawArrays"),
              (std::vector<std::string>{
                  call("glDrawArrays", GL_LINES, 0, 3), call("glDrawArrays", GL_LINES, 3, 3),
                  call("glDrawArrays", GL_LINES, 6, 3), call("glDrawArrays", GL_LINES, 9, 3),
                  call("glDrawArrays", GL_LINES, 12, 3)}));
    // The choice to skip textures was made in build, so draw binds nothing even though it is given
    // a server.
    EXPECT_EQ(rec.count("glBindTexture"), 0);
}

// Only 'Y' makes an object textured; 'y' counts the same as 'N'. Skipping textures drops the bind
// but keeps the texture coordinates, so the caller's own texture can still be mapped on the model.
TEST(ModelDraw, BindsByMaterialNameOnlyForUpperCaseY) {
    const struct {
        char flag;
        std::int32_t skipTextures;
        bool binds;
        bool texCoords;
    } cases[] = {
        {'Y', 0, true, true},
        {'Y', 1, false, true},
        {'y', 0, false, false},
        {'N', 0, false, false},
    };
    std::vector<Model> models;
    for (const auto& c : cases)
        models.push_back(loadFile(oneTriangle(c.flag).bytes));

    GLRecorder rec;
    TextureBindingCache bindings;
    TextureServer server(bindings);
    server.add("stone", createImage(1, 1, 24), TextureOptions{});
    // The material is called "wood", so finding this entry, the second texture, shows that names
    // are matched without regard to case.
    server.add("WOOD", createImage(1, 1, 24), TextureOptions{});
    server.uploadAll();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(std::string(1, c.flag) + " skip " + std::to_string(c.skipTextures));
        EXPECT_EQ(models[i].objects[0].textured, c.flag == 'Y');
        // Another texture is bound before each case, so a case that wants "wood" needs a real
        // change of texture, even right after a case that bound it. Clearing afterwards keeps this
        // bind out of the counts.
        server.bind("stone");
        rec.clear();
        drawModel(models[i], &server, {.skipTextures = c.skipTextures != 0});
        EXPECT_EQ(rec.named("glBindTexture"),
                  c.binds ? std::vector<std::string>{call("glBindTexture", GL_TEXTURE_2D, 2u)}
                          : std::vector<std::string>{});
        // Positions and normals take two arrays; the third is the texture coordinates.
        EXPECT_EQ(rec.named("glEnableClientState").size(), c.texCoords ? 3u : 2u);
        EXPECT_EQ(rec.count("glDrawArrays"), 1);
    }
}

TEST(ModelDraw, DrawsNoMoreObjectsThanTheHeaderOrTheRecords) {
    const struct {
        std::int32_t header;
        int objects;
        int drawn;
    } cases[] = {{3, 2, 2}, {1, 2, 1}, {0, 2, 0}, {-1, 1, 0}, {2, 2, 2}};
    for (const auto& c : cases) {
        ModelFile f;
        f.objectCount(c.header);
        for (int i = 0; i < c.objects; ++i)
            f.triangle(std::uint8_t(i), float(i), 0);
        EXPECT_EQ(facesDrawn(loadFile(f.bytes)), c.drawn) << c.header << " " << c.objects;
    }
}

// Files that break the format: nothing is read or written outside the arrays; a bad element
// is dropped, a face that refers outside its arrays is skipped. An untextured triangle as the
// base keeps each case to the fault it shows.
TEST(ModelBroken, DropsWhatDoesNotFitAndNeverCrashes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto base = [] {
        ModelFile f;
        f.objectCount(1).triangle(0, 0, 0);
        return f;
    };
    const ModelMesh baseMesh = meshOf(loadFile(base().bytes));

    // One damaged file and what must remain of it. When unchanged is set, the whole mesh is
    // compared with the base; otherwise only the number of faces is, because the damage replaced
    // part of the triangle.
    struct Case {
        const char* what;
        ModelFile file;
        bool unchanged; // draws exactly what the base draws
        int drawn;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, ModelFile f, bool unchanged, int drawn) {
        cases.push_back({what, std::move(f), unchanged, drawn});
    };
    // The base has three vertices, so index 3 is the first one past the end.
    add("element index past the count", base().vertex(0, 3, 9, 9, 9).normal(0, 3, 9, 9, 9), true,
        1);
    add("negative element index", base().vertex(0, -1, 9, 9, 9).texCoord(0, -5, 9, 9), true, 1);
    add("face element past the count", base().face(0, 1, 1, 1, 1, 1, 1, 1, 0), true, 1);
    // Number 7 appends a second record, but record 7 does not exist and the vertex is dropped. The
    // header still says one object, so the drawing stays as it was.
    add("chunk for an object without a record", base().vertex(7, 0, 9, 9, 9), true, 1);
    {
        ModelFile f;
        // The vertex comes before any count has made room for it, and the face comes after a count
        // of zero; neither has a place to go.
        f.objectCount(1).vertex(0, 0, 9, 9, 9).faceCount(0, 0).face(0, 0, 0, 0, 0, 0, 0, 0, 0);
        add("elements before their count", f, false, 0);
    }
    {
        ModelFile f;
        // The normals take their size from the vertex count known at that moment, here none. The
        // three vertices that follow have no normals, so the face cannot be drawn.
        f.objectCount(1).normalCount(0).vertexCount(0, 3).faceCount(0, 1);
        f.face(0, 0, 0, 1, 2, 0, 0, 0, 0);
        add("normals before the vertex count", f, false, 0);
    }
    add("face vertex past the vertices", base().face(0, 0, 0, 1, 3, 0, 1, 2, 0), false, 0);
    add("negative face vertex", base().face(0, 0, -1, 1, 2, 0, 1, 2, 0), false, 0);
    // Converting NaN or 1e12 to a 32-bit integer is undefined in C++, so such an index has to be
    // ruled out by its float value, before the conversion.
    add("NaN face vertex", base().face(0, 0, 0, nan, 2, 0, 1, 2, 0), false, 0);
    add("huge face vertex", base().face(0, 0, 0, 1e12f, 2, 0, 1, 2, 0), false, 0);
    // An untextured object does not use its texture coordinates, so index 9 does not cost it the
    // face.
    add("texture coordinate past its array, untextured", base().face(0, 0, 0, 1, 2, 0, 1, 9, 0),
        false, 1);
    add("texture coordinate past its array", base().textured(0).face(0, 0, 0, 1, 2, 0, 1, 9, 0),
        false, 0);
    add("material past the materials", base().textured(0), false, 0);
    // Two integers are 8 bytes, while a vertex needs 16: its index and three floats. The part that
    // is there must not be applied to vertex 2.
    add("vertex payload too short", base().chunk(ModelFile::kObject, 0, 4, ModelFile::ints({2, 0})),
        true, 1);
    // Length 10 stands for 2 * 10 + 4 = 24 bytes, which matches the payload given, so the chunk is
    // whole but too small for a 36-byte face.
    add("face payload too short", base().chunk(ModelFile::kObject, 0, 5, 10, Bytes(24, 0)), true,
        1);
    add("flag and material payloads empty",
        base().chunk(ModelFile::kObject, 0, 2, Bytes{}).chunk(ModelFile::kObject, 0, 3, Bytes{}),
        true, 1);
    // A refused count leaves the arrays as they were, so the triangle loaded earlier still draws.
    // The same holds for the negative counts below.
    add("count too large to be real", base().vertexCount(0, 0x7fffffff).faceCount(0, 0x7fffffff),
        true, 1);
    add("negative count", base().vertexCount(0, -3).texCoordCount(0, -1), true, 1);
    add("payload cut by the end", base().chunk(ModelFile::kObject, 0, 4, 16, Bytes{1, 0, 0}), true,
        1);
    // In 32 bits, 2 * 0xffffffff + 4 wraps round to 2, and the reader would go on two bytes into
    // the payload. The length must be worked out in a wider type, where it is seen to reach past
    // the end of the file.
    add("face chunk length overflowing 32 bits",
        base().chunk(ModelFile::kObject, 0, 5, 0xffffffffu,
                     ModelFile::element(5, {0, 0, 0, 0, 0, 0, 0, 0})),
        true, 1);
    add("payload length beyond the file", base().chunk(3, 0, 0, 0xffffffffu, Bytes{}), true, 1);
    {
        ModelFile f = base();
        // Three bytes are too few for a header, which takes 8, so there is no length to read.
        f.bytes.insert(f.bytes.end(), {1, 0, 4});
        add("header cut by the end", f, true, 1);
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Model model = loadFile(c.file.bytes);
        if (c.unchanged) {
            EXPECT_EQ(meshOf(model), baseMesh);
        }
        EXPECT_EQ(facesDrawn(model), c.drawn);
    }
}

TEST(ModelBroken, EveryTruncationOfAGoodFileLoads) {
    ModelFile f = oneTriangle();
    f.triangle(1, 1, 0).end();
    // Cuts the file after every possible number of bytes, from none to all, so the end falls
    // inside headers, counts and elements in turn. Loading must succeed each time, and drawing
    // must cope with whatever records came through.
    for (std::size_t n = 0; n <= f.bytes.size(); ++n) {
        Model model;
        EXPECT_TRUE(loadModel(model, f.bytes.data(), n));
        GLRecorder rec;
        drawModel(model, nullptr, {.skipTextures = true});
    }
}

// Hostile files whose counts or record numbers ask for far more memory than their bytes could
// fill. Each loads in a child whose address space may grow by 96 MB; afterwards 48 MB must still
// be there, so a loader that ate the headroom fails even though it caught its bad_alloc.
TEST(ModelBroken, HostileCountsStayWithinWhatTheBytesDescribe) {
    DP_REQUIRE_ADDRESS_SPACE_LIMIT();
    struct Case {
        const char* what;
        Bytes bytes;
        std::int32_t refusedAtLeast; // counts the loader reports as refused
    };
    std::vector<Case> cases;
    {
        // 12 KB: each of the 256 object numbers declares large arrays of its own (1 GB in all).
        ModelFile f;
        // One element of each array takes 12 + 12 + 28 + 8 = 60 bytes, so 65536 of each come to
        // about 3.9 MB per object and 1 GB for 256 objects. Of the 1024 counts in the file, at
        // least 768 must be refused.
        f.objectCount(256);
        for (int object = 0; object < 256; ++object)
            f.vertexCount(std::uint8_t(object), 65536)
                .normalCount(std::uint8_t(object))
                .faceCount(std::uint8_t(object), 65536)
                .texCoordCount(std::uint8_t(object), 65536);
        cases.push_back({"256 objects of 65536-element arrays", f.bytes, 3 * 256});
    }
    {
        // 2 MB: counts that a 2 MB file could fill for one object, repeated for every object
        // number.
        ModelFile f;
        // In the file a vertex chunk takes 24 bytes and a face chunk 44, so 80000 vertices (1.92
        // MB) or 40000 faces (1.76 MB) would each fit in 2 MB. In memory both together take about
        // 2 MB per object, or 530 MB for all of them. The second round names every object again,
        // which must not earn it new room.
        for (int round = 0; round < 2; ++round)
            for (int object = 0; object < 256; ++object)
                f.vertexCount(std::uint8_t(object), 80000).faceCount(std::uint8_t(object), 40000);
        f.bytes.resize(2 << 20, 3); // kind 3 chunks: skipped
        cases.push_back({"every object as large as the whole file", f.bytes, 256});
    }
    {
        // 6 MB of empty chunks alternating between two object numbers: one record each.
        ModelFile f;
        // An empty chunk is 8 bytes, so size / 8 % 2 gives 0, 1, 0, 1 and the number changes with
        // each chunk. That makes 786432 changes; a record for each would need 200 MB for the
        // 255-byte name fields alone.
        while (f.bytes.size() < (6u << 20))
            f.chunk(ModelFile::kObject, std::uint8_t(f.bytes.size() / 8 % 2), 9, Bytes{});
        cases.push_back({"alternating object numbers", f.bytes, 0});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model model;
        // Starts below zero, so a loader that never sets the number fails even the case that
        // expects no refusals.
        std::int32_t refused = -1;
        const int status =
            test::runWithAddressSpaceLimit(std::uint64_t(96) << 20, std::uint64_t(48) << 20, [&] {
                return loadModel(model, c.bytes.data(), c.bytes.size(), &refused) &&
                       refused >= c.refusedAtLeast;
            });
        EXPECT_EQ(status, 0)
            << "1: fewer counts refused than expected, 2: memory exhausted, 4: threw";
    }
}

// A model the loader takes may still be too large for its vertex arrays (96 bytes a face against
// the model's 28): the mesh is then empty and says so, and nothing is drawn, instead of an
// allocation failure ending the program.
TEST(ModelBroken, MeshTooLargeForTheMemoryDrawsNothing) {
    DP_REQUIRE_ADDRESS_SPACE_LIMIT();
    // The faces take 200000 * 28 = 5.6 MB in the model, which fits into the 16 MB allowed. The
    // mesh needs three corners of eight floats, 96 bytes a face or 19.2 MB, which does not.
    constexpr std::int32_t kFaces = 200000;
    ModelFile f;
    f.objectCount(1).vertexCount(0, 3).normalCount(0).faceCount(0, kFaces);
    for (std::int32_t i = 0; i < kFaces; ++i)
        f.face(0, i, 0, 1, 2, 0, 0, 0, 0);
    const int status =
        test::runWithAddressSpaceLimit(std::uint64_t(16) << 20, std::uint64_t(8) << 20, [&] {
            Model model;
            loadModel(model, f.bytes.data(), f.bytes.size());
            // An empty mesh proves something only if all the faces were loaded; a short load would
            // give an empty or small mesh for another reason.
            if (model.objects.empty() || model.objects[0].faces.size() != std::size_t(kFaces))
                return false;
            ModelMesh mesh;
            const bool built = mesh.build(model);
            GLRecorder rec;
            mesh.draw(nullptr);
            return !built && mesh.vertexCount() == 0 && rec.calls.empty();
        });
    EXPECT_EQ(status, 0) << "1: built, loaded short or drew, 2: memory exhausted, 4: threw";

    // The counterpart without a limit: build returns true for an ordinary triangle, so the false
    // above comes from the lack of memory.
    Model small;
    ModelFile one;
    one.objectCount(1).triangle(0, 0, 0);
    loadModel(small, one.bytes.data(), one.bytes.size());
    ModelMesh mesh;
    EXPECT_TRUE(mesh.build(small));
    EXPECT_EQ(mesh.vertexCount(), 3);
}

// The budget is for the whole model, not for each object: a well-formed model of several
// objects whose arrays together fill the file still loads every element.
TEST(ModelLoad, ModelThatFillsItsFileLoadsWhole) {
    ModelFile f;
    f.objectCount(3);
    for (std::uint8_t object = 0; object < 3; ++object) {
        const std::int32_t n = 30000; // 3 x 30000 vertices: more than the floor in all
        // The vertex count goes first because the normals count sizes its array from it, and both
        // go before the elements, which are dropped if they have no room yet.
        f.vertexCount(object, n).normalCount(object);
        // Each x holds its own index, which a float represents exactly at this size, so a lost or
        // misplaced element would show as a wrong value.
        for (std::int32_t i = 0; i < n; ++i)
            f.vertex(object, i, float(i), 0, 0).normal(object, i, 0, 0, 1);
    }
    std::int32_t refused = -1;
    Model model;
    ASSERT_TRUE(loadModel(model, f.bytes.data(), f.bytes.size(), &refused));
    EXPECT_EQ(refused, 0);
    ASSERT_EQ(model.objects.size(), 3u);
    for (const ModelObject& object : model.objects) {
        EXPECT_EQ(object.vertexCount, 30000);
        EXPECT_EQ(object.normals.size(), 30000u);
        // The last vertex is checked because a budget that ran out within an object would lose its
        // end first.
        EXPECT_EQ(object.vertices[29999].x, 29999.0f);
    }
}

} // namespace
} // namespace dp
