/*
 * Generates a complete example presentation in memory and writes it to a folder. starterFiles
 * collects the script, the composed music, a model, drawn pictures and built-in debug assets as
 * names with bytes; writeStarter checks the target folder first and then stores them one by one.
 * Pictures are drawn into a Picture and turned into PNG bytes by png(). The script refers to the
 * other files by path and texture name, so a name changed in one place must change in the other.
 */
#include "starter/Starter.h"

#include "core/FixedText.h"
#include "effects/BuiltinDebugAssets.h"
#include "effects/ModelWriter.h"
#include "effects/QuadCreditos.h"
#include "starter/Composer.h"
#include "texture/PngWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string_view>
#include <system_error>

namespace dp {

namespace {

namespace fs = std::filesystem;

// The short list of the credits scene comes first: cards 1 to 4, then the long list.
constexpr std::size_t kShortList = 4;

// 38.4 s: intro, groove, the tune twice, the outro.
constexpr int kStarterOrder[] = {0, 1, 2, 3, 5};

// All of this text ends up in the user's script.txt, so its # comments address that reader. The
// music and picture paths must equal the names in starterFiles, and "modeltile" the material's
// name in model().
constexpr const char* kScriptHead =
    R"(# A starter presentation, written by demoplayer --new. It uses every scene type once and
# plays for 38 seconds; change anything, and keep it passing the check.
#
#   demoplayer DIR                   plays it (Escape quits, F12 shows the debug overlay)
#   demoplayer --edit DIR            plays it and reloads whenever a file is saved
#   demoplayer --check --strict DIR  names every mistake with its line
#
# The language: docs/script.md (installed with the player). The model: docs/model.md;
# demomodel import makes one from the OBJ file any 3D program exports.
# A line whose first character is # is a comment. Times are milliseconds.

windowtitle "Starter"
windowsize 800, 600
fullscreen no
duration 38000
# A module the program composed: five patterns of 7.68 s. Yes: a tracker module; no: a stream.
music "music/starter.mod", yes
start 0

# Pictures: file, texture name, smooth filtering, tiling, mipmaps.
loadtexture "pictures/logo.png", "logo", yes, no, no
# The model's one material is named "modeltile": its faces are drawn with this texture.
loadtexture "pictures/modeltile.png", "modeltile", yes, yes, yes
)";

// The leading line break sets this part off from the card list before it. The credits' times hang
// together: 20000 + 6750 = 26750, where the long list begins, and 26750 + 9500 = 36250, where the
// scene is hidden. The last slide ends at 38000, the duration given in kScriptHead, so changing
// one of these means changing the others.
constexpr const char* kScriptScenes = R"(
# The scenes: type, instance name. On one layer, scenes draw in this order.
declare "Clear", "background"
declare "Quad", "logo"
declare "FxRenderTexture", "capture"
declare "HelixScene", "model"
declare "FxRenderTexture", "trail"
declare "QuadCreditos", "credits"
declare "Fader", "fade"

# Parameters given once, before the first frame.
setup background, "colorR", 0.05
setup background, "colorG", 0.05
setup background, "colorB", 0.15
setup logo, "texture", "logo"
setup logo, "alpha", 0
setup logo, "aspectRatioX", 2.6667
setup logo, "aspectRatioY", 2
setup capture, "type", "helper"
setup trail, "type", "motionblur"
setup trail, "motionbluralpha", 0.7
setup credits, "aspectRatioX", 1.3333
setup credits, "texturedelay", 6750
setup fade, "value", 0

# The background on the lowest layer, the fader on the highest: it opens from black.
show 0, background, 0
show 0, fade, 250
slide 0, fade, "value", 0.0, 1.0, 1000

# 0 to 8 s: the logo fades in, turns once and fades out.
show 0, logo, 10
slide 0, logo, "alpha", 0.0, 1.0, 2000
slide 2000, logo, "rotateZ", 0, 360, 4000
slide 6000, logo, "alpha", 1.0, 0.0, 2000
hide 8000, logo

# 8 to 20 s: the model, three camera flights, with a motion-blur trail. The helper (layer 10)
# makes the layers above it draw into a 512 x 512 square; trail, drawn after the model (layer 30
# above 20), shows that square over the window, mixed with its last picture.
show 8000, capture, 10
show 8000, model, 20
show 8000, trail, 30
# Each camera flight runs on the scene's own time: a timer with each switch starts it afresh.
command 8000, model, "cam", 1
timer 8000, model, 0
command 12000, model, "cam", 4
timer 12000, model, 0
command 16000, model, "cam", 6
timer 16000, model, 0
hide 20000, capture
hide 20000, model
hide 20000, trail

# 20 to 36.25 s: the credits. The card follows the scene's own time: first the short list
# (texturedelay 6750: cards 1 to 4, 1687.5 ms each), then the long list (any other value: cards
# 5 to 23, that many ms for all nineteen, here 500 ms each).
show 20000, credits, 10
timer 20000, credits, 0
command 26750, credits, "texturedelay", 9500
timer 26750, credits, 0
hide 36250, credits

# The end: fade to black.
slide 36000, fade, "value", 1.0, 0.0, 2000
)";

