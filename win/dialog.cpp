// Dialogs: built from templates in dialog units, modeless or modal, with the
// dialog keyboard (tab stops, default button, Escape, mnemonics) and the
// item calls.
#include "win/layer.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Builds dialogs by creating a window and its controls from a template, then runs them on a mix of
// the caller's dialog procedure and built-in handling. Modeless and modal dialogs both come from
// MakeDialog; a modal one adds a disabled owner and a nested message loop that runs until
// EndDialog marks the record. Messages pass through IsDialogMessage before normal dispatch, which
// turns keys into focus moves, clicks and WM_COMMAND. The default button id, the last focus and
// the result live in the dialog's window record, which is often looked up again because a
// procedure may destroy the window.
static const uint16_t HasDefId = 0x534B; // DM_GETDEFID's high word when there is one

int DialogUnitsToPixelsX(int du)
{
    // Multiplies before dividing to keep the fraction: with a base of 8, 3 units give 24 / 4 = 6,
    // where 3 / 4 first would give 0. The default base is used here, not that of any dialog's
    // font.
    return du * DefaultBaseUnitX / 4;
}

int DialogUnitsToPixelsY(int du)
{
    return du * DefaultBaseUnitY / 8;
}

// A dialog's own base units come from the font its template got.
BOOL MapDialogRect(HWND hDlg, RECT *rect)
{
    if (!rect)
        return FALSE;
    WindowRecord *d = FindWindowRecord(hDlg);
    // An unknown window, or one with no base units recorded, is measured with the defaults.
    int bx = d && d->baseX ? d->baseX : static_cast<int>(DefaultBaseUnitX);
    int by = d && d->baseY ? d->baseY : static_cast<int>(DefaultBaseUnitY);
    rect->left = rect->left * bx / 4;
    rect->right = rect->right * bx / 4;
    rect->top = rect->top * by / 8;
    rect->bottom = rect->bottom * by / 8;
    return TRUE;
}

static bool IsPushButton(const WindowRecord *w)
{
    return w && w->kind == KindButton && (w->style & 0xF) <= BS_DEFPUSHBUTTON;
}

static bool IsTabStop(const WindowRecord *w)
{
    // A hidden or disabled control is passed over even when it has the style. Null is accepted, so
    // lookups can be passed straight in.
    return w && (w->style & WS_TABSTOP) && w->visible && w->enabled;
}

static HWND FirstTabStop(const WindowRecord *dlg)
{
    // The order of the children is the tab order.
    for (HWND k : dlg->children)
        if (IsTabStop(FindWindowRecord(k)))
            return k;
    return 0;
}

