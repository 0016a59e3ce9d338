// The window's name as X11 window managers read it. SDL 2.26 writes a title changed after the
// window exists only into WM_NAME, and as Latin-1 bytes where it cannot convert them; the
// managers (and xdotool, xprop) show _NET_WM_NAME, which then keeps the first title. Both
// properties are written here: _NET_WM_NAME (UTF8_STRING) with the UTF-8 text, WM_NAME (STRING)
// with its Latin-1 form.
#pragma once

#include <string>
#include <string_view>

namespace dp {

// `utf8` as Latin-1: characters beyond it (and bytes that are not UTF-8) become '?'.
std::string latin1FromUtf8(std::string_view utf8);

// Sets both names of `window` on `display` (an Xlib Display* and Window) and flushes.
void setX11WindowName(void* display, unsigned long window, const char* utf8);

} // namespace dp
