// The model's vertex arrays against the drawing they replace, one glBegin/glEnd per face with a
// normal, texture coordinate and position per corner, on a real context (Xvfb): every pixel
// must be the same, opaque with the depth test and in an additive pass over it.
#include "effects/Model.h"

#include "DrawPixels.h"
#include "ModelTestFile.h"

#include <algorithm>
#include <cstdint>

namespace dp {
namespace {

using test::ModelFile;
using test::Rgb;

// The drawing the arrays replace, as it was.
void drawImmediate(const Model& model, TextureServer* textures, float scale) {
    for (std::size_t i = 0; std::int64_t(i) < model.objectCount && i < model.objects.size(); ++i) {
        const ModelObject& object = model.objects[i];
        const bool useTexCoords = object.textured && !object.texCoords.empty();
        std::int32_t boundMaterial = -1;
        for (const ModelFace& face : object.faces) {
            if (object.textured && textures && face.material != boundMaterial) {
                textures->bind(model.materials[std::size_t(face.material)].name);
                boundMaterial = face.material;
            }
            gl.Begin(GL_TRIANGLES);
            for (int c = 0; c < 3; ++c) {
                const std::size_t v = std::size_t(face.vertex[c]);
                const Vec3& n = object.normals[v];
                gl.Normal3f(n.x, n.y, n.z);
                if (useTexCoords) {
                    const ModelTexCoord& t = object.texCoords[std::size_t(face.texCoord[c])];
                    gl.TexCoord2f(t.u, 1.0f - t.v);
                }
                const Vec3& p = object.vertices[v];
                gl.Vertex3f(p.x * scale, p.y * scale, p.z * scale);
            }
            gl.End();
        }
    }
}

// Three objects of overlapping triangles at random: textured with materials changing along the
// faces, untextured (it samples the texture bound last at the coordinate left current), and
// textured again.
Model randomModel() {
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    constexpr int kCorners = 60;
    ModelFile f;
    f.objectCount(3).materialCount(2).materialName(0, "warm").materialName(1, "cold");
    for (std::uint8_t object = 0; object < 3; ++object) {
        if (object != 1) f.textured(object);
        f.vertexCount(object, kCorners).normalCount(object).texCoordCount(object, kCorners);
        for (int i = 0; i < kCorners; ++i) {
            f.vertex(object, i, next() * 2 - 1, next() * 2 - 1, next() * 2 - 1);
            f.normal(object, i, next() * 2 - 1, next() * 2 - 1, next() * 2 - 1);
            f.texCoord(object, i, next(), next());
        }
        f.faceCount(object, kCorners / 3);
        for (int i = 0; i < kCorners / 3; ++i)
            f.face(object, i, float(3 * i), float(3 * i + 1), float(3 * i + 2),
                   float(kCorners - 1 - 3 * i), float(3 * i + 1), float(3 * i), (i / 4) % 2);
    }
    Model model;
    loadModel(model, f.bytes.data(), f.bytes.size());
    return model;
}

class ModelPixels : public test::PixelTest {
  protected:
    // Renders the model, then the glow-like additive pass 1.1 times larger, and reads back.
    template <typename Draw> std::vector<std::uint8_t> frame(Draw draw) {
        window->applyStartState();
        clearTo(0, 0, 0);
        gl.MatrixMode(GL_MODELVIEW);
        gl.LoadIdentity();
        lookAtCentre();
        context.glState.disableCap(GL_BLEND);
        context.glState.enableCap(GL_DEPTH_TEST);
        gl.Color4f(1, 1, 1, 1);
        draw(1.0f);
        context.glState.enableCap(GL_BLEND);
        context.glState.disableCap(GL_DEPTH_TEST);
        gl.BlendFunc(GL_SRC_ALPHA, GL_ONE);
        gl.Color4f(1, 1, 1, 0.2f);
        draw(1.1f);
        return window->readAll();
    }
    static void lookAtCentre() { gl.LookAt(0.3, 0.4, 3, 0, 0, 0, 0, 1, 0); }
};

TEST_F(ModelPixels, ArraysDrawWhatOneBeginPerFaceDrew) {
    if (!open(96, 96)) GTEST_SKIP() << skipReason();
    addTexture("warm", test::makeImage(8, 8, [](std::uint32_t x, std::uint32_t y) {
                   return Rgb{int(255 - 20 * x), int(30 * y), 90};
               }));
    addTexture("cold", test::makeImage(8, 8, [](std::uint32_t x, std::uint32_t y) {
                   return Rgb{40, int(25 * x), int(255 - 30 * y)};
               }));
    server.uploadAll();
    const Model model = randomModel();
    ASSERT_EQ(model.objects.size(), 3u);

    const std::vector<std::uint8_t> before =
        frame([&](float scale) { drawImmediate(model, &server, scale); });
    ModelMesh plain, glow;
    plain.build(model);
    glow.build(model, {.scaleX = 1.1f, .scaleY = 1.1f, .scaleZ = 1.1f});
    const std::vector<std::uint8_t> after =
        frame([&](float scale) { (scale == 1.0f ? plain : glow).draw(&server); });

    ASSERT_EQ(before.size(), after.size());
    const auto lit = std::count_if(before.begin(), before.end(), [](std::uint8_t v) { return v; });
    EXPECT_GT(lit, std::ptrdiff_t(before.size() / 4)) << "the model covers too little to tell";
    std::size_t differing = 0;
    for (std::size_t i = 0; i < before.size(); ++i)
        differing += before[i] != after[i];
    EXPECT_EQ(differing, 0u) << "of " << before.size() << " bytes";
}

} // namespace
} // namespace dp