// Gives the path for a card counted from 0, with its number counted from 1: card 0 becomes
// credits/01- followed by its texture name. Both script() and starterFiles use it, which keeps the
// loadtexture lines and the written files in step.
std::string creditCardFile(std::size_t i) {
    char number[8];
    std::snprintf(number, sizeof number, "%02zu", i + 1);
    return std::string("credits/") + number + "-" + creditTextures[i] + ".png";
}

std::string script() {
    // The cards' lines go between the two fixed texts, so every texture is loaded before the
    // scenes are declared.
    std::string out = kScriptHead;
    out += "\n# The credits scene's 23 cards, under the fixed names it shows them by: replace the\n"
           "# pictures, keep the names. The short list (texturedelay 6750): cards 1 to 4.\n";
    for (std::size_t i = 0; i < creditTextures.size(); ++i) {
        // Index 4 is card 5, the first one of the long list.
        if (i == kShortList) out += "# The long list (any other texturedelay): cards 5 to 23.\n";
        out += "loadtexture \"" + creditCardFile(i) + "\", \"" + creditTextures[i] +
               "\", yes, no, no\n";
    }
    return out + kScriptScenes;
}

// An RGB picture, top row first.
struct Picture {
    int width, height;
    std::vector<std::uint8_t> rgb;

    // The vector starts zeroed, so a new picture is black. Widening before the multiplication
    // keeps the byte count from overflowing int.
    Picture(int w, int h) : width(w), height(h), rgb(std::size_t(w) * std::size_t(h) * 3) {}
    // Mixes a colour into one pixel: alpha 0 keeps the pixel, 1 replaces it. Colour and alpha must
    // lie within 0 to 1 for the result to fit a byte; white at 0.5 over 100 gives 50 + 127.5,
    // rounded to 178. Points outside the picture are ignored, so callers may draw across its
    // edges.
    void blend(int x, int y, const float colour[3], float alpha) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        std::uint8_t* p = &rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
        for (int c = 0; c < 3; ++c)
            p[c] = std::uint8_t(std::lround(float(p[c]) * (1 - alpha) + colour[c] * 255 * alpha));
    }
};

