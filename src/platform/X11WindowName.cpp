/*
 * Writes a window's title into two X11 properties, first the UTF-8 bytes as given, then a Latin-1
 * copy. The copy comes from a decoder that walks the text one sequence at a time and puts out one
 * byte for each. Null text gives two empty names.
 */
#include "platform/X11WindowName.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <cstring>

namespace dp {

std::string latin1FromUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto byte = std::uint8_t(utf8[i]);
        if (byte < 0x80) {
            out.push_back(char(byte));
            ++i;
            continue;
        }
        // The sequence's length from its lead byte; a stray continuation byte counts alone.
        std::size_t length = 1;
        std::uint32_t code = 0;
        if ((byte & 0xE0) == 0xC0) {
            length = 2;
            code = byte & 0x1F;
        } else if ((byte & 0xF0) == 0xE0) {
            length = 3;
            code = byte & 0x0F;
        } else if ((byte & 0xF8) == 0xF0) {
            length = 4;
            code = byte & 0x07;
        }
        // Checked before the loop, so that a sequence cut short by the end of the text is never
        // read past it.
        bool valid = length > 1 && i + length <= utf8.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = std::uint8_t(utf8[i + k]);
            valid = (next & 0xC0) == 0x80;
            // Six bits per continuation byte: C3 A9 starts as 0x03 and ends as 0xE9.
            code = (code << 6) | (next & 0x3F);
        }
        // The codes 0x80 to 0x9F, control characters, become '?' too.
        out.push_back(valid && code >= 0xA0 && code <= 0xFF ? char(code) : '?');
        // After a bad sequence only one byte is skipped, so C3 41 gives "?A" and keeps the letter.
        i += valid ? length : 1;
    }
    return out;
}

void setX11WindowName(void* display, unsigned long window, const char* utf8) {
    auto* x = static_cast<Display*>(display);
    if (!x || window == 0) return;
    const char* text = utf8 ? utf8 : "";
    const Atom netName = XInternAtom(x, "_NET_WM_NAME", False);
    const Atom utf8String = XInternAtom(x, "UTF8_STRING", False);
    XChangeProperty(x, window, netName, utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text), int(std::strlen(text)));
    const std::string latin1 = latin1FromUtf8(text);
    XChangeProperty(x, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin1.data()), int(latin1.size()));
    // Xlib buffers requests; unflushed, the new name could wait for a later call.
    XFlush(x);
}

} // namespace dp
