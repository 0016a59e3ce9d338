// Any text through the OBJ reader (the bytes after a first zero byte are its material library),
// then, for what it accepts within the format's limits, through the model writer and back
// through the player's loader: no crash, no read outside the text, and the written model
// reads back whole.
#include "effects/ModelObj.h"
#include "effects/ModelWriter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t zero = input.find('\0');
    const std::string_view obj = input.substr(0, zero);
    const std::string library(zero == std::string_view::npos ? std::string_view()
                                                             : input.substr(zero + 1));
    dp::ObjImport imported;
    std::string error;
    const bool read = dp::readObj(
        obj, [&](const std::string&) { return std::optional<std::string>(library); }, imported,
        error);
    if (!read || !dp::modelLimitBroken(imported.model).empty()) return 0;
    const std::vector<std::uint8_t> bytes = dp::writeModel(imported.model);
    if (bytes.size() != dp::modelFileBytes(imported.model)) std::abort();
    dp::Model back;
    std::int32_t refused = 0;
    dp::loadModel(back, bytes.data(), bytes.size(), &refused);
    if (refused != 0 || back.objects.size() != imported.model.objects.size() ||
        dp::writeModel(back) != bytes)
        std::abort();
    return 0;
}