// Text in the overlay's own font (16 x 16 cells, 12 pixels a character), up to `scale` times
// larger (less where the text would not fit inside the frame), centred on the row `top`.
void drawText(Picture& picture, std::string_view text, int top, int scale, const float colour[3]) {
    const std::span<const std::uint8_t> font = builtinDebugAsset("debug/debfont.bin");
    // The font is a picture of 256 x 256 with one byte a pixel. A smaller asset would be read past
    // its end below, so no text is drawn then.
    if (font.size() < 65536 || text.empty()) return;
    // Leaves 12 pixels free on each side. At width 256, "STARTER" asked for at 3 gets 232 / 88 =
    // 2, while "card 1" gets 232 / 76 = 3. Text too long even for scale 1 is drawn at 1 and
    // clipped by blend.
    scale = std::max(1, std::min(scale, (picture.width - 24) / (12 * int(text.size()) + 4)));
    // Cells are 16 wide but advance by 12, so the start moves 2 font pixels left to centre the
    // middle of each cell. "STARTER" at scale 2 is 168 wide: 44 - 4 = 40.
    int x0 = (picture.width - int(text.size()) * 12 * scale) / 2 - 2 * scale;
    for (const char ch : text) {
        // Going through unsigned char keeps codes above 127 from becoming negative indexes.
        const int c = static_cast<unsigned char>(ch);
        // Dividing by the scale repeats each font pixel as a square block. "A" is 65, so cell row
        // 4 and column 1, and its top left pixel is at 191 * 256 + 16.
        for (int py = 0; py < 16 * scale; ++py)
            for (int px = 0; px < 16 * scale; ++px) {
                // The file stores the picture bottom row first, cell rows from the top.
                const std::size_t at = std::size_t(255 - 16 * (c / 16) - py / scale) * 256 +
                                       std::size_t(16 * (c % 16) + px / scale);
                // The font byte serves as the alpha. Neighbouring cells overlap by 4 font pixels,
                // and blending lets the empty margin of one leave the strokes of the other in
                // place.
                picture.blend(x0 + px, top + py, colour, float(font[at]) / 255.0f);
            }
        x0 += 12 * scale;
    }
}

// A vertical gradient between two colours with a light frame.
Picture background(int size, const float top[3], const float bottom[3]) {
    Picture p(size, size);
    const float frame[3] = {0.9f, 0.9f, 0.95f};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Runs from 0 in the top row to 1 in the bottom row; size must be above 1, or this
            // divides by zero.
            const float t = float(y) / float(size - 1);
            float c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = top[k] * (1 - t) + bottom[k] * t;
            p.blend(x, y, c, 1);
            // The frame is painted over the gradient, 4 pixels wide on each side.
            if (x < 4 || y < 4 || x >= size - 4 || y >= size - 4) p.blend(x, y, frame, 1);
        }
    return p;
}

std::vector<std::uint8_t> png(const Picture& picture) {
    PngPicture description;
    description.width = std::uint32_t(picture.width);
    description.height = std::uint32_t(picture.height);
    // Colour type 2 is PNG's truecolour without alpha, which matches the three bytes a pixel in
    // Picture.
    description.colorType = 2;
    description.rows = picture.rgb;
    description.compressionLevel = 9;
    std::vector<std::uint8_t> out;
    std::string ignored;
    encodePng(description, out, ignored);
    return out;
}

std::vector<std::uint8_t> creditCard(std::size_t i) {
    // The two lists differ in tint as well as in caption: reddish for the short one, bluish for
    // the long one.
    const bool shortList = i < kShortList;
    const float top[3] = {shortList ? 0.55f : 0.15f, 0.2f, shortList ? 0.25f : 0.55f};
    const float bottom[3] = {0.05f, 0.05f, 0.1f};
    Picture p = background(256, top, bottom);
    const float white[3] = {1, 1, 1}, soft[3] = {0.8f, 0.85f, 0.9f};
    char number[16];
    // Counted from 1 like the number in the file name, so a card on screen leads to its file.
    std::snprintf(number, sizeof number, "card %zu", i + 1);
    drawText(p, number, 64, 3, white);
    drawText(p, creditTextures[i], 136, 2, white);
    drawText(p, shortList ? "short list" : "long list", 190, 1, soft);
    return png(p);
}

std::vector<std::uint8_t> logo() {
    const float top[3] = {0.1f, 0.35f, 0.6f}, bottom[3] = {0.02f, 0.05f, 0.15f};
    Picture p = background(256, top, bottom);
    const float white[3] = {1, 1, 1}, soft[3] = {0.75f, 0.85f, 0.95f};
    drawText(p, "STARTER", 88, 3, white);
    drawText(p, "pictures/logo.png", 160, 1, soft);
    return png(p);
}

