// What TEVRA's front end needs of the layer beyond the rest of win.h: the
// drawing of a window while a long operation holds the message loop.
#include "win/layer.h"

// The backend's cursor change flushes the pending pane text and draws what
// is damaged, without reading any input: exactly a repaint.
void FlushDrawing(void)
{
    if (Backend && Backend->CursorChanged)
        Backend->CursorChanged(GetCursor());
}
