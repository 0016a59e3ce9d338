/*
 * Builds a model of two coiled tubes, the rungs between them and a floor, and returns it as a byte
 * stream. buildHelixModel() fills one Mesh per object, with tube() turning curves into surfaces,
 * and then passes each to writeObject(). Writer appends records in order, an 8-byte header and
 * then little-endian data, and never goes back, so lengths and counts have to be known before
 * their data. Geometry stays in z-up axes until stored() converts it on writing.
 */
#include "ModelFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr float kPi = 3.14159265358979f;

struct V3 {
    float x, y, z;
};
V3 operator+(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator*(V3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
V3 cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
V3 normalize(V3 a) {
    const float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return l > 0 ? a * (1 / l) : V3{0, 0, 1};
}

// One object of the model, built in model axes (z up).
struct Mesh {
    std::string name;
    int material = 0;
    std::vector<V3> positions, normals;
    std::vector<float> u, v;
    std::vector<int> triangles; // vertex indices; texture coordinates share the indices

    // The vertex arrays grow together, so the returned index is good for all of them and
    // writeObject() can use one count.
    int add(V3 p, V3 n, float tu, float tv) {
        positions.push_back(p);
        normals.push_back(normalize(n));
        u.push_back(tu);
        v.push_back(tv);
        return int(positions.size()) - 1;
    }
    void quad(int a, int b, int c, int d) { triangles.insert(triangles.end(), {a, b, c, a, c, d}); }
};

// A tube of radius r along a curve given by `points`, `sides` vertices around.
void tube(Mesh& m, const std::vector<V3>& points, float r, int sides, float texRepeat) {
    // The mesh may already hold vertices, as it does for the second strand, so indices start from
    // here.
    const int first = int(m.positions.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The direction runs from the point before to the point after; at either end the point
        // itself stands in for the missing one.
        const V3 ahead = points[std::min(i + 1, points.size() - 1)] - points[i > 0 ? i - 1 : 0];
        const V3 t = normalize(ahead);
        // The cross product with z fades as the tube nears vertical, so y takes over from 0.9. A
        // strand's direction reaches only about 0.78 in z, so the reference does not switch along
        // it, which would twist the tube.
        const V3 side = normalize(cross(t, std::fabs(t.z) < 0.9f ? V3{0, 0, 1} : V3{0, 1, 0}));
        const V3 up = cross(side, t);
        // One vertex more than sides: the last lies on the first but has texture coordinate 1
        // instead of 0, so the texture does not run backwards across the seam.
        for (int s = 0; s <= sides; ++s) {
            const float a = 2 * kPi * float(s) / float(sides);
            const V3 n = side * std::cos(a) + up * std::sin(a);
            m.add(points[i] + n * r, n, float(s) / float(sides),
                  texRepeat * float(i) / float(points.size() - 1));
        }
    }
    const int ring = sides + 1;
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
        for (int s = 0; s < sides; ++s) {
            const int a = first + int(i) * ring + s;
            // With 8 sides a ring has 9 vertices, so the first quad is 0, 9, 10, 1.
            m.quad(a, a + ring, a + ring + 1, a + 1);
        }
}

struct Writer {
    std::vector<std::uint8_t> out;
    void header(int kind, int index, int property, std::uint32_t length) {
        out.insert(out.end(), {std::uint8_t(kind), std::uint8_t(index), std::uint8_t(property), 0});
        for (int i = 0; i < 4; ++i)
            out.push_back(std::uint8_t(length >> (8 * i)));
    }
    void i32(std::int32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(std::uint8_t(std::uint32_t(v) >> (8 * i)));
    }
    void f32(float f) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        i32(std::int32_t(bits));
    }
    void text(int kind, int index, int property, const std::string& s) {
        // The length counts the closing zero: "rungs" takes 6 bytes.
        header(kind, index, property, std::uint32_t(s.size() + 1));
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    }
    void count(int index, int property, int n) {
        header(1, index, property, 4);
        i32(n);
    }
};

// Model axes (z up) to the axes the file stores: (x, z, -y).
void stored(Writer& w, V3 p) {
    // (1, 2, 3) is stored as (1, 3, -2). This is a rotation, not a mirror image, so triangles keep
    // their winding.
    w.f32(p.x);
    w.f32(p.z);
    w.f32(-p.y);
}

void writeObject(Writer& w, int index, const Mesh& m) {
    w.text(1, index, 1, m.name);
    w.header(1, index, 2, 1);
    w.out.push_back('Y');
    w.header(1, index, 3, 4);
    w.i32(m.material);
    const int n = int(m.positions.size());
    // The count has the same property number as the elements after it and differs in its length, 4
    // against 16.
    w.count(index, 4, n);
    for (int i = 0; i < n; ++i) {
        w.header(1, index, 4, 16);
        w.i32(i);
        stored(w, m.positions[std::size_t(i)]);
    }
    w.count(index, 6, n);
    for (int i = 0; i < n; ++i) {
        w.header(1, index, 6, 12);
        w.i32(i);
        w.f32(m.u[std::size_t(i)]);
        w.f32(m.v[std::size_t(i)]);
    }
    w.count(index, 7, n);
    for (int i = 0; i < n; ++i) {
        w.header(1, index, 7, 16);
        w.i32(i);
        stored(w, m.normals[std::size_t(i)]);
    }
    const int faces = int(m.triangles.size() / 3);
    w.count(index, 5, faces);
    for (int f = 0; f < faces; ++f) {
        w.header(1, index, 5, 16); // a face element: 36 payload bytes behind a length of 16
        // The 36 bytes are 4 for the face number, 12 for the corners as floats, 4 for a zero, 12
        // for the same corners again and 4 for the material. Floats hold indices exactly up to
        // 2^24.
        w.i32(f);
        for (int k = 0; k < 3; ++k)
            w.f32(float(m.triangles[std::size_t(f * 3 + k)]));
        w.i32(0);
        for (int k = 0; k < 3; ++k)
            w.f32(float(m.triangles[std::size_t(f * 3 + k)]));
        w.i32(m.material);
    }
}

} // namespace

