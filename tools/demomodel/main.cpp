// demomodel: makes, shows and takes apart "modelawe.bin", the Helix scene's model, with the
// player's own loader.
//
//   demomodel import FILE.obj [-o FILE]    (default modelawe.bin; the .mtl files it names are
//                                           read beside it)
//   demomodel info FILE                    (counts, bounds, texture names)
//   demomodel export FILE -o FILE.obj      (and FILE.mtl beside it)
//
// A model beyond the format's limits is refused with the limit named, and nothing is written.
// Outputs are written beside their name and renamed into place, so a failure leaves an old file
// untouched.
#include "effects/Model.h"
#include "effects/ModelObj.h"
#include "effects/ModelWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

// Printed to standard output with status 0 when help is asked for, and to standard error with
// status 2 when the command line is wrong. A command that was understood but failed returns 1 with
// its own message instead.
constexpr const char* kUsage =
    "usage: demomodel import FILE.obj [-o FILE]   (default: modelawe.bin)\n"
    "       demomodel info FILE\n"
    "       demomodel export FILE -o FILE.obj     (writes FILE.mtl beside it)\n"
    "       demomodel --help\n"
    "import reads Wavefront OBJ (v, vt, vn, f, o/g, usemtl, mtllib); each material's name is\n"
    "the texture name the player binds for its faces. See demomodel(1).\n";

// An OBJ is text of a few numbers a line; this is far beyond any model the player can read.
constexpr std::uint64_t kMaxObjBytes = std::uint64_t(1) << 30;

// Reads a regular file whole, at most `limit` bytes; nullopt with `why` otherwise.
std::optional<std::string> readFile(const std::string& path, std::uint64_t limit,
                                    std::string& why) {
    // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer, and
    // O_NOCTTY keeps a terminal from becoming the controlling one. The kind of file is checked
    // afterwards through the descriptor, so the file checked is the file read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    std::optional<std::string> out;
    if (fstat(fd, &st) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
    } else if (std::uint64_t(st.st_size) > limit) {
        why = std::to_string(st.st_size) + " bytes, more than the " + std::to_string(limit) +
              " read at most";
    } else {
        // The size is fixed here: bytes appended later are not read. An empty file skips the loop
        // and returns an empty string, which callers must tell apart from nullopt.
        out.emplace(std::size_t(st.st_size), '\0');
        std::size_t got = 0;
        while (got < out->size()) {
            const ssize_t n = ::read(fd, out->data() + got, out->size() - got);
            // A signal that interrupts the read before any byte arrives is no failure, so the same
            // range is asked for again.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                why = n < 0 ? std::strerror(errno) : "the file shrank while read";
                // Drops the bytes read so far, so that a caller gets the whole file or nothing.
                out.reset();
                break;
            }
            got += std::size_t(n);
        }
    }
    ::close(fd);
    return out;
}

// Writes beside `path` and renames into place.
bool writeFile(const std::string& path, const void* data, std::size_t size) {
    // The temporary file shares the target's folder, and so normally its file system, which rename
    // needs to replace the old file in one step.
    const std::string temporary = path + ".tmp-demomodel";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    bool ok = f && std::fwrite(data, 1, size, f) == size;
    // fclose stands before `ok` in the condition so that it runs even after a short write. Its
    // result counts too, because buffered bytes may reach the disk only here, and a full disk then
    // shows up now.
    ok = f && std::fclose(f) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    std::fprintf(stderr, "demomodel: %s: cannot write the file: %s\n", path.c_str(),
                 std::strerror(errno));
    // Comes after the message, since remove may change the errno that the message reports.
    std::remove(temporary.c_str());
    return false;
}

