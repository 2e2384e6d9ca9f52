// The controls: edit fields and panes, push buttons, check boxes, radio
// buttons, group boxes, static texts and icons, each a window procedure over
// the record the model keeps for it.
#include "win/layer.h"

#include <cstring>

// Implements the controls as window procedures that change a shared window record, then tell the
// backend what changed and the parent by WM_COMMAND. In edits, typing, deleting and EM_REPLACESEL
// all end in ReplaceRange, which keeps text, selection and notices in step; BackendEditChanged is
// the opposite path, for text the backend has already changed. Mouse and keyboard clicks on
// buttons meet in ClickButton, which updates the check state before the parent hears of the click.
// Selection positions are UTF-8 byte offsets, while the text limit counts characters.
static_assert(sizeof(LPARAM) == 8, "EM_SETSEL packs two 32-bit positions into lParam");

// Without a backend, or with one that lacks the callback, the change simply stays in the record.
static void Notify(HWND hwnd, unsigned what)
{
    if (Backend && Backend->Changed)
        Backend->Changed(hwnd, what);
}

// The id is cut to 16 bits before widening, so an id of -1 arrives as 0xFFFF. The handler may do
// anything, including destroying the control, so w should not be used after this returns.
static void NotifyParent(const WindowRecord *w, UINT code)
{
    if (w->parent)
        SendMessage(w->parent, WM_COMMAND, static_cast<WPARAM>(static_cast<uint16_t>(w->id)),
                    MAKELPARAM(w->self, code));
}

// ---------------------------------------------------------------------------
// Edit
// ---------------------------------------------------------------------------

static bool IsContinuation(char c)
{
    // UTF-8 continuation bytes have the form 10xxxxxx; any other byte starts a character.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Positions are byte offsets that never split a UTF-8 character.
static int32_t Snap(const std::string &t, int32_t pos)
{
    // Negative or too large positions become the end. Otherwise it steps back to the start of the
    // character: in a text holding only the bytes C3 A9, position 1 becomes 0.
    int32_t len = static_cast<int32_t>(t.size());
    if (pos < 0 || pos > len)
        pos = len;
    while (pos > 0 && pos < len && IsContinuation(t[static_cast<size_t>(pos)]))
        --pos;
    return pos;
}

static int32_t CharCount(const std::string &t)
{
    int32_t n = 0;
    for (char c : t)
        n += !IsContinuation(c);
    return n;
}

// Needs a valid edit and an ordered range inside the text, on character boundaries, since nothing
// is checked here. The backend is given the old range with the new text, because the record has
// already changed when it is called.
static void ReplaceRange(HWND hwnd, int32_t start, int32_t end, const char *text, size_t len,
                         bool notifyParent)
{
    WindowRecord *w = FindWindowRecord(hwnd);
    w->text.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), text, len);
    // The selection collapses behind the new text: replacing 2 to 5 with four bytes puts the caret
    // at 6.
    w->selStart = w->selEnd = start + static_cast<int32_t>(len);
    if (Backend && Backend->EditReplaced)
        Backend->EditReplaced(hwnd, start, end, text, len);
    Notify(hwnd, ChangedSelection);
    if (notifyParent)
        NotifyParent(w, EN_CHANGE);
}

