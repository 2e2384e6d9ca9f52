// Program entry of setup: it needs a display, then runs its window.
#include "setup/setup.h"

#include <cstdio>

int main(void)
{
    if (WinStartup(BackendFltk) != BackendFltk) {
        std::fputs("setup: needs a display; run it on your desktop (DISPLAY or WAYLAND_DISPLAY "
                   "is not set, or the display cannot be opened)\n",
                   stderr);
        return 1;
    }
    return WinMain(1, 0, "", SW_SHOWNORMAL);
}