// Returns false only when the file cannot be read. Refused array counts produce a warning on
// standard error, and the model is still handed on as loaded.
bool loadModelFile(const std::string& path, dp::Model& model) {
    std::string why;
    const std::optional<std::string> bytes = readFile(path, std::uint64_t(dp::kMaxModelBytes), why);
    if (!bytes) {
        std::fprintf(stderr, "demomodel: %s: cannot read the model: %s\n", path.c_str(),
                     why.c_str());
        return false;
    }
    std::int32_t refused = 0;
    dp::loadModel(model, reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size(),
                  &refused);
    if (refused > 0)
        std::fprintf(stderr,
                     "demomodel: %s: %d array counts larger than the file can describe were "
                     "ignored (as the player ignores them)\n",
                     path.c_str(), int(refused));
    return true;
}

// Starts inside out, so the first point sets both corners. Adding (1, 2, 3) and then (-1, 5, 0)
// gives low (-1, 2, 0) and high (1, 5, 3). With no points the corners stay infinite, which is why
// printInfo prints bounds only when there are vertices.
struct Bounds {
    dp::Vec3 low{INFINITY, INFINITY, INFINITY}, high{-INFINITY, -INFINITY, -INFINITY};
    void add(const dp::Vec3& p) {
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
};

// Continues a line its caller has begun with the file name and a colon. import and info share it,
// so a change to its wording shows in both.
void printInfo(const dp::Model& model) {
    std::size_t vertices = 0, faces = 0, texCoords = 0;
    Bounds bounds;
    for (const dp::ModelObject& object : model.objects) {
        vertices += object.vertices.size();
        faces += object.faces.size();
        texCoords += object.texCoords.size();
        for (const dp::Vec3& p : object.vertices)
            bounds.add(p);
    }
    // The drawn count is objectCount kept between 0 and the number of objects: with 3 objects, 5
    // prints 3 and -1 prints 0. The negative case is removed before the cast to size_t, where -1
    // would become a huge number.
    std::printf("%zu objects (%d drawn), %zu materials, %zu vertices, %zu faces, %zu texture "
                "coordinates\n",
                model.objects.size(),
                int(std::min(std::size_t(std::max(model.objectCount, 0)), model.objects.size())),
                model.materials.size(), vertices, faces, texCoords);
    if (vertices > 0)
        std::printf("bounds: x %g to %g, y %g to %g, z %g to %g (y is up)\n", bounds.low.x,
                    bounds.high.x, bounds.low.y, bounds.high.y, bounds.low.z, bounds.high.z);
    for (std::size_t i = 0; i < model.objects.size(); ++i) {
        const dp::ModelObject& o = model.objects[i];
        std::printf("object %zu \"%s\": %zu vertices, %zu faces, %zu texture coordinates, %s, "
                    "material %d\n",
                    i, o.name, o.vertices.size(), o.faces.size(), o.texCoords.size(),
                    o.textured ? "textured" : "untextured", int(o.materialIndex));
    }
    for (std::size_t i = 0; i < model.materials.size(); ++i) {
        const dp::ModelMaterial& m = model.materials[i];
        std::printf("material %zu \"%s\": colour %d %d %d\n", i, m.name, m.colour[0], m.colour[1],
                    m.colour[2]);
    }
    std::printf("texture names:");
    for (const std::string& name : dp::modelTextureNames(model))
        std::printf(" \"%s\"", name.c_str());
    std::printf("\n");
}

// Reading, parsing and the limit check all come before writeFile, so a failure in them leaves the
// output as it was. Notes from the parser are printed but do not stop the import.
int importCommand(const std::string& input, const std::string& output) {
    std::string why;
    const std::optional<std::string> text = readFile(input, kMaxObjBytes, why);
    if (!text) {
        std::fprintf(stderr, "demomodel: %s: cannot read the file: %s\n", input.c_str(),
                     why.c_str());
        return 1;
    }
    // For "art/ship.obj" a library named "ship.mtl" is read as "art/ship.mtl". A bare "ship.obj"
    // has an empty parent path, so its libraries are looked up in the current folder.
    const std::filesystem::path folder = std::filesystem::path(input).parent_path();
    // A library that cannot be read reaches readObj as nullopt; the reason is dropped here.
    const dp::ObjLibraryReader libraries = [&](const std::string& name) {
        std::string ignored;
        return readFile((folder / name).string(), kMaxObjBytes, ignored);
    };
    dp::ObjImport imported;
    std::string error;
    if (!dp::readObj(*text, libraries, imported, error)) {
        std::fprintf(stderr, "demomodel: %s: %s\n", input.c_str(), error.c_str());
        return 1;
    }
    for (const std::string& note : imported.notes)
        std::fprintf(stderr, "demomodel: %s: note: %s\n", input.c_str(), note.c_str());
    // An empty string means that the model fits. This must pass before writeModel turns the model
    // into bytes.
    if (const std::string limit = dp::modelLimitBroken(imported.model); !limit.empty()) {
        std::fprintf(stderr, "demomodel: %s: beyond the model format's limits: %s\n", input.c_str(),
                     limit.c_str());
        return 1;
    }
    const std::vector<std::uint8_t> bytes = dp::writeModel(imported.model);
    if (!writeFile(output, bytes.data(), bytes.size())) return 1;
    std::printf("%s: ", output.c_str());
    printInfo(imported.model);
    // The lines a script needs for the pictures the materials name.
    for (std::size_t i = 0; i < imported.model.materials.size(); ++i)
        if (!imported.pictures[i].empty())
            std::printf("loadtexture \"%s\", \"%s\", yes, yes, yes\n", imported.pictures[i].c_str(),
                        imported.model.materials[i].name);
    return 0;
}

// Both texts are built before either file is written.
int exportCommand(const std::string& input, const std::string& output) {
    dp::Model model;
    if (!loadModelFile(input, model)) return 1;
    // For the output "out/helix.obj" this is "out/helix.mtl". Only "helix.mtl" is passed to
    // writeObj, so the pair can be moved to another folder together.
    std::filesystem::path library = std::filesystem::path(output).replace_extension(".mtl");
    const std::string obj = dp::writeObj(model, library.filename().string());
    const std::string mtl = dp::writeMtl(model);
    if (model.objectCount < std::int32_t(model.objects.size()))
        std::fprintf(stderr,
                     "demomodel: %s: note: the player draws only the first %d of its %zu "
                     "objects; all are exported\n",
                     input.c_str(), int(std::max(model.objectCount, 0)), model.objects.size());
    // The material file goes first: if it fails, the OBJ is not written. If the OBJ fails
    // afterwards, the new material file stays.
    if (!writeFile(library.string(), mtl.data(), mtl.size())) return 1;
    return writeFile(output, obj.data(), obj.size()) ? 0 : 1;
}

} // namespace