std::vector<std::uint8_t> buildHelixModel() {
    // The helix runs along x, its axis at y = -1.5, z = 1.2, where the camera paths fly.
    const float axisY = -1.5f, axisZ = 1.2f, radius = 2.2f, turnsPerUnit = 0.09f;
    Mesh strands{"strands", 0};
    for (int strand = 0; strand < 2; ++strand) {
        std::vector<V3> curve;
        // Tessellated no finer than the shading needs: the frame's cost follows the triangles.
        for (int i = 0; i <= 200; ++i) {
            const float x = -15.0f + 30.0f * float(i) / 200.0f;
            // 30 units at 0.09 turns each make 2.7 turns. The strands are half a turn apart, which
            // puts them opposite each other across the axis.
            const float a = 2 * kPi * turnsPerUnit * x + float(strand) * kPi;
            curve.push_back({x, axisY + radius * std::cos(a), axisZ + radius * std::sin(a)});
        }
        tube(strands, curve, 0.32f, 8, 24);
    }
    Mesh rungs{"rungs", 1};
    for (float x = -14.5f; x <= 14.5f; x += 0.75f) {
        const float a = 2 * kPi * turnsPerUnit * x;
        const V3 p0{x, axisY + radius * std::cos(a), axisZ + radius * std::sin(a)};
        // Negating the offset equals half a turn, so p1 lies on the second strand's curve.
        const V3 p1{x, axisY - radius * std::cos(a), axisZ - radius * std::sin(a)};
        tube(rungs, {p0, p0 * 0.5f + p1 * 0.5f, p1}, 0.12f, 5, 1);
    }
    Mesh floor{"floor", 2};
    const float z = -0.6f;
    // The floor is flat and unlit, so a coarse grid looks the same as a fine one.
    const int cells = 8;
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i) {
            const float x = -24.0f + 48.0f * float(i) / cells,
                        y = -20.0f + 40.0f * float(j) / cells;
            floor.add({x, y, z}, {0, 0, 1}, float(i) * 1.5f, float(j) * 1.5f);
        }
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            // A row has 9 vertices: cell 0 joins 0, 1, 10, 9, counter-clockwise seen from above,
            // to match the upward normal.
            const int a = j * (cells + 1) + i;
            floor.quad(a, a + 1, a + cells + 2, a + cells + 1);
        }

    // Both lists follow the material numbers given to the meshes, 0 to 2. The 3s written and
    // looped over below have to change with them.
    const Mesh* meshes[] = {&strands, &rungs, &floor};
    const char* materials[] = {"helixstrand", "helixrung", "helixfloor"};
    Writer w;
    w.count(0, 0, 3);
    w.header(2, 0, 0, 4);
    w.i32(3);
    for (int i = 0; i < 3; ++i)
        writeObject(w, i, *meshes[i]);
    for (int i = 0; i < 3; ++i) {
        w.text(2, i, 1, materials[i]);
        w.header(2, i, 3, 3);
        w.out.insert(w.out.end(), {200, 200, 200});
    }
    // The stream ends with a header of zeros and no data.
    w.header(0, 0, 0, 0);
    return w.out;
}
