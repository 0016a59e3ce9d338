/*
 * Builds SDL key codes and events by hand and checks what they become as the window's own key
 * numbers and events, with no window opened. Small helpers fill a zeroed SDL_Event, and
 * translateSdlEvent answers whether the event is kept and writes the result into an output event.
 * Fields of that output are read only after an assertion that the call kept the event. Mouse,
 * wheel and text events are kept only when a third argument of true asks for them; key events come
 * through either way.
 */
#include "platform/WindowBackendSdl.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace dp {
namespace {

// Each end of a key range is listed because SDL's own order has gaps. SDL numbers keypad 0 after
// keypad 9, so adding an offset to SDLK_KP_0 would go wrong, and F13 to F24 do not follow on from
// F12. F24 must give 112 + 23 = 135, which is 0x87. Letters change case: SDLK_a is 97 and its code
// is 'A', 65.
TEST(SdlKeys, MapOntoWindowsVirtualKeyCodes) {
    struct Case {
        SDL_Keycode sdl;
        // -1 stands for a key that has no code here.
        std::int32_t vk;
    };
    const Case cases[] = {
        {SDLK_ESCAPE, 27},
        {SDLK_SPACE, 32},
        {SDLK_F12, 123},
        {SDLK_F1, 112},
        {SDLK_a, 'A'},
        {SDLK_z, 'Z'},
        {SDLK_0, '0'},
        {SDLK_9, '9'},
        {SDLK_LEFT, 37},
        {SDLK_UP, 38},
        {SDLK_RIGHT, 39},
        {SDLK_DOWN, 40},
        {SDLK_RETURN, 13},
        {SDLK_KP_ENTER, 13},
        {SDLK_LSHIFT, 16},
        {SDLK_RCTRL, 17},
        {SDLK_KP_0, 0x60},
        {SDLK_KP_9, 0x69},
        {SDLK_F24, 0x87},
        {SDLK_TAB, 9},
        // Keys the Windows window would see as system keys or that depend on the layout.
        {SDLK_LALT, -1},
        {SDLK_COMMA, -1},
        {SDLK_UNKNOWN, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(virtualKeyFromSdl(c.sdl), c.vk) << SDL_GetKeyName(c.sdl);
}

SDL_Event keyEvent(Uint32 type, SDL_Keycode key, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = key;
    e.key.repeat = repeat;
    return e;
}

// For a size change SDL carries the width in data1 and the height in data2; the other window
// events tested here leave both at 0.
SDL_Event windowEvent(Uint8 event, Sint32 data1 = 0, Sint32 data2 = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    e.window.data1 = data1;
    e.window.data2 = data2;
    return e;
}

// Sets nothing but the type. A test that needs a position, button or text fills in the matching
// union member afterwards.
SDL_Event plainEvent(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

// Only what the window handles gets through; everything else would otherwise hold up Escape
// and resizes behind one message per frame.
TEST(SdlEvents, OnlyHandledEventsAreTranslated) {
    // One output event serves the whole test. The focus flag is true from the gain before the loss
    // is translated, so reading false afterwards proves that it was written.
    WindowEvent out;
    ASSERT_TRUE(translateSdlEvent(keyEvent(SDL_KEYDOWN, SDLK_F12), out));
    EXPECT_EQ(out.type, WindowEventType::KeyDown);
    EXPECT_EQ(out.key, 123);
    ASSERT_TRUE(translateSdlEvent(keyEvent(SDL_KEYUP, SDLK_ESCAPE), out));
    EXPECT_EQ(out.type, WindowEventType::KeyUp);
    EXPECT_EQ(out.key, 27);
    // A height of 0 has to arrive as it is, neither refused nor raised to 1.
    ASSERT_TRUE(translateSdlEvent(windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 0), out));
    EXPECT_EQ(out.type, WindowEventType::Resize);
    EXPECT_EQ(out.width, 800);
    EXPECT_EQ(out.height, 0);
    ASSERT_TRUE(translateSdlEvent(windowEvent(SDL_WINDOWEVENT_CLOSE), out));
    EXPECT_EQ(out.type, WindowEventType::Close);
    ASSERT_TRUE(translateSdlEvent(windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), out));
    EXPECT_EQ(out.type, WindowEventType::Activate);
    EXPECT_TRUE(out.focused);
    ASSERT_TRUE(translateSdlEvent(windowEvent(SDL_WINDOWEVENT_FOCUS_LOST), out));
    EXPECT_FALSE(out.focused);
    ASSERT_TRUE(translateSdlEvent(plainEvent(SDL_QUIT), out));
    EXPECT_EQ(out.type, WindowEventType::Quit);

    const SDL_Event dropped[] = {
        keyEvent(SDL_KEYDOWN, SDLK_F12, 1), // repeats change no key state
        keyEvent(SDL_KEYDOWN, SDLK_LALT),
        windowEvent(SDL_WINDOWEVENT_RESIZED, 800, 600), // SIZE_CHANGED follows it
        windowEvent(SDL_WINDOWEVENT_MOVED),
        windowEvent(SDL_WINDOWEVENT_EXPOSED),
        windowEvent(SDL_WINDOWEVENT_ENTER),
        plainEvent(SDL_MOUSEMOTION),
        plainEvent(SDL_MOUSEBUTTONDOWN),
        plainEvent(SDL_MOUSEWHEEL),
        plainEvent(SDL_TEXTINPUT),
        plainEvent(SDL_TEXTEDITING),
        plainEvent(SDL_KEYMAPCHANGED),
        plainEvent(SDL_JOYAXISMOTION),
        plainEvent(SDL_FINGERMOTION),
        plainEvent(SDL_DROPFILE),
        plainEvent(SDL_CLIPBOARDUPDATE),
        plainEvent(SDL_AUDIODEVICEADDED),
    };
    for (const SDL_Event& e : dropped)
        EXPECT_FALSE(translateSdlEvent(e, out)) << "type " << e.type;
}

// Alt+Enter (either Alt, either Enter) is the full-screen toggle; Enter alone stays a key, and
// so does the release of Enter after the toggle.
TEST(SdlEvents, AltEnterIsTheFullScreenToggle) {
    // The expected type counts only where translated is true; the Quit in the repeat row is a
    // filler that is not compared.
    struct Case {
        Uint32 type;
        SDL_Keycode key;
        Uint16 mod;
        Uint8 repeat;
        bool translated;
        WindowEventType expected;
    };
    const Case cases[] = {
        {SDL_KEYDOWN, SDLK_RETURN, KMOD_LALT, 0, true, WindowEventType::ToggleFullscreen},
        {SDL_KEYDOWN, SDLK_KP_ENTER, KMOD_RALT, 0, true, WindowEventType::ToggleFullscreen},
        {SDL_KEYDOWN, SDLK_RETURN, KMOD_NONE, 0, true, WindowEventType::KeyDown},
        {SDL_KEYDOWN, SDLK_RETURN, KMOD_LCTRL, 0, true, WindowEventType::KeyDown},
        {SDL_KEYUP, SDLK_RETURN, KMOD_LALT, 0, true, WindowEventType::KeyUp},
        {SDL_KEYDOWN, SDLK_RETURN, KMOD_LALT, 1, false, WindowEventType::Quit},
        {SDL_KEYDOWN, SDLK_F12, KMOD_LALT, 0, true, WindowEventType::KeyDown},
    };
    for (const Case& c : cases) {
        // The modifiers go in after the builder has run, as it has no parameter for them.
        SDL_Event e = keyEvent(c.type, c.key, c.repeat);
        e.key.keysym.mod = c.mod;
        WindowEvent out;
        ASSERT_EQ(translateSdlEvent(e, out), c.translated) << SDL_GetKeyName(c.key) << c.mod;
        if (c.translated) {
            EXPECT_EQ(out.type, c.expected) << SDL_GetKeyName(c.key) << c.mod;
        }
    }
}

// The editor panel's feed: mouse, wheel and text only when asked for (a viewer's run drops them
// in the filter, so they never hold up its keys).
TEST(SdlEvents, PointerAndTextEventsOnlyWhenAskedFor) {
    SDL_Event motion = plainEvent(SDL_MOUSEMOTION);
    motion.motion.x = 12;
    motion.motion.y = 34;
    SDL_Event press = plainEvent(SDL_MOUSEBUTTONDOWN);
    press.button.button = SDL_BUTTON_RIGHT;
    press.button.x = 5;
    press.button.y = 6;
    SDL_Event release = plainEvent(SDL_MOUSEBUTTONUP);
    release.button.button = SDL_BUTTON_LEFT;
    // The fourth button is refused even when pointer events are asked for, so it is tested apart
    // from the other presses.
    SDL_Event extra = plainEvent(SDL_MOUSEBUTTONDOWN);
    extra.button.button = SDL_BUTTON_X1;
    SDL_Event wheel = plainEvent(SDL_MOUSEWHEEL);
    wheel.wheel.y = -2;
    wheel.wheel.x = 1;
    // The same wheel turn reported as flipped: SDL's y of -2 must come out as 2, while the
    // unflipped event keeps -2.
    SDL_Event flipped = wheel;
    flipped.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    SDL_Event text = plainEvent(SDL_TEXTINPUT);
    // The text is UTF-8: two bytes for one accented letter, then x. The size limit keeps the copy
    // and its final zero inside SDL's fixed array.
    std::snprintf(text.text.text, sizeof text.text.text, "%s", "\xc3\xa9x");

    WindowEvent out;
    for (const SDL_Event* e : {&motion, &press, &release, &wheel, &text})
        EXPECT_FALSE(translateSdlEvent(*e, out)) << "dropped without the panel";

    ASSERT_TRUE(translateSdlEvent(motion, out, true));
    EXPECT_EQ(out.type, WindowEventType::MouseMove);
    EXPECT_EQ(out.x, 12);
    EXPECT_EQ(out.y, 34);
    ASSERT_TRUE(translateSdlEvent(press, out, true));
    EXPECT_EQ(out.type, WindowEventType::MouseButton);
    // Buttons are renumbered from 0: SDL's right button, 3, becomes 1, and its left button, 1,
    // becomes 0.
    EXPECT_EQ(out.button, 1);
    EXPECT_TRUE(out.pressed);
    EXPECT_EQ(out.x, 5);
    ASSERT_TRUE(translateSdlEvent(release, out, true));
    EXPECT_EQ(out.button, 0);
    EXPECT_FALSE(out.pressed);
    EXPECT_FALSE(translateSdlEvent(extra, out, true)) << "only the three buttons";
    ASSERT_TRUE(translateSdlEvent(wheel, out, true));
    EXPECT_EQ(out.type, WindowEventType::Wheel);
    EXPECT_FLOAT_EQ(out.wheelY, -2);
    EXPECT_FLOAT_EQ(out.wheelX, 1);
    ASSERT_TRUE(translateSdlEvent(flipped, out, true));
    EXPECT_FLOAT_EQ(out.wheelY, 2);
    ASSERT_TRUE(translateSdlEvent(text, out, true));
    EXPECT_EQ(out.type, WindowEventType::Text);
    EXPECT_STREQ(out.text, "\xc3\xa9x");
    // The keys are as without the panel.
    ASSERT_TRUE(translateSdlEvent(keyEvent(SDL_KEYDOWN, SDLK_TAB), out, true));
    EXPECT_EQ(out.type, WindowEventType::KeyDown);
    EXPECT_EQ(out.key, kKeyTab);
}

} // namespace
} // namespace dp