// Options may stand before or after the command. The first word that is not an option is the
// command, and the rest are its arguments.
int main(int argc, char** argv) {
    std::string command, output;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "-o") {
            if (i + 1 >= argc) {
                std::fputs(kUsage, stderr);
                return 2;
            }
            // Takes the next word whatever it is, so "-o --help" names a file. When -o is
            // repeated, the last one counts.
            output = argv[++i];
        } else if (command.empty()) {
            command = arg;
        } else {
            args.push_back(arg);
        }
    }
    const bool wantsOutput = command == "import" || command == "export";
    // Each command takes exactly one input file. -o is refused for info, required for export and
    // optional for import, which falls back to "modelawe.bin" below.
    if (args.size() != 1 || (!wantsOutput && !output.empty()) ||
        (command == "export" && output.empty())) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (command == "import")
        return importCommand(args[0], output.empty() ? "modelawe.bin" : output);
    if (command == "export") return exportCommand(args[0], output);
    if (command == "info") {
        dp::Model model;
        if (!loadModelFile(args[0], model)) return 1;
        std::printf("%s: ", args[0].c_str());
        printInfo(model);
        return 0;
    }
    // Reached by an unknown command given with one argument and no -o, which passes the check
    // above.
    std::fputs(kUsage, stderr);
    return 2;
}