// A checked tile with a border, repeated over the model's faces.
std::vector<std::uint8_t> modelTile() {
    Picture p(128, 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            // Squares of 32 pixels give four along each side. As four is even, the pattern goes on
            // unbroken where the tile repeats.
            const bool light = ((x / 32) + (y / 32)) % 2 == 0;
            // The border is 3 pixels wide on all sides, 0 to 2 and 125 to 127, and takes
            // precedence over the squares.
            const bool edge = x < 3 || y < 3 || x > 124 || y > 124;
            const float c[3] = {edge    ? 1.0f
                                : light ? 0.85f
                                        : 0.3f,
                                edge    ? 0.8f
                                : light ? 0.6f
                                        : 0.2f,
                                edge    ? 0.3f
                                : light ? 0.3f
                                        : 0.15f};
            p.blend(x, y, c, 1);
        }
    return png(p);
}

// A box of the model, each of its six sides two triangles with the whole tile (both sides of a
// face are drawn, so the corners may go either way round).
void addBox(ModelObject& object, Vec3 low, Vec3 high) {
    // Corners by their bits: 4 high x, 2 high y, 1 high z.
    constexpr int kSides[6][4] = {{4, 6, 7, 5}, {0, 1, 3, 2}, {2, 3, 7, 6},
                                  {0, 4, 5, 1}, {1, 5, 7, 3}, {0, 2, 6, 4}};
    // In the sequence of kSides: the first side's corners 4, 6, 7, 5 all have the high x bit, so
    // its normal points along +x. Reordering one table means reordering the other.
    constexpr Vec3 kNormals[6] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                  {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
    for (int side = 0; side < 6; ++side) {
        // The object may already hold other boxes, so the faces count from here.
        const std::int32_t first = std::int32_t(object.vertices.size());
        for (const int corner : kSides[side]) {
            // Corner 5 is 4 + 1: high x, low y, high z. Each side gets four vertices of its own,
            // since a corner shared by three sides would need three normals. That makes 24
            // vertices and 12 triangles a box.
            object.vertices.push_back({corner & 4 ? high.x : low.x, corner & 2 ? high.y : low.y,
                                       corner & 1 ? high.z : low.z});
            object.normals.push_back(kNormals[side]);
        }
        // Both triangles share the side's first and third corner, which works because kSides goes
        // round the edge. The second triple picks from the object's four texture coordinates,
        // which model() must supply.
        object.faces.push_back({{first, first + 1, first + 2}, {0, 1, 2}, 0});
        object.faces.push_back({{first, first + 2, first + 3}, {0, 2, 3}, 0});
    }
}

// A floor and a row of boxes along x, where the HelixScene's camera set-ups fly (y up).
std::vector<std::uint8_t> model() {
    Model m;
    m.materials.resize(1);
    // This name ties the faces to the texture the script loads as "modeltile".
    copyText(m.materials[0].name, "modeltile");
    for (std::uint8_t& c : m.materials[0].colour)
        c = 200;
    // Both objects are created before the references below are taken, as growing the vector later
    // could leave them dangling.
    m.objects.resize(2);
    ModelObject& floor = m.objects[0];
    copyText(floor.name, "floor");
    floor.textured = true;
    // Half the floor's side: it spans -24 to 24 along x and z.
    const float size = 24;
    floor.vertices = {
        {-size, -0.6f, size}, {size, -0.6f, size}, {size, -0.6f, -size}, {-size, -0.6f, -size}};
    floor.normals.assign(4, Vec3{0, 1, 0});
    // Coordinates up to 12 repeat the tile twelve times over 48 units, 4 units a tile. This relies
    // on the script loading "modeltile" with tiling on.
    floor.texCoords = {{0, 0}, {12, 0}, {12, 12}, {0, 12}};
    floor.faces = {{{0, 1, 2}, {0, 1, 2}, 0}, {{0, 2, 3}, {0, 2, 3}, 0}};
    ModelObject& boxes = m.objects[1];
    copyText(boxes.name, "boxes");
    boxes.textured = true;
    // One set of coordinates serves every side of every box, so each side shows the whole tile
    // once.
    boxes.texCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 15; ++i) {
        // Centres run from -14 to 14 in steps of 2; with boxes 1.2 wide, gaps of 0.8 remain.
        const float x = -14.0f + 2.0f * float(i);
        // The sine varies h between 0.6 and 2.2. The first box has h = 1.4, so its top is at 2.6;
        // all of them stand on the floor at -0.6.
        const float h = 0.6f + 0.8f * float(1 + std::sin(float(i) * 0.9f));
        addBox(boxes, {x - 0.6f, -0.6f, 0.9f}, {x + 0.6f, 1.2f + h, 2.1f});
    }
    // The counts are fields apart from the vectors, so they are set only after the last box has
    // been added.
    for (ModelObject* o : {&floor, &boxes}) {
        o->vertexCount = std::int32_t(o->vertices.size());
        o->texCoordCount = std::int32_t(o->texCoords.size());
        o->faceCount = std::int32_t(o->faces.size());
    }
    m.objectCount = 2;
    return writeModel(m);
}

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    // Copies the characters alone, without a terminating zero.
    return {text.begin(), text.end()};
}

} // namespace

