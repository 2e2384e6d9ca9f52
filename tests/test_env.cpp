// Linked into every test program: before any test runs, the programs the
// tests start see no display (the built program opens its window when it
// finds one) and keep settings that have no file beside the program in a
// scratch folder of the build, never in the user's own. A test that needs
// other values sets them itself.
#include <cstdlib>

static const bool EnvironmentReady = [] {
    setenv("DISPLAY", "", 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("XDG_CONFIG_HOME", TEVRA_TEST_CONFIG_HOME, 1);
    return true;
}();