// The dialog's procedure runs first; what it leaves is the dialog manager's.
LRESULT DialogWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    WindowRecord *w = FindWindowRecord(hwnd);
    if (!w)
        return 0;
    DLGPROC proc = w->dlgProc;
    BOOL handled = proc ? proc(hwnd, msg, wParam, lParam) : FALSE;
    // The answer to WM_INITDIALOG goes back even when it is FALSE, because MakeDialog reads it as
    // the choice whether to set the focus. For other messages FALSE means the handling below takes
    // over.
    if (msg == WM_INITDIALOG || handled)
        return handled;
    // The procedure may have destroyed its own dialog.
    w = FindWindowRecord(hwnd);
    if (!w)
        return 0;
    switch (msg) {
    case WM_SETFOCUS: {
        // Focus given to the dialog is passed on to the control that had it last. If that one is
        // gone, disabled or no longer a child, the first tab stop gets it; without one, the focus
        // stays on the dialog.
        HWND to = w->lastFocus;
        WindowRecord *t = FindWindowRecord(to);
        if (!t || t->parent != hwnd || !t->enabled)
            to = FirstTabStop(w);
        if (to)
            SetFocus(to);
        return 0;
    }
    case DM_GETDEFID:
        return w->defId ? MAKELPARAM(static_cast<uint16_t>(w->defId), HasDefId) : 0;
    case DM_SETDEFID: {
        HWND now = GetDlgItem(hwnd, static_cast<int>(wParam));
        // Going through the button's own message lets it record the new default id and strip the
        // style from the old default button.
        if (now)
            SendMessage(now, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        else
            w->defId = 0;
        return TRUE;
    }
    case WM_CLOSE:
        // Closing is only a request to cancel; the dialog stays until its procedure acts on the
        // command.
        SendMessage(hwnd, WM_COMMAND, IDCANCEL, 0);
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

// Returns 0 for an unknown template, a child dialog without a valid parent, a control that cannot
// be created, or a dialog that destroyed itself during WM_INITDIALOG.
static HWND MakeDialog(const char *templateName, HWND parent, DLGPROC proc, LPARAM param,
                       bool hiddenUntilInit)
{
    const DialogTemplate *tpl = FindDialogTemplate(templateName);
    if (!tpl)
        return 0;
    bool child = (tpl->style & WS_CHILD) != 0;
    if (child && !IsWindow(parent))
        return 0;
    int bx = DefaultBaseUnitX, by = DefaultBaseUnitY, fontSize = 0;
    // The backend may replace both base units with those of the template's font; without it the
    // defaults stay.
    if (Backend && Backend->DialogFont)
        fontSize = Backend->DialogFont(tpl, &bx, &by);
    auto px = [bx](int du) { return du * bx / 4; };
    auto py = [by](int du) { return du * by / 8; };
    int x = px(tpl->x), y = py(tpl->y);
    int cx = px(tpl->cx), cy = py(tpl->cy);
    // The window starts hidden so that its controls exist and WM_INITDIALOG has run before it
    // appears. The template's own flag is looked at again at the end.
    uint32_t style = tpl->style & ~static_cast<uint32_t>(WS_VISIBLE);
    if (!child) {
        // A popup's template position is relative to its owner's client area;
        // the outer rectangle takes the frame around the template's client.
        WindowRecord probe{};
        // The frame depends on the style and must be known before the window exists, so it is
        // measured on a temporary record.
        probe.style = style;
        FrameMetrics f = FrameOf(&probe);
        // With a border of 4 and a caption of 20, a client area of 200 by 100 needs an outer size
        // of 208 by 128.
        cx += 2 * f.border;
        cy += 2 * f.border + f.caption;
        if (WindowRecord *o = FindWindowRecord(TopLevelOf(parent))) {
            RECT c = ScreenClientRect(o);
            x += c.left;
            y += c.top;
        }
    }
    HWND dlg = CreateWindow("#32770", tpl->caption ? tpl->caption : "", style, x, y, cx, cy, parent,
                            0, 0, nullptr);
    if (!dlg)
        return 0;
    WindowRecord *d = FindWindowRecord(dlg);
    // Attached only after CreateWindow has returned, so the procedure sees none of the messages
    // sent during creation.
    d->dlgProc = proc;
    d->tpl = tpl;
    d->baseX = static_cast<int16_t>(bx);
    d->baseY = static_cast<int16_t>(by);
    d->fontSize = static_cast<int16_t>(fontSize);
    for (int i = 0; i < tpl->itemCount; ++i) {
        const DialogItem &it = tpl->items[i];
        const char *text = it.text;
        char iconName[8];
        // An icon item may carry a small number in place of a text pointer. Reading through it
        // would crash, so it is turned into decimal text first; "65535" and its NUL fit the eight
        // bytes.
        if ((it.style & 0xF) == SS_ICON && it.className && strcasecmp(it.className, "STATIC") == 0 &&
            reinterpret_cast<uintptr_t>(it.text) < 0x10000) {
            std::snprintf(iconName, sizeof iconName, "%u",
                          static_cast<unsigned>(reinterpret_cast<uintptr_t>(it.text)));
            text = iconName;
        }
        HWND c = CreateWindow(it.className, text ? text : "", it.style | WS_CHILD | WS_VISIBLE,
                              px(it.x), py(it.y), px(it.cx), py(it.cy), dlg,
                              static_cast<HMENU>(static_cast<uint16_t>(it.id)), 0, nullptr);
        if (!c) {
            DestroyWindow(dlg);
            return 0;
        }
        WindowRecord *cw = FindWindowRecord(c);
        // CreateWindow was given the id cut to 16 bits. Storing it whole lets GetDlgItem find a
        // negative id such as -1.
        cw->id = it.id;
        d = FindWindowRecord(dlg);
        // When several buttons have the default style, the first one supplies the dialog's default
        // id.
        if (cw->kind == KindButton && (cw->style & 0xF) == BS_DEFPUSHBUTTON && d->defId == 0)
            d->defId = it.id;
    }
    HWND first = FirstTabStop(FindWindowRecord(dlg));
    LRESULT setFocus = SendMessage(dlg, WM_INITDIALOG, first, param);
    if (!IsWindow(dlg))
        return 0;
    d = FindWindowRecord(dlg);
    // EndDialog may already have been called from WM_INITDIALOG, and then the dialog is neither
    // focused nor shown. The first tab stop is worked out again because the procedure may have
    // hidden or disabled controls.
    if (setFocus && !d->ended) {
        first = FirstTabStop(d);
        if (first)
            SetFocus(first);
    }
    if ((tpl->style & WS_VISIBLE) && !hiddenUntilInit && !d->ended)
        ShowWindow(dlg, SW_SHOW);
    return dlg;
}

HWND CreateDialogParam(HINSTANCE, const char *templateName, HWND parent, DLGPROC proc, LPARAM param)
{
    return MakeDialog(templateName, parent, proc, param, false);
}

HWND CreateDialog(HINSTANCE inst, const char *templateName, HWND parent, DLGPROC proc)
{
    return CreateDialogParam(inst, templateName, parent, proc, 0);
}

int DialogBoxParam(HINSTANCE, const char *templateName, HWND owner, DLGPROC proc, LPARAM param)
{
    // The whole top-level window is disabled, not just the control or child that was named as
    // owner.
    HWND top = TopLevelOf(owner);
    HWND before = GetFocus();
    HWND dlg = MakeDialog(templateName, top, proc, param, true);
    // A return of -1 means the box could not be made; it is also the result when the box is
    // destroyed under the loop or the program quits.
    if (!dlg)
        return -1;
    // The box stands where its template puts it, relative to the owner's
    // client area (MakeDialog placed it so).
    WindowRecord *d;
    // An owner that was already disabled, for instance by an outer box, is not enabled at the end.
    bool ownerWasEnabled = top && IsWindowEnabled(top);
    if (ownerWasEnabled)
        EnableWindow(top, FALSE);
    d = FindWindowRecord(dlg);
    if (d && !d->ended) {
        ShowWindow(dlg, SW_SHOW);
        // A focus that WM_INITDIALOG already placed inside the box is kept.
        if (!GetFocus() || TopLevelOf(GetFocus()) != dlg) {
            HWND first = FirstTabStop(FindWindowRecord(dlg));
            SetFocus(first ? first : dlg);
        }
    }
    int result = -1;
    for (;;) {
        // Checked before waiting for a message, so a box ended during WM_INITDIALOG leaves without
        // needing any input.
        d = FindWindowRecord(dlg);
        if (!d)
            break; // destroyed under the loop
        if (d->ended) {
            result = d->result;
            break;
        }
        MSG msg;
        if (!GetMessage(&msg, 0, 0, 0)) {
            // GetMessage has used up the quit message, so it is posted again; otherwise the outer
            // loop would keep running.
            PostQuitMessage(static_cast<int>(msg.wParam)); // for the loop outside
            break;
        }
        if (!IsDialogMessage(dlg, &msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    // The owner comes back before the box goes, so the focus has somewhere
    // to return to.
    if (ownerWasEnabled && IsWindow(top))
        EnableWindow(top, TRUE);
    DestroyWindow(dlg);
    // The focus returns to the exact window that had it, or to the owner when that window is gone
    // or disabled.
    if (before && IsWindow(before) && IsWindowEnabled(before))
        SetFocus(before);
    else if (top && IsWindow(top))
        SetFocus(top);
    return result;
}

int DialogBox(HINSTANCE inst, const char *templateName, HWND owner, DLGPROC proc)
{
    return DialogBoxParam(inst, templateName, owner, proc, 0);
}

BOOL EndDialog(HWND hDlg, int result)
{
    WindowRecord *d = FindWindowRecord(hDlg);
    if (!d || d->kind != KindDialog)
        return FALSE;
    // Only marks and hides the dialog. For a modal box the loop in DialogBoxParam destroys it; a
    // modeless one still has to be destroyed by its user.
    d->result = result;
    d->ended = true;
    ShowWindow(hDlg, SW_HIDE);
    PostMessage(hDlg, WM_NULL, 0, 0); // wakes a loop that waits for the user
    return TRUE;
}

HWND GetDlgItem(HWND hDlg, int id)
{
    WindowRecord *d = FindWindowRecord(hDlg);
    if (!d)
        return 0;
    // Searches direct children only, and the first one wins when ids repeat.
    for (HWND k : d->children)
        if (FindWindowRecord(k)->id == id)
            return k;
    return 0;
}

BOOL SetDlgItemText(HWND hDlg, int id, const char *text)
{
    HWND c = GetDlgItem(hDlg, id);
    return c ? SetWindowText(c, text) : FALSE;
}

int GetDlgItemText(HWND hDlg, int id, char *out, int outSize)
{
    HWND c = GetDlgItem(hDlg, id);
    if (!c) {
        // Clears the buffer so that the caller does not read old contents as the control's text.
        if (out && outSize > 0)
            out[0] = '\0';
        return 0;
    }
    return GetWindowText(c, out, outSize);
}

BOOL SetDlgItemInt(HWND hDlg, int id, UINT value, BOOL isSigned)
{
    char buf[16];
    // Only the low 16 bits count: 65535 is written as "-1" when signed and as "65535" when not,
    // and 70000 unsigned becomes "4464".
    if (isSigned)
        std::snprintf(buf, sizeof buf, "%d", static_cast<int>(static_cast<int16_t>(value)));
    else
        std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(static_cast<uint16_t>(value)));
    return SetDlgItemText(hDlg, id, buf);
}

// Failure returns 0, which is also a proper value, so only translated tells them apart. It is
// cleared first and set just before a successful return.
UINT GetDlgItemInt(HWND hDlg, int id, BOOL *translated, BOOL isSigned)
{
    if (translated)
        *translated = FALSE;
    HWND c = GetDlgItem(hDlg, id);
    if (!c)
        return 0;
    std::string text = FindWindowRecord(c)->text;
    size_t i = 0, n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    // In unsigned mode the sign is not consumed, so "-5" has no digits at its start and fails
    // below.
    if (isSigned && i < n && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    size_t digits = i;
    long long v = 0;
    // The bound stops v from overflowing on long input. "999999" is read whole and fails the range
    // check; a longer number leaves digits unread and fails the check for leftovers.
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i])) && v <= 100000)
        v = v * 10 + (text[i++] - '0');
    if (i == digits)
        return 0;
    while (i < n && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    // Only blanks may follow the digits, so "12x" is refused as a whole.
    if (i != n)
        return 0;
    if (negative)
        v = -v;
    if (isSigned ? (v < -32768 || v > 32767) : v > 65535)
        return 0;
    if (translated)
        *translated = TRUE;
    // A negative number comes back as its unsigned bit pattern; the caller casts it to int.
    return static_cast<UINT>(v);
}

BOOL CheckDlgButton(HWND hDlg, int id, UINT check)
{
    HWND c = GetDlgItem(hDlg, id);
    if (!c)
        return FALSE;
    SendMessage(c, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND hDlg, int id)
{
    HWND c = GetDlgItem(hDlg, id);
    return c ? static_cast<UINT>(SendMessage(c, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND hDlg, int first, int last, int check)
{
    WindowRecord *d = FindWindowRecord(hDlg);
    if (!d)
        return FALSE;
    for (HWND k : d->children) {
        int id = FindWindowRecord(k)->id;
        // Goes by the range of ids and takes no notice of WS_GROUP. A check id outside the range
        // leaves every button in it cleared.
        if (id >= first && id <= last)
            SendMessage(k, BM_SETCHECK, id == check ? 1 : 0, 0);
    }
    return TRUE;
}

LRESULT SendDlgItemMessage(HWND hDlg, int id, UINT msg, WPARAM wParam, LPARAM lParam)
{
    HWND c = GetDlgItem(hDlg, id);
    return c ? SendMessage(c, msg, wParam, lParam) : 0;
}

// ---------------------------------------------------------------------------
// The dialog keyboard
// ---------------------------------------------------------------------------

static void MoveTabFocus(WindowRecord *dlg, bool back)
{
    // Collected anew at each key press, so controls that were hidden or disabled in the meantime
    // drop out.
    std::vector<HWND> stops;
    for (HWND k : dlg->children)
        if (IsTabStop(FindWindowRecord(k)))
            stops.push_back(k);
    if (stops.empty())
        return;
    HWND focus = GetFocus();
    // The size of the list stands for a focus that is on no tab stop; Tab then starts at the first
    // and Shift+Tab at the last.
    size_t at = stops.size();
    for (size_t i = 0; i < stops.size(); ++i)
        if (stops[i] == focus)
            at = i;
    size_t next;
    if (at == stops.size())
        next = back ? stops.size() - 1 : 0;
    else
        next = back ? (at + stops.size() - 1) % stops.size() : (at + 1) % stops.size();
    HWND to = stops[next];
    SetFocus(to);
    WindowRecord *t = FindWindowRecord(to);
    if (t && t->kind == KindEdit && !(t->style & ES_MULTILINE))
        SendMessage(to, EM_SETSEL, 0, MAKESEL(0, -1)); // tabbing into a field selects its text
}

// The arrow keys move among the controls of the focused one's group (the
// run of siblings from a WS_GROUP control to the next), round at its ends;
// an automatic radio button moved to is checked, as a click would. Returns
// false when the focus is on no control of the dialog or on an edit.
static bool MoveInGroup(WindowRecord *dlg, bool back)
{
    WindowRecord *f = FindWindowRecord(GetFocus());
    // Edits are left out so that the arrow keys reach them and move the caret.
    if (!f || f->parent != dlg->self || f->kind == KindEdit)
        return false;
    const std::vector<HWND> &kids = dlg->children;
    size_t at = 0;
    while (at < kids.size() && kids[at] != f->self)
        ++at;
    size_t first, last;
    GroupAround(kids, at, &first, &last);
    size_t n = last - first;
    for (size_t step = 1; step < n; ++step) {
        // For a group at 2 to 5 with the focus on 4, one step forward gives 2 + (2 + 1) % 3 = 2
        // and one back gives 2 + (2 + 3 - 1) % 3 = 3. As step stays below n, the loop never
        // returns to the starting control.
        size_t i = first + (back ? (at - first + n - step) % n : (at - first + step) % n);
        WindowRecord *c = FindWindowRecord(kids[i]);
        if (!c || !c->visible || !c->enabled || c->kind == KindStatic ||
            (c->kind == KindButton && (c->style & 0xF) == BS_GROUPBOX))
            continue;
        if (c->kind == KindButton && (c->style & 0xF) == BS_AUTORADIOBUTTON)
            ClickButton(kids[i]);
        else
            SetFocus(kids[i]);
        return true;
    }
    // The key counts as used even when no other control in the group can take the focus.
    return true;
}

static void PressDefault(HWND hDlg)
{
    WindowRecord *f = FindWindowRecord(GetFocus());
    // A focused push button of this dialog is pressed in place of the default one.
    if (IsPushButton(f) && f->parent == hDlg) {
        ClickButton(f->self);
        return;
    }
    WindowRecord *d = FindWindowRecord(hDlg);
    LRESULT def = SendMessage(hDlg, DM_GETDEFID, 0, 0);
    // Without a default button, Enter still arrives as IDOK, with no control handle in lParam.
    if (HIWORD(static_cast<uintptr_t>(def)) != HasDefId) {
        SendMessage(hDlg, WM_COMMAND, IDOK, 0);
        return;
    }
    (void)d;
    HWND b = GetDlgItem(hDlg, LOWORD(static_cast<uintptr_t>(def)));
    WindowRecord *bw = FindWindowRecord(b);
    if (!bw) {
        SendMessage(hDlg, WM_COMMAND, LOWORD(static_cast<uintptr_t>(def)), 0);
        return;
    }
    // The command is sent without ClickButton, so the focus stays where the user was typing. A
    // hidden or disabled default button gets nothing.
    if (bw->enabled && bw->visible)
        SendMessage(hDlg, WM_COMMAND, static_cast<WPARAM>(bw->id), MAKELPARAM(b, BN_CLICKED));
}

// The letter after the first single '&' of text, upper-cased; 0 for none.
static int Mnemonic(const std::string &text)
{
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '&') {
            // A doubled '&' is a literal one, and both characters are skipped: "Save && E&xit"
            // gives 'X'. An '&' at the very end has no letter and is not looked at.
            if (text[i + 1] == '&') {
                ++i;
                continue;
            }
            return std::toupper(static_cast<unsigned char>(text[i + 1]));
        }
    return 0;
}

static bool ChooseMnemonic(WindowRecord *dlg, int letter)
{
    const std::vector<HWND> &kids = dlg->children;
    for (size_t i = 0; i < kids.size(); ++i) {
        WindowRecord *c = FindWindowRecord(kids[i]);
        // An edit's text is what the user typed, so an '&' in it marks nothing.
        if (!c || !c->visible || !c->enabled || c->kind == KindEdit)
            continue;
        if (Mnemonic(c->text) != letter)
            continue;
        bool label = c->kind == KindStatic || (c->kind == KindButton && (c->style & 0xF) == BS_GROUPBOX);
        if (!label) {
            ClickButton(kids[i]);
            return true;
        }
        // A label chooses the next control that can take the focus.
        for (size_t j = i + 1; j < kids.size(); ++j) {
            WindowRecord *n = FindWindowRecord(kids[j]);
            if (IsTabStop(n)) {
                if (n->kind == KindButton)
                    ClickButton(kids[j]);
                else {
                    SetFocus(kids[j]);
                    if (n->kind == KindEdit && !(n->style & ES_MULTILINE))
                        SendMessage(kids[j], EM_SETSEL, 0, MAKESEL(0, -1));
                }
                return true;
            }
        }
        // A matching label with nothing to focus after it still uses up the key.
        return true;
    }
    return false;
}

// TRUE means the message has been dealt with, dispatch included, so the caller must not dispatch
// it again. FALSE leaves it to the caller: it was for a window outside the dialog, or an Alt key
// that matched no mnemonic.
BOOL IsDialogMessage(HWND hDlg, MSG *msg)
{
    WindowRecord *dlg = FindWindowRecord(hDlg);
    if (!dlg || !msg || !IsWithin(msg->hwnd, hDlg))
        return FALSE;
    uint32_t mods = static_cast<uint32_t>(msg->lParam);
    if (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) {
        UINT vk = static_cast<UINT>(msg->wParam);
        if (msg->message == WM_SYSKEYDOWN) {
            int letter = std::toupper(static_cast<int>(vk));
            if (std::isalnum(letter) && ChooseMnemonic(dlg, letter))
                return TRUE;
            return FALSE; // the window's own (Alt+F4, the menu)
        }
        switch (vk) {
        case VK_TAB:
            // Ctrl+Tab is no dialog key here and goes on to the focused control.
            if (mods & KEY_CTRL)
                break;
            MoveTabFocus(dlg, (mods & KEY_SHIFT) != 0);
            return TRUE;
        case VK_RETURN:
            PressDefault(hDlg);
            return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
            if (MoveInGroup(dlg, vk == VK_LEFT || vk == VK_UP))
                return TRUE;
            break;
        case VK_ESCAPE: {
            // IDCANCEL is sent even when the dialog has no such button; the handle in lParam is
            // then 0.
            HWND cancel = GetDlgItem(hDlg, IDCANCEL);
            SendMessage(hDlg, WM_COMMAND, IDCANCEL, MAKELPARAM(cancel, BN_CLICKED));
            return TRUE;
        }
        default:
            break;
        }
    }
    // These characters belong to the Tab, Enter and Escape presses handled above, so they are
    // swallowed before a control can take them as input.
    if (msg->message == WM_CHAR && (msg->wParam == '\t' || msg->wParam == '\r' || msg->wParam == 27))
        return TRUE;
    DispatchMessage(msg);
    return TRUE;
}

// For loops that know no dialog of their own: a message for a window inside
// a dialog goes through the innermost dialog's keyboard.
BOOL OfferToDialogs(MSG *msg)
{
    // Starts at the message's own window and climbs the parents. Only the nearest dialog is asked;
    // if it declines, outer dialogs are not tried.
    for (WindowRecord *w = FindWindowRecord(msg->hwnd); w; w = FindWindowRecord(w->parent))
        if (w->kind == KindDialog)
            return IsDialogMessage(w->self, msg);
    return FALSE;
}