std::vector<StarterFile> starterFiles() {
    std::vector<StarterFile> files;
    files.push_back({"script.txt", bytesOf(script())});
    // The title is 18 characters, within the 20 a module keeps.
    files.push_back({"music/starter.mod", composeModule("demoplayer starter", kStarterOrder)});
    files.push_back({"modelawe.bin", model()});
    files.push_back({"pictures/logo.png", logo()});
    files.push_back({"pictures/modeltile.png", modelTile()});
    for (std::size_t i = 0; i < creditTextures.size(); ++i)
        files.push_back({creditCardFile(i), creditCard(i)});
    // The same built-in font that drawText reads is stored as a file here too. Each asset's bytes
    // are copied, so the returned list owns its contents.
    for (const char* name : {"debug/debfont.bin", "debug/dbTopHdr.png", "debug/btnShowAll.png",
                             "debug/btnShowAllPress.png"}) {
        const std::span<const std::uint8_t> bytes = builtinDebugAsset(name);
        files.push_back({name, {bytes.begin(), bytes.end()}});
    }
    return files;
}

bool writeStarter(const std::string& directory, std::string& error) {
    // An empty name stands for the current folder.
    const fs::path root(directory.empty() ? "." : directory);
    std::error_code ec;
    // With the error code passed, a missing folder does not throw; it skips the checks and is
    // created along with the first file.
    const fs::file_status status = fs::status(root, ec);
    if (fs::exists(status)) {
        if (!fs::is_directory(status)) {
            error = "'" + root.string() + "' is not a folder";
            return false;
        }
        // An iterator equal to the end means an empty folder. An unreadable one yields the end as
        // well, so the error code is tested after it and refuses that folder too.
        if (fs::directory_iterator(root, ec) != fs::directory_iterator() || ec) {
            error = "'" + root.string() +
                    "' is not empty: --new writes only into a new or empty folder";
            return false;
        }
    }
    // Everything is built before the first write. On a later failure the files already stored stay
    // in place.
    const std::vector<StarterFile> files = starterFiles();
    for (const StarterFile& file : files) {
        const fs::path path = root / file.name;
        // Its error code is not looked at: if the folder cannot be made, opening the file fails
        // and the check after close reports it.
        fs::create_directories(path.parent_path(), ec);
        // Binary mode keeps Windows from turning line feeds into CR LF, which would damage the
        // pictures, model and music.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.bytes.data()),
                  std::streamsize(file.bytes.size()));
        // Closing flushes the buffer, so the test below also catches a write that fails only then,
        // as on a full disk.
        out.close();
        if (!out) {
            error = "cannot write '" + path.string() + "'";
            return false;
        }
    }
    return true;
}

} // namespace dp
