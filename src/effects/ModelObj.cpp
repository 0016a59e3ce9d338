/*
 * Turns Wavefront OBJ text and its MTL libraries into a Model, and writes a Model back as those
 * two texts. For reading, one Reader takes the lines in order, gathers positions, texture
 * coordinates and normals in lists for the whole file, and keeps faces per object as indices into
 * those lists. Materials and notes go straight to the caller's ObjImport; objects are made after
 * the last line, when finish renumbers their faces to arrays of their own. A corner may name only
 * what was read before it, and closeObject must set an object's spans before finish uses them.
 */
#include "effects/ModelObj.h"

#include "core/FixedText.h"
#include "core/FloatChars.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

namespace dp {

namespace {

// One line split into its keyword and the rest.
struct Line {
    // Both views point into the text being read, so a Line is good only while that text lives;
    // what must last longer is copied into a std::string or a name field.
    std::string_view keyword;
    std::string_view rest;
};

bool isBlank(char c) {
    // Lines are split at '\n' alone, so counting '\r' as a blank is what lets files with CRLF line
    // ends read the same.
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

Line splitLine(std::string_view line) {
    // The comment is cut before trimming, so the blanks in front of it go too: "  v 1 2 3 # top"
    // gives the keyword "v" and the rest "1 2 3". Blanks inside the rest stay, which lets object
    // and material names contain them.
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
        line = line.substr(0, hash);
    line = trim(line);
    std::size_t end = 0;
    while (end < line.size() && !isBlank(line[end]))
        ++end;
    return {line.substr(0, end), trim(line.substr(end))};
}

// The next blank-separated word of `rest`, taken off its front.
std::string_view nextWord(std::string_view& rest) {
    // An empty word means that `rest` has run out; the loops over words end on that.
    rest = trim(rest);
    std::size_t end = 0;
    while (end < rest.size() && !isBlank(rest[end]))
        ++end;
    const std::string_view word = rest.substr(0, end);
    rest = rest.substr(end);
    return word;
}

bool readFloat(std::string_view word, float& value) {
    if (!word.empty() && word.front() == '+') word.remove_prefix(1);
    const char* end = word.data() + word.size();
    // The conversion must use up the whole word: "1.5x" stops before `end` and is refused rather
    // than read as 1.5.
    const auto [ptr, ec] = floatFromChars(word.data(), end, value);
    // A value out of float's range reads as infinity, as strtof gives it.
    if (ec == std::errc::result_out_of_range && ptr == end) {
        value = word.front() == '-' ? -INFINITY : INFINITY;
        return true;
    }
    return ec == std::errc() && ptr == end && !word.empty();
}

// Up to `count` numbers of the rest of a line; false when fewer than `needed` are there or one
// does not read.
bool readFloats(std::string_view rest, float* values, int needed, int count) {
    // `rest` is a copy, so the caller's line is not consumed. Words past `count` are ignored: a
    // fourth number on a `v` line does no harm. With needed 1 and count 2, "vt 0.5" succeeds and
    // leaves the second value as the caller set it. On failure the values already read stay
    // written.
    for (int i = 0; i < count; ++i) {
        const std::string_view word = nextWord(rest);
        if (word.empty()) return i >= needed;
        if (!readFloat(word, values[i])) return false;
    }
    return true;
}

// The name fields hold 254 bytes and their terminating zero.
constexpr std::size_t kMaxNameBytes = 254;

// `what` continues the article "a": " material" gives "a material name" and "n object" gives "an
// object name".
bool nameFits(std::string_view name, const char* what, std::string& error) {
    if (name.size() <= kMaxNameBytes) return true;
    error = std::string("a") + what + " name of " + std::to_string(name.size()) +
            " bytes; a name holds at most 254";
    return false;
}

std::string lineError(std::size_t line, const std::string& what) {
    return "line " + std::to_string(line) + ": " + what;
}

// A face corner: indices into the file's whole lists, -1 where the corner leaves one out.
struct Corner {
    // These are zero-based and already checked against the lists by readCorner, so finish can
    // index with them directly; only `v` is sure to be set.
    std::int32_t v = -1, t = -1, n = -1;
};

struct Triangle {
    Corner corner[3];
    std::int32_t material = 0;
};

// An object while the file is read: the span of the file's lists its own lines fill, and its
// faces.
struct PendingObject {
    std::string name;
    bool named = false; // started by an `o` line: kept even without faces
    // Half-open spans [first, end) into the Reader's lists. The ends stay 0 until closeObject
    // runs, so the lengths taken in finish mean nothing before that.
    std::size_t firstV = 0, firstT = 0, firstN = 0;
    std::size_t endV = 0, endT = 0, endN = 0;
    // The first material chosen by a `usemtl` line or a face while this object is current; finish
    // turns a remaining -1 into 0.
    std::int32_t materialIndex = -1;
    std::vector<Triangle> triangles;
};

struct Reader {
    const ObjLibraryReader& libraries;
    ObjImport& out;
    std::vector<Vec3> positions, normals;
    std::vector<ModelTexCoord> texCoords;
    // Never empty while lines are read: readObj starts an unnamed object first, and the line
    // handlers rely on objects.back().
    std::vector<PendingObject> objects;
    std::int32_t material = -1; // the current `usemtl`, -1 before the first
    bool groupsAreObjects = false;
    std::map<std::string, bool> skipped; // keywords already named in the notes
    // Counted over all objects, since the limit it is held to is for the whole model.
    std::uint64_t triangles = 0;

    std::int32_t materialNamed(std::string_view name);
    bool readLibrary(std::string_view name, std::string& error);
    bool readCorner(std::string_view word, Corner& corner, std::string& error) const;
    bool readFace(std::string_view rest, std::string& error);
    void startObject(std::string_view name);
    void closeObject();
    bool readLine(const Line& line, std::string& error);
    void finish(const PendingObject& pending);
};

std::int32_t Reader::materialNamed(std::string_view name) {
    std::vector<ModelMaterial>& materials = out.model.materials;
    // The full name is compared with the stored copy, so a name longer than the field would never
    // be found again and would add a material at each use. That is why names from the text pass
    // nameFits first.
    for (std::size_t i = 0; i < materials.size(); ++i)
        if (name == materials[i].name) return std::int32_t(i);
    materials.emplace_back();
    copyText(materials.back().name, name);
    // `pictures` runs parallel to the materials: the index returned here is used for both, so the
    // two must grow together.
    out.pictures.emplace_back();
    return std::int32_t(materials.size() - 1);
}

std::uint8_t colourByte(float f) {
    // Written as a negation so that NaN also becomes 0 and never reaches the rounding. In between,
    // 0.5 gives 127.5, which rounds to 128.
    if (!(f > 0)) return 0;
    if (f >= 1) return 255;
    return std::uint8_t(std::lround(f * 255.0f));
}

bool Reader::readLibrary(std::string_view name, std::string& error) {
    // The views below point into this string, so it has to stay alive for the whole loop.
    const std::optional<std::string> text = libraries ? libraries(std::string(name)) : std::nullopt;
    if (!text) {
        out.notes.push_back("the material library " + std::string(name) +
                            " could not be read: its materials have no colour");
        // A library that cannot be read does not fail the import; `usemtl` lines still create
        // their materials by name, with the colour left at zero.
        return true;
    }
    std::int32_t current = -1;
    std::string_view rest(*text);
    for (std::size_t lineNumber = 1; !rest.empty(); ++lineNumber) {
        const std::size_t end = rest.find('\n');
        const Line line = splitLine(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.keyword == "newmtl") {
            if (!nameFits(line.rest, " material", error)) {
                error = std::string(name) + " line " + std::to_string(lineNumber) + ": " + error;
                return false;
            }
            // A material that a `usemtl` line has already created is found here by its name and
            // gets its colour and picture, so the library may come after its first use.
            current = materialNamed(line.rest);
        } else if (current >= 0 && line.keyword == "Kd") {
            // Read into a local first: a `Kd` line that does not give three numbers leaves the
            // material's colour unchanged instead of half replaced.
            float rgb[3] = {};
            if (readFloats(line.rest, rgb, 3, 3))
                for (int c = 0; c < 3; ++c)
                    out.model.materials[std::size_t(current)].colour[c] = colourByte(rgb[c]);
        } else if (current >= 0 && line.keyword == "map_Kd") {
            // Options such as -s come first; the picture is the last word.
            std::string_view words = line.rest, last;
            for (std::string_view w = nextWord(words); !w.empty(); w = nextWord(words))
                last = w;
            out.pictures[std::size_t(current)] = std::string(last);
        }
    }
    return true;
}

bool Reader::readCorner(std::string_view word, Corner& corner, std::string& error) const {
    const std::size_t sizes[3] = {positions.size(), texCoords.size(), normals.size()};
    const char* kinds[3] = {"vertex", "texture coordinate", "normal"};
    const char* plurals[3] = {"vertices", "texture coordinates", "normals"};
    std::int32_t* fields[3] = {&corner.v, &corner.t, &corner.n};
    // Takes the corner apart at its slashes. For "7//3" the parts are "7", "" and "3", so v is 6,
    // t stays -1 and n is 2. A part may be empty except the first. A corner without a further
    // slash ends the loop early, leaving the remaining fields at -1.
    for (int part = 0; part < 3; ++part) {
        const std::size_t slash = word.find('/');
        const std::string_view number = word.substr(0, slash);
        word = slash == std::string_view::npos ? std::string_view() : word.substr(slash + 1);
        if (number.empty()) {
            if (part == 0) {
                error = "a face corner without a vertex number";
                return false;
            }
        } else {
            std::int64_t index = 0;
            const auto [ptr, ec] =
                std::from_chars(number.data(), number.data() + number.size(), index);
            if (ec != std::errc() || ptr != number.data() + number.size() || index == 0) {
                error = "the face corner number \"" + std::string(number) + "\" does not read";
                return false;
            }
            const std::int64_t size = std::int64_t(sizes[part]);
            // Positive numbers count from 1; negative ones count back from the latest entry. With
            // 8 positions read, 1 gives 0, 8 gives 7, -1 gives 7 and -8 gives 0, while 9 and -9
            // fall outside and are refused. The size is that of the list so far, so a later
            // definition cannot be named.
            const std::int64_t at = index > 0 ? index - 1 : size + index;
            if (at < 0 || at >= size) {
                error = "a face corner names " + std::string(kinds[part]) + " " +
                        std::string(number) + ", but " + std::to_string(size) + " " +
                        plurals[part] + " are defined before it";
                return false;
            }
            *fields[part] = std::int32_t(at);
        }
        if (word.empty() && slash == std::string_view::npos) break;
    }
    return true;
}

bool Reader::readFace(std::string_view rest, std::string& error) {
    std::vector<Corner> corners;
    for (std::string_view word = nextWord(rest); !word.empty(); word = nextWord(rest)) {
        corners.emplace_back();
        if (!readCorner(word, corners.back(), error)) return false;
    }
    if (corners.size() < 3) {
        error = "a face of " + std::to_string(corners.size()) + " corners; a face needs three";
        return false;
    }
    // A polygon of n corners becomes n - 2 triangles. They are counted before being stored, so a
    // file over the limit stops before this face's triangles are added.
    triangles += corners.size() - 2;
    if (triangles > kMaxModelElements) {
        error = "more than " + std::to_string(kMaxModelElements) +
                " triangles; a model holds at most that many elements";
        return false;
    }
    PendingObject& object = objects.back();
    // A textured face needs a material to be drawn: the one the file leaves unnamed is "default".
    if (material < 0) {
        // Setting the Reader's current material, not just this face's, makes later faces share it
        // and keeps the note from being repeated.
        material = materialNamed("default");
        out.notes.push_back("faces before the first usemtl line use the material \"default\"");
    }
    if (object.materialIndex < 0) object.materialIndex = material;
    // Splits the polygon into a fan around its first corner: corners 0 1 2 3 give the triangles 0
    // 1 2 and 0 2 3, both keeping the winding of the face.
    for (std::size_t i = 1; i + 1 < corners.size(); ++i)
        object.triangles.push_back({{corners[0], corners[i], corners[i + 1]}, material});
    return true;
}

// The spans of the file's lists that the current object's own lines have filled.
void Reader::closeObject() {
    // Runs when the next object starts and once more after the last line, as the last object has
    // no successor to close it.
    if (objects.empty()) return;
    objects.back().endV = positions.size();
    objects.back().endT = texCoords.size();
    objects.back().endN = normals.size();
}

void Reader::startObject(std::string_view name) {
    closeObject();
    PendingObject object;
    object.name = std::string(name);
    object.firstV = positions.size();
    object.firstT = texCoords.size();
    object.firstN = normals.size();
    objects.push_back(std::move(object));
}

bool Reader::readLine(const Line& line, std::string& error) {
    const std::string_view k = line.keyword;
    if (k.empty()) return true;
    if (k == "v" || k == "vn") {
        float p[3];
        if (!readFloats(line.rest, p, 3, 3)) {
            error = "a " + std::string(k) + " line needs three numbers";
            return false;
        }
        (k == "v" ? positions : normals).push_back({p[0], p[1], p[2]});
    } else if (k == "vt") {
        // The second coordinate stays 0 when the line gives only one.
        float t[2] = {0, 0};
        if (!readFloats(line.rest, t, 1, 2)) {
            error = "a vt line needs one or two numbers";
            return false;
        }
        texCoords.push_back({t[0], t[1]});
    } else if (k == "f") {
        return readFace(line.rest, error);
    } else if (k == "o" || (k == "g" && groupsAreObjects)) {
        if (!nameFits(line.rest, "n object", error)) return false;
        // The unnamed object before the first name takes it, with the lines it has.
        PendingObject& current = objects.back();
        if (current.name.empty() && !current.named && current.triangles.empty())
            current.name = std::string(line.rest);
        else
            startObject(line.rest);
        // Looked up again rather than through `current`, because startObject may have moved the
        // objects to new storage. An object begun by a `g` line stays unnamed in this sense, so it
        // is dropped if it gets no faces.
        objects.back().named = k == "o";
    } else if (k == "usemtl") {
        if (!nameFits(line.rest, " material", error)) return false;
        material = materialNamed(line.rest);
        if (objects.back().materialIndex < 0) objects.back().materialIndex = material;
    } else if (k == "mtllib") {
        return readLibrary(line.rest, error);
    } else if (k != "s" && k != "g" && !skipped[std::string(k)]) {
        // Marks the keyword so that it is noted once, however many lines use it. `s` lines, and
        // `g` lines that do not start objects, are passed over without a note.
        skipped[std::string(k)] = true;
        out.notes.push_back("\"" + std::string(k) + "\" lines are skipped");
    }
    return true;
}

// The mean of the normals of the faces around each vertex that has none of its own.
void fillMissingNormals(ModelObject& object, const std::vector<bool>& missing) {
    for (const ModelFace& face : object.faces) {
        const Vec3& a = object.vertices[std::size_t(face.vertex[0])];
        const Vec3& b = object.vertices[std::size_t(face.vertex[1])];
        const Vec3& c = object.vertices[std::size_t(face.vertex[2])];
        const Vec3 u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
        // The cross product is left unnormalized: its length is twice the triangle's area, so
        // larger faces weigh more in the sum. For a = (0,0,0), b = (1,0,0), c = (0,1,0) it is
        // (0,0,1), pointing to the side from which the corners run counterclockwise.
        const Vec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        for (std::int32_t corner : face.vertex) {
            if (!missing[std::size_t(corner)]) continue;
            Vec3& sum = object.normals[std::size_t(corner)];
            sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
        }
    }
    for (std::size_t i = 0; i < object.normals.size(); ++i) {
        if (!missing[i]) continue;
        Vec3& n = object.normals[i];
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // A zero length, from faces without area or normals that cancel out, must not be divided
        // by; such a vertex gets the z axis.
        n = length > 0 ? Vec3{n.x / length, n.y / length, n.z / length} : Vec3{0, 0, 1};
    }
}

// Makes the model object: the vertices of its own `v` lines first, in order, then one more for
// every position used with a second normal or defined outside the object; likewise the texture
// coordinates.
void Reader::finish(const PendingObject& pending) {
    ModelObject object;
    copyText(object.name, pending.name);
    object.materialIndex = std::max(pending.materialIndex, std::int32_t(0));
    const std::size_t endV = pending.endV, endT = pending.endT;
    const std::size_t ownV = endV - pending.firstV;
    const std::size_t ownN = pending.endN - pending.firstN;
    object.vertices.assign(positions.begin() + std::ptrdiff_t(pending.firstV),
                           positions.begin() + std::ptrdiff_t(endV));
    object.normals.assign(ownV, Vec3{});
    object.texCoords.assign(texCoords.begin() + std::ptrdiff_t(pending.firstT),
                            texCoords.begin() + std::ptrdiff_t(endT));
    // One entry per own vertex: -2 unused, -1 used without a normal, otherwise the index of the
    // normal it took. It does not grow with the extra vertices, which are found through the map
    // instead.
    std::vector<std::int32_t> normalOf(ownV, -2); // -2: no face uses the vertex yet
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> extraVertices;
    std::map<std::int32_t, std::int32_t> extraTexCoords;
    std::vector<bool> missing(ownV, false);

    // The first normal asked of an own vertex settles in its slot; a different one needs a copy.
    // If position 5 is used with normal 2 and then with normal 7, the first use returns its own
    // slot and the second appends a vertex under the key (5, 7), which later corners with that
    // pair share. Texture coordinates are not part of the key, since faces index them separately.
    auto vertexFor = [&](const Corner& c) -> std::int32_t {
        const bool own = std::size_t(c.v) >= pending.firstV && std::size_t(c.v) < endV;
        if (own) {
            const std::size_t local = std::size_t(c.v) - pending.firstV;
            if (normalOf[local] == -2) {
                normalOf[local] = c.n;
                missing[local] = c.n < 0;
                if (c.n >= 0) object.normals[local] = normals[std::size_t(c.n)];
            }
            if (normalOf[local] == c.n) return std::int32_t(local);
        }
        const auto [it, added] = extraVertices.try_emplace({c.v, c.n}, 0);
        if (added) {
            it->second = std::int32_t(object.vertices.size());
            object.vertices.push_back(positions[std::size_t(c.v)]);
            object.normals.push_back(c.n >= 0 ? normals[std::size_t(c.n)] : Vec3{});
            // Vertices, normals and `missing` must stay the same length, because
            // fillMissingNormals walks them with one index.
            missing.push_back(c.n < 0);
        }
        return it->second;
    };
    auto texCoordFor = [&](const Corner& c) -> std::int32_t {
        // Index 0 exists whenever it matters: an object counts as textured only if some corner has
        // a texture coordinate, and that corner puts at least one in the array.
        if (c.t < 0) return 0;
        if (std::size_t(c.t) >= pending.firstT && std::size_t(c.t) < endT)
            return std::int32_t(std::size_t(c.t) - pending.firstT);
        const auto [it, added] = extraTexCoords.try_emplace(c.t, 0);
        if (added) {
            it->second = std::int32_t(object.texCoords.size());
            object.texCoords.push_back(texCoords[std::size_t(c.t)]);
        }
        return it->second;
    };

    bool withoutTexCoords = false;
    for (const Triangle& triangle : pending.triangles) {
        ModelFace face;
        for (int k = 0; k < 3; ++k) {
            face.vertex[k] = vertexFor(triangle.corner[k]);
            face.texCoord[k] = texCoordFor(triangle.corner[k]);
            object.textured = object.textured || triangle.corner[k].t >= 0;
            withoutTexCoords = withoutTexCoords || triangle.corner[k].t < 0;
        }
        face.material = std::max(triangle.material, std::int32_t(0));
        object.faces.push_back(face);
    }
    // A vertex no face uses keeps the normal written beside it, where the object has one each.
    for (std::size_t i = 0; i < ownV; ++i)
        if (normalOf[i] == -2 && ownN == ownV) object.normals[i] = normals[pending.firstN + i];
    // Has to follow the loop over the triangles, since it works from the finished faces and their
    // object-local indices.
    fillMissingNormals(object, missing);
    if (object.textured && withoutTexCoords)
        out.notes.push_back("object \"" + pending.name +
                            "\" has faces without texture coordinates: they use its first one");
    // The counts repeat the array sizes, as the binary loader keeps them, and must be taken before
    // the object is moved away.
    object.vertexCount = std::int32_t(object.vertices.size());
    object.texCoordCount = std::int32_t(object.texCoords.size());
    object.faceCount = std::int32_t(object.faces.size());
    out.model.objects.push_back(std::move(object));
}

} // namespace

bool readObj(std::string_view text, const ObjLibraryReader& libraries, ObjImport& out,
             std::string& error) {
    Reader reader{libraries, out, {}, {}, {}, {}};
    // Files without an `o` line (most programs but Blender) mark their objects with `g`.
    reader.groupsAreObjects = text.substr(0, 2) != "o " && text.find("\no ") == std::string::npos;
    // Gives lines that come before any object name a place to go. If it gets no faces before the
    // first name, it takes that name together with the positions read so far.
    reader.startObject({});
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        const Line line = splitLine(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        std::string fault;
        if (!reader.readLine(line, fault)) {
            error = lineError(lineNumber, fault);
            // After a failure `out` may already hold materials and notes from earlier lines, but
            // this call has added no objects to it.
            return false;
        }
        // Objects past the format's count are refused before their arrays are made (the
        // first, unnamed one may stay empty and be left out).
        if (reader.objects.size() > kMaxModelRecords + 1) {
            error = lineError(lineNumber, "more than 256 objects; a model holds at most 256");
            return false;
        }
    }
    reader.closeObject();
    // Objects are made in file order. One started by an `o` line is kept even when empty; others
    // without faces are left out.
    for (const PendingObject& pending : reader.objects)
        if (!pending.triangles.empty() || pending.named) reader.finish(pending);
    out.model.objectCount = std::int32_t(out.model.objects.size());
    return true;
}

namespace {

// Names go on one line of their own: line breaks in them become spaces.
std::string oneLine(const char* name) {
    std::string s(name);
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

void appendFloat(std::string& out, float f) {
    char buffer[32];
    const auto [ptr, ec] = floatToChars(buffer, buffer + sizeof buffer, f);
    // The text ends at `ptr`, not at a terminating zero; a failed conversion appends nothing.
    out.append(buffer, ec == std::errc() ? ptr : buffer);
}

void appendVec(std::string& out, const char* keyword, const float* values, int n) {
    out += keyword;
    // `values` must be n floats in a row. writeObj passes the address of a struct's first
    // coordinate, so Vec3 and ModelTexCoord have to keep their coordinates adjacent and in order.
    for (int i = 0; i < n; ++i) {
        out += ' ';
        appendFloat(out, values[i]);
    }
    out += '\n';
}

} // namespace

std::string writeObj(const Model& model, std::string_view libraryName) {
    std::string out = "# modelawe.bin as OBJ: " + std::to_string(model.objects.size()) +
                      " objects, " + std::to_string(model.materials.size()) + " materials\n";
    // Comes before the objects so that a reader meets the library first and numbers the materials
    // in the order writeMtl lists them, provided their names differ.
    out += "mtllib " + std::string(libraryName) + "\n";
    // OBJ numbers start at 1 and run on through the file, while the model's indices restart in
    // each object. After a first object with 8 vertices the base is 9, so vertex 0 of the second
    // object is written as 9.
    std::size_t vertexBase = 1, texCoordBase = 1;
    const auto materialName = [&](std::int32_t m) -> std::string {
        if (m < 0 || std::size_t(m) >= model.materials.size()) return {};
        return oneLine(model.materials[std::size_t(m)].name);
    };
    for (const ModelObject& object : model.objects) {
        out += "o " + oneLine(object.name) + "\n";
        // Records the object's own material, which readLine takes from the first `usemtl` after
        // the `o` line, even when the faces use other ones.
        if (!model.materials.empty()) out += "usemtl " + materialName(object.materialIndex) + "\n";
        for (const Vec3& v : object.vertices)
            appendVec(out, "v", &v.x, 3);
        for (const ModelTexCoord& t : object.texCoords)
            appendVec(out, "vt", &t.u, 2);
        // Writes exactly one normal per vertex, filling in where the model has fewer. This keeps
        // normal numbers equal to vertex numbers, and the equal counts let finish restore the
        // normals of vertices that no face uses.
        for (std::size_t i = 0; i < object.vertices.size(); ++i) {
            const Vec3 n = i < object.normals.size() ? object.normals[i] : Vec3{};
            appendVec(out, "vn", &n.x, 3);
        }
        // Starts afresh for each object, because the line above names the object's material, which
        // need not be that of its first face.
        std::int32_t current = -1;
        for (const ModelFace& face : object.faces) {
            if (face.material != current && !model.materials.empty()) {
                out += "usemtl " + materialName(face.material) + "\n";
                current = face.material;
            }
            out += 'f';
            for (int c = 0; c < 3; ++c) {
                const std::string v = std::to_string(vertexBase + std::size_t(face.vertex[c]));
                out += ' ' + v + '/';
                if (object.textured)
                    out += std::to_string(texCoordBase + std::size_t(face.texCoord[c]));
                // The vertex number serves for the normal too. A textured corner reads "9/5/9"; an
                // untextured one reads "9//9", and the empty middle part is what makes the object
                // come back untextured.
                out += '/' + v;
            }
            out += '\n';
        }
        vertexBase += object.vertices.size();
        texCoordBase += object.texCoords.size();
    }
    return out;
}

std::string writeMtl(const Model& model) {
    std::string out =
        "# the materials of modelawe.bin; each name is a texture name of the script\n";
    for (const ModelMaterial& material : model.materials) {
        // Names pass through oneLine here as in writeObj, so that the `newmtl` and `usemtl`
        // spellings match.
        out += "newmtl " + oneLine(material.name) + "\n";
        float kd[3];
        for (int c = 0; c < 3; ++c)
            kd[c] = float(material.colour[c]) / 255.0f;
        // Inverse of colourByte: 51 is written as 0.2, and 0.2 times 255 rounds back to 51.
        appendVec(out, "Kd", kd, 3);
    }
    return out;
}

} // namespace dp
