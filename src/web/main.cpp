// The browser's entry: the functions the page calls (exported by name). The page writes the
// presentation into the in-memory file system (the bundled sample's data.pak in /data), then
// calls dp_open and dp_play (a link's ?t=MS) or dp_render_frame (?frame=MS&fps=N, then it sets
// the title "frame MS done") or dp_render_audio (?audio=MS). Messages reach the page through
// Module.dpShowMessage, lines through the console. main returns at once: the page's event loop runs
// the frames.
#include "web/WebPlayer.h"

#include <emscripten/emscripten.h>

#include <cstdint>

namespace {

// The one player of the page, which the exported functions reach; made by main, kept for the
// page's life (main returns before the first frame).
dp::WebPlayer* player = nullptr;

dp::WebPlayer& thePlayer() {
    if (!player) player = new dp::WebPlayer;
    return *player;
}

} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int dp_open(const char* folder, const char* password) {
    return thePlayer().open(folder, password);
}

// 0 when it plays, else the exit status of the desktop's run (said already).
EMSCRIPTEN_KEEPALIVE int dp_play(int startMs) {
    return thePlayer().play(startMs);
}

EMSCRIPTEN_KEEPALIVE void dp_pause(int paused) {
    thePlayer().pause(paused != 0);
}

EMSCRIPTEN_KEEPALIVE void dp_seek(int ms) {
    thePlayer().seek(ms);
}

EMSCRIPTEN_KEEPALIVE void dp_set_volume(float gain) {
    thePlayer().setVolume(gain);
}

EMSCRIPTEN_KEEPALIVE int dp_now_ms(void) {
    return thePlayer().nowMs();
}

EMSCRIPTEN_KEEPALIVE int dp_duration_ms(void) {
    return thePlayer().durationMs();
}

EMSCRIPTEN_KEEPALIVE int dp_width(void) {
    return thePlayer().width();
}

EMSCRIPTEN_KEEPALIVE int dp_height(void) {
    return thePlayer().height();
}

EMSCRIPTEN_KEEPALIVE int dp_render_frame(int ms, int fps) {
    return thePlayer().renderFrame(ms, fps);
}

EMSCRIPTEN_KEEPALIVE int dp_render_audio(int ms) {
    return thePlayer().renderAudio(ms);
}

EMSCRIPTEN_KEEPALIVE const std::int16_t* dp_audio_samples(void) {
    return thePlayer().samples();
}

} // extern "C"

int main() {
    thePlayer();
    return 0;
}
