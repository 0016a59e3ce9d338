// Every test program starts with the environment the tests assume, however it is run (ctest,
// directly, under a debugger): no message box ever waits for a click, and no sound card is
// needed. A value already set wins, so a test run can still pick SDL's disk driver.
#include <cstdlib>

namespace {

const bool environmentSet = [] {
    setenv("DEMOPLAYER_NO_DIALOGS", "1", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return true;
}();

} // namespace
