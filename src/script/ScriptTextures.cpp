#include "script/ScriptLine.h"

#include "core/FixedText.h"
#include "data/FileSystem.h"
#include "texture/Image.h"
#include "texture/TextureServer.h"

#include <string>
#include <string_view>

namespace dp::scriptline {

namespace {

constexpr const char* kNoTextureServer = "No valid Texture Server found [loading texture]";
constexpr const char* kNoFileSystem = "No valid FileSystem found [loading texture]";
constexpr const char* kFileNotFound = "File not found (%s)";
constexpr const char* kFormatUnknown = "Texture format unknown (%s)";

// Each message the decoder shows becomes an error of the image file on this line.
class ImageReport final : public MessageSink {
  public:
    ImageReport(LineReport& lineReport, std::size_t fileOffset, std::string fileName)
        : line_(lineReport), offset_(fileOffset), file_(std::move(fileName)) {}
    MessageAnswer show(std::string_view, std::string_view text, MessageIcon,
                       MessageButtons buttons) override {
        line_.send(Severity::Error, offset_, std::string(text), file_);
        return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
    }

  private:
    LineReport& line_;
    std::size_t offset_;
    std::string file_;
};

constexpr const char* kKindsThatLoad =
    "the kinds that load: PNG, JPEG (JFIF) in grey or RGB, TGA of 24 or 32 bits (types 2 and 10)";

// The key of a picture file: the file systems find names without case, a backslash as `/`.
std::string pictureKey(std::string_view fileName) {
    std::string key = lowerAscii(fileName);
    std::replace(key.begin(), key.end(), '\\', '/');
    return key;
}

std::string mebibytes(std::size_t bytes) {
    const std::size_t mib = std::size_t(1) << 20;
    return std::to_string(bytes / mib + (bytes % mib != 0)) + " MiB";
}

// What the header alone refuses, before any pixel is allocated: a picture that cannot fit the
// textures' budget, and, for a sink of the script's own, a kind that does not load or a size
// beyond one picture's limit (a live run's boxes keep the decoders' own texts). False after
// reporting.
bool acceptedByHeader(const Script& script, const ImageHeader& header, const std::string& fileName,
                      const std::string& textureName, std::size_t fileOffset, LineReport& report) {
    const bool ownSink = script.messages().diagnostics() != nullptr;
    if (ownSink && header.refused) {
        report.error(fileOffset,
                     "\"" + fileName + "\" is a " + header.refused + ", which does not load",
                     kKindsThatLoad);
        return false;
    }
    if (header.bitsPerPixel == 0) return true;
    const std::string size = std::to_string(header.width) + " x " + std::to_string(header.height);
    if (header.byteCount() > maxImageBytes()) {
        if (!ownSink) return true;
        report.error(fileOffset,
                     "picture \"" + fileName + "\" is " + size + ": its pixels need " +
                         (header.byteCount() == SIZE_MAX ? std::string("more than any memory")
                                                         : mebibytes(header.byteCount())) +
                         ", more than the " + mebibytes(maxImageBytes()) + " a picture may take",
                     "make it smaller");
        return false;
    }
    if (!script.textureServer()->fitsBudget(header.byteCount())) {
        report.error(fileOffset,
                     "texture \"" + textureName + "\" (" + fileName + ", " + size +
                         ") would take the textures past " +
                         std::to_string(script.textureServer()->pixelBudget() >> 20) +
                         " MiB of pixels",
                     "load fewer or smaller pictures");
        return false;
    }
    return true;
}

} // namespace

void loadTexture(Script& script, FileSystem* fileSystem, const Argument* args,
                 const LineOrigin& origin, LineReport& report, ScriptSources& sources) {
    ScriptSources::TextureLoad& load = sources.textures.back();
    const std::size_t fileOffset = std::size_t(origin.columns[0] - report.columnOf(0));
    if (!script.textureServer()) {
        report.error(fileOffset, kNoTextureServer);
        return;
    }
    if (!fileSystem) {
        report.error(fileOffset, kNoFileSystem);
        return;
    }
    const char* fileName = args[0].text.c_str();
    FileReader& reader = fileSystem->reader();
    if (!reader.open(fileName)) {
        // An archive that cannot give the member says why (a damaged or foreign archive, a
        // password); a name it does not hold is the plain message.
        const FileError& failure = reader.error();
        const bool archiveFault = failure.inArchive && failure.cause != FileCause::NotFound;
        report.error(fileOffset, formatMessage(kFileNotFound, fileName),
                     archiveFault ? fileErrorText(failure) : std::string());
        return;
    }
    const ImageHeader header =
        readImageHeader(reader.data(), reader.size() > 0 ? std::size_t(reader.size()) : 0);
    if (!acceptedByHeader(script, header, args[0].text, args[1].text, fileOffset, report)) return;

    const std::string key = pictureKey(fileName);
    const auto decoded = sources.decodedPictures.find(key);
    std::unique_ptr<Image> image;
    if (decoded != sources.decodedPictures.end()) {
        image = copyImage(*decoded->second);
    } else {
        // A live run's boxes come from the decoder itself, as they always have; for a sink of
        // the script's own the decoder speaks into a layer of its own.
        ImageReport imageReport(report, fileOffset, fileName);
        MessageLayer imageMessages;
        imageMessages.setSink(&imageReport);
        imageMessages.setEcho(false);
        image = decodeImage(reader,
                            script.messages().diagnostics() ? imageMessages : script.messages());
    }
    if (!image) {
        report.error(fileOffset, formatMessage(kFormatUnknown, fileName),
                     "JPEG (JFIF), TGA (types 2 and 10) or PNG");
        return;
    }
    // The header's sizes decided before; a header that lied is caught here.
    if (!script.textureServer()->fitsBudget(*image)) {
        ImageHeader decodedSizes;
        decodedSizes.width = image->width;
        decodedSizes.height = image->height;
        decodedSizes.bitsPerPixel = image->bitsPerPixel;
        acceptedByHeader(script, decodedSizes, args[0].text, args[1].text, fileOffset, report);
        return;
    }
    load.loaded = true;
    const bool linear = args[2].flag;
    const bool repeat = args[3].flag;
    const Image* kept = image.get();
    script.textureServer()->add(args[1].text.c_str(), std::move(image),
                                {.linearMin = linear,
                                 .linearMag = linear,
                                 .clampS = !repeat,
                                 .clampT = !repeat,
                                 .mipmaps = args[4].flag});
    sources.decodedPictures.emplace(key, kept);
}
} // namespace dp::scriptline