// Writes one to four bytes without a NUL and returns the count, so out needs room for four. For
// example 0xE9 becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
static size_t EncodeUtf8(uint32_t cp, char *out)
{
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | cp >> 6);
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | cp >> 12);
        out[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18 & 0x07));
    out[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

static void DeleteBack(HWND hwnd, bool forward)
{
    WindowRecord *w = FindWindowRecord(hwnd);
    int32_t s = w->selStart, e = w->selEnd;
    int32_t len = static_cast<int32_t>(w->text.size());
    // A selection is removed as it stands. A bare caret first grows the range by one whole
    // character; at the end of the text it returns early, so no change is announced.
    if (s == e) {
        if (forward) {
            if (e >= len)
                return;
            ++e;
            while (e < len && IsContinuation(w->text[static_cast<size_t>(e)]))
                ++e;
        } else {
            if (s == 0)
                return;
            --s;
            while (s > 0 && IsContinuation(w->text[static_cast<size_t>(s)]))
                --s;
        }
    }
    ReplaceRange(hwnd, s, e, "", 0, true);
}

static void TypeChar(HWND hwnd, uint32_t cp)
{
    WindowRecord *w = FindWindowRecord(hwnd);
    if (w->style & ES_READONLY)
        return;
    if (cp == '\b') {
        DeleteBack(hwnd, false);
        return;
    }
    // Control characters, tab and carriage return among them, never enter the text by typing.
    if (cp < 0x20 || cp == 0x7F)
        return;
    if ((w->style & ES_LOWERCASE) && cp >= 'A' && cp <= 'Z')
        cp += 'a' - 'A';
    std::string selected = w->text.substr(static_cast<size_t>(w->selStart),
                                          static_cast<size_t>(w->selEnd - w->selStart));
    // Counts characters after the replacement. With a limit of 8 and 8 characters present, typing
    // over 2 selected ones gives 8 - 2 + 1 = 7 and passes; with nothing selected it gives 9 and is
    // refused.
    if (CharCount(w->text) - CharCount(selected) + 1 > w->limit)
        return; // the limit refuses what typing would add
    char buf[4];
    size_t n = EncodeUtf8(cp, buf);
    ReplaceRange(hwnd, w->selStart, w->selEnd, buf, n, true);
}

static void MoveCaret(HWND hwnd, int dir)
{
    WindowRecord *w = FindWindowRecord(hwnd);
    int32_t len = static_cast<int32_t>(w->text.size());
    // A selection only collapses to its end in the direction of travel; the caret steps over a
    // character just when nothing was selected.
    int32_t p = dir < 0 ? w->selStart : w->selEnd;
    if (w->selStart == w->selEnd) {
        if (dir < 0 && p > 0) {
            --p;
            while (p > 0 && IsContinuation(w->text[static_cast<size_t>(p)]))
                --p;
        } else if (dir > 0 && p < len) {
            ++p;
            while (p < len && IsContinuation(w->text[static_cast<size_t>(p)]))
                ++p;
        }
    }
    w->selStart = w->selEnd = p;
    w->scrolledTo = p;
    Notify(hwnd, ChangedSelection);
}

LRESULT EditWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    WindowRecord *w = FindWindowRecord(hwnd);
    if (!w)
        return 0;
    switch (msg) {
    case WM_SETTEXT:
        DefWindowProc(hwnd, msg, wParam, lParam);
        // The old offsets may lie beyond the new text, so the selection returns to the start.
        w->selStart = w->selEnd = 0;
        Notify(hwnd, ChangedSelection);
        NotifyParent(w, EN_CHANGE);
        return TRUE;
    case EM_SETSEL: {
        // The low half is the start and the high half the end. MAKESEL(0, -1) unpacks to 0 and -1,
        // and Snap turns the -1 into the end, which selects everything.
        int32_t s = static_cast<int32_t>(static_cast<uint64_t>(lParam) & 0xFFFFFFFFu);
        int32_t e = static_cast<int32_t>(static_cast<uint64_t>(lParam) >> 32);
        s = Snap(w->text, s); // -1 and anything past the end is the end
        e = Snap(w->text, e);
        if (s > e)
            std::swap(s, e);
        w->selStart = s;
        w->selEnd = e;
        // A nonzero wParam changes the selection without moving the view.
        if (wParam == 0)
            w->scrolledTo = e;
        Notify(hwnd, ChangedSelection);
        return TRUE;
    }
    case EM_GETSEL:
        return MAKESEL(w->selStart, w->selEnd);
    case EM_REPLACESEL: {
        // A null text counts as empty and so deletes the selection. Neither ES_READONLY nor the
        // limit is consulted here; both apply to typed input.
        const char *t = reinterpret_cast<const char *>(lParam);
        if (!t)
            t = "";
        ReplaceRange(hwnd, w->selStart, w->selEnd, t, std::strlen(t), true);
        return 0;
    }
    case EM_LIMITTEXT:
        // Zero asks for the largest limit. The clamp comes before the cast so that a huge wParam
        // cannot turn into a negative limit.
        w->limit = wParam ? static_cast<int32_t>(std::min<WPARAM>(wParam, 0x7FFFFFFE)) : 0x7FFFFFFE;
        Notify(hwnd, ChangedStyle); // a backend that edits natively enforces it too
        return 0;
    case EM_GETLINECOUNT: {
        // Counts line feeds plus one, so an empty text still has one line.
        LRESULT lines = 1;
        for (char c : w->text)
            lines += c == '\n';
        return lines;
    }
    case EM_GETFIRSTVISIBLELINE: {
        LRESULT line = 0;
        // The answer is the zero-based line holding the last position scrolled to. That position
        // may outlive the text it was set for, hence the bound on the text's size.
        int32_t upto = w->scrolledTo < 0 ? 0 : w->scrolledTo;
        for (int32_t i = 0; i < upto && i < static_cast<int32_t>(w->text.size()); ++i)
            line += w->text[static_cast<size_t>(i)] == '\n';
        return line;
    }
    case WM_CHAR:
        TypeChar(hwnd, static_cast<uint32_t>(wParam));
        return 0;
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_BACK:
            if (!(w->style & ES_READONLY))
                DeleteBack(hwnd, false);
            break;
        case VK_DELETE:
            if (!(w->style & ES_READONLY))
                DeleteBack(hwnd, true);
            break;
        case VK_LEFT:
            MoveCaret(hwnd, -1);
            break;
        case VK_RIGHT:
            MoveCaret(hwnd, 1);
            break;
        default:
            break;
        }
        return 0;
    case WM_SETFOCUS:
        NotifyParent(w, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        NotifyParent(w, EN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN:
        SetFocus(hwnd);
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

// Takes over an edit the backend made by itself, so it tells only the parent and does not call the
// backend back. The selection ends may come in either order.
void BackendEditChanged(HWND edit, const std::string &text, int32_t selStart, int32_t selEnd)
{
    WindowRecord *w = FindWindowRecord(edit);
    if (!w || w->kind != KindEdit)
        return;
    w->text = text;
    w->selStart = Snap(w->text, std::min(selStart, selEnd));
    w->selEnd = Snap(w->text, std::max(selStart, selEnd));
    NotifyParent(w, EN_CHANGE);
}

int32_t EditScrolledTo(HWND edit)
{
    WindowRecord *w = FindWindowRecord(edit);
    return w && w->kind == KindEdit ? w->scrolledTo : -1;
}

// ---------------------------------------------------------------------------
// Buttons
// ---------------------------------------------------------------------------

static unsigned ButtonKind(const WindowRecord *w)
{
    // The low four bits hold the button's kind as a number, so they are compared as a whole and
    // not tested as flags.
    return w->style & 0xF;
}

static bool IsPush(const WindowRecord *w)
{
    // The two push button kinds are the lowest values. A null record is accepted, so a lookup can
    // be passed straight in.
    return w && w->kind == KindButton && ButtonKind(w) <= BS_DEFPUSHBUTTON;
}

// Gives a half-open range. With WS_GROUP on children 0 and 3 of five, index 1 gives 0 to 3 and
// index 4 gives 3 to 5. Without any mark the group is the whole list.
void GroupAround(const std::vector<HWND> &kids, size_t at, size_t *first, size_t *last)
{
    size_t f = at;
    while (f > 0 && !(FindWindowRecord(kids[f])->style & WS_GROUP))
        --f;
    size_t l = at + 1;
    while (l < kids.size() && !(FindWindowRecord(kids[l])->style & WS_GROUP))
        ++l;
    *first = f;
    *last = l;
}

// Clears the other automatic radio buttons of the group: the run of
// siblings from the last group start at or before the button to the next.
static void CheckInGroup(HWND button)
{
    WindowRecord *b = FindWindowRecord(button);
    WindowRecord *p = FindWindowRecord(b->parent);
    if (!p) {
        SendMessage(button, BM_SETCHECK, 1, 0);
        return;
    }
    const std::vector<HWND> &kids = p->children;
    size_t at = 0;
    while (at < kids.size() && kids[at] != button)
        ++at;
    size_t first, last;
    GroupAround(kids, at, &first, &last);
    for (size_t i = first; i < last; ++i) {
        WindowRecord *k = FindWindowRecord(kids[i]);
        // Other controls in the group are left alone, and BM_SETCHECK announces only buttons whose
        // state really changes.
        if (k->kind == KindButton && ButtonKind(k) == BS_AUTORADIOBUTTON)
            SendMessage(kids[i], BM_SETCHECK, kids[i] == button ? 1 : 0, 0);
    }
}

// A click on a button as the user makes it. Returns FALSE for a group box
// or a button that cannot take it.
BOOL ClickButton(HWND button)
{
    WindowRecord *w = FindWindowRecord(button);
    if (!w || w->kind != KindButton || !w->enabled || !w->visible || ButtonKind(w) == BS_GROUPBOX)
        return FALSE;
    SetFocus(button);
    // Moving the focus runs other windows' procedures, which may destroy the button, so the record
    // is looked up afresh; the same holds after the check messages below.
    w = FindWindowRecord(button);
    if (!w)
        return FALSE;
    if (ButtonKind(w) == BS_AUTOCHECKBOX)
        SendMessage(button, BM_SETCHECK, w->check ? 0 : 1, 0);
    else if (ButtonKind(w) == BS_AUTORADIOBUTTON)
        CheckInGroup(button);
    w = FindWindowRecord(button);
    if (w)
        NotifyParent(w, BN_CLICKED);
    return TRUE;
}

// Gives a push button the default or plain style. A dialog has one default
// push button: the one made default takes the style from the one before.
static void SetButtonStyle(WindowRecord *w, unsigned kind)
{
    w->style = (w->style & ~0xFu) | kind;
    Notify(w->self, ChangedStyle);
    WindowRecord *p = FindWindowRecord(w->parent);
    if (!p || p->kind != KindDialog)
        return;
    if (kind == BS_DEFPUSHBUTTON) {
        if (p->defId != w->id) {
            HWND before = GetDlgItem(p->self, p->defId);
            WindowRecord *b = FindWindowRecord(before);
            // The new default is recorded before the old button is restyled. The old one is
            // changed directly and not by BM_SETSTYLE, which would come back into this function.
            p->defId = w->id;
            if (b && b != w && IsPush(b) && ButtonKind(b) == BS_DEFPUSHBUTTON) {
                b->style = (b->style & ~0xFu) | BS_PUSHBUTTON;
                Notify(before, ChangedStyle);
            }
        }
    } else if (p->defId == w->id) {
        p->defId = 0;
    }
}

LRESULT ButtonWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    WindowRecord *w = FindWindowRecord(hwnd);
    if (!w)
        return 0;
    switch (msg) {
    case BM_GETCHECK:
        return w->check;
    case BM_SETCHECK:
        // Any nonzero wParam counts as checked, and setting the present state again causes no
        // notice.
        if (w->check != (wParam ? 1u : 0u)) {
            w->check = wParam ? 1 : 0;
            Notify(hwnd, ChangedCheck);
        }
        return 0;
    case BM_GETSTATE:
        // Bit 8 reports the focus; the bits below it hold the check state.
        return w->check | (GetFocus() == hwnd ? 8 : 0);
    case BM_SETSTYLE:
        // Both the present and the wanted kind must be push buttons, so a check box cannot be
        // restyled into one.
        if (IsPush(w) && (wParam & 0xF) <= BS_DEFPUSHBUTTON)
            SetButtonStyle(w, static_cast<unsigned>(wParam & 0xF));
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_SPACE)
            ClickButton(hwnd);
        return 0;
    case WM_CHAR:
        return 0;
    case WM_LBUTTONDOWN:
        ClickButton(hwnd);
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

BOOL ButtonLooksDefault(HWND button)
{
    WindowRecord *w = FindWindowRecord(button);
    if (!IsPush(w))
        return FALSE;
    // A focused push button takes the default look from its siblings: with the focus on Cancel, an
    // OK button with the default style answers FALSE. When the focus is elsewhere, the style
    // decides.
    WindowRecord *f = FindWindowRecord(GetFocus());
    if (IsPush(f) && f->parent == w->parent)
        return f == w;
    return ButtonKind(w) == BS_DEFPUSHBUTTON;
}

// ---------------------------------------------------------------------------
// Static texts and icons
// ---------------------------------------------------------------------------

LRESULT StaticWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProc(hwnd, msg, wParam, lParam);
}
