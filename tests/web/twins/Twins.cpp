// The browser's platform twins on their own, for tests/web/twins.test.js: a message through the
// reporter's layer (the page's box), and the Web Audio output pulling a source whose every
// sample is known, so the page's tap can be compared with it.
#include "platform/AudioOutputWeb.h"
#include "platform/MessageBox.h"

#include <emscripten.h>

#include <cstdint>

namespace {

// Frame i holds (i mod 32768, -(i mod 32768)): a gap, a repeat or a swapped channel shows.
class Counter final : public dp::AudioSource {
  public:
    void render(std::int16_t* out, std::int32_t frames) override {
        for (std::int32_t i = 0; i < frames; ++i, ++next_) {
            const auto v = std::int16_t(next_ % 32768);
            out[2 * i] = v;
            out[2 * i + 1] = std::int16_t(-v);
        }
    }

  private:
    std::int64_t next_ = 0;
};

// The page's controls reach the one output through these (the program lives on after main).
dp::AudioOutputWeb* output = nullptr;

} // namespace

extern "C" {
EMSCRIPTEN_KEEPALIVE void twins_start() {
    output->start();
}
EMSCRIPTEN_KEEPALIVE void twins_stop() {
    output->stop();
}
EMSCRIPTEN_KEEPALIVE void twins_gain(float gain) {
    output->setGain(gain);
}
EMSCRIPTEN_KEEPALIVE int twins_pulled() {
    return int(output->position().pulled);
}
}

int main() {
    static dp::MessageLayer messages;
    messages.show("Demoplayer", "A caption and a text\nof two lines, exactly.",
                  dp::MessageIcon::Error);
    static Counter counter;
    static dp::AudioOutputWeb audio;
    audio.messages = &messages;
    output = &audio;
    const bool opened = audio.open(44100, &counter);
    EM_ASM({ Module.twinsOpened = $0; }, opened);
    return 0;
}
