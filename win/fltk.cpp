// The FLTK backend of the window layer: mirrors the model's windows in real
// FLTK widgets and turns what the user does into the layer's User* calls.
// The model stays authoritative; every widget is re-synced from its record.
#include "win/layer.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Browser.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Help_Dialog.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Shared_Image.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/filename.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <strings.h>
#include <thread>
#include <unistd.h>

static struct {
    int syncing;          // our own updates are under way: widgets do not report them
    HCURSOR cursor;       // what every shown window shows
    HWND xFocusWanted;    // top-level window to get the X keyboard focus once mapped
    HWND xFocused;        // the top-level window we last gave the X focus
    Fl_Help_Dialog *help; // the help viewer, made on first use
    std::vector<HWND> pendingPanes; // panes with appended text not yet in their buffer
    DisplayLostHook lostHook;       // the program's last step when the display goes
    std::map<HICON, std::vector<uchar>> iconPixels; // RGBA of each icon shown, kept for FLTK
    std::map<HICON, Fl_RGB_Image *> iconImages;
} Fltk;

// Brackets the backend's own changes to widgets, which may nest.
struct Syncing {
    Syncing() { ++Fltk.syncing; }
    ~Syncing() { --Fltk.syncing; }
};

static HWND HwndOf(const Fl_Widget *w)
{
    return w ? static_cast<HWND>(reinterpret_cast<uintptr_t>(w->user_data())) : 0;
}

static Fl_Widget *WidgetOf(HWND hwnd)
{
    WindowRecord *r = FindWindowRecord(hwnd);
    return r ? static_cast<Fl_Widget *>(r->widget) : nullptr;
}

// Input the user cannot give: the window is gone, or it or a window around
// it is disabled (the owner of a modal box).
static bool Blocked(HWND hwnd)
{
    WindowRecord *w = FindWindowRecord(hwnd);
    if (!w)
        return true;
    for (; w; w = FindWindowRecord(w->parent))
        if (!w->enabled)
            return true;
    return false;
}

static bool IsInputEvent(int e)
{
    switch (e) {
    case FL_PUSH:
    case FL_RELEASE:
    case FL_DRAG:
    case FL_KEYBOARD:
    case FL_KEYUP:
    case FL_SHORTCUT:
    case FL_MOUSEWHEEL:
    case FL_PASTE:
    case FL_DND_ENTER:
    case FL_DND_DRAG:
    case FL_DND_RELEASE:
        return true;
    default:
        return false;
    }
}

// The model keeps "\r\n" line ends; widgets show "\n".
static std::string WithoutReturns(const char *s, size_t len)
{
    std::string out;
    out.reserve(len);
    for (size_t i = 0; i < len; ++i)
        if (s[i] != '\r')
            out += s[i];
    return out;
}

static uint32_t Modifiers(void)
{
    int s = Fl::event_state();
    uint32_t mods = 0;
    if (s & FL_SHIFT)
        mods |= KEY_SHIFT;
    if (s & FL_CTRL)
        mods |= KEY_CTRL;
    if (s & FL_ALT)
        mods |= KEY_ALT;
    return mods;
}

// The keys of the model's dialog keyboard: Tab, Shift+Tab, Enter, Escape,
// Alt+letter or digit, Alt+F4. Returns false for every other key.
static bool DialogKey(UINT *vk)
{
    int k = Fl::event_key();
    int s = Fl::event_state();
    if (k == FL_Tab || k == 0xfe20) // ISO_Left_Tab is Shift+Tab
        *vk = VK_TAB;
    else if (k == FL_Enter || k == FL_KP_Enter)
        *vk = VK_RETURN;
    else if (k == FL_Escape)
        *vk = VK_ESCAPE;
    else if ((s & FL_ALT) && k == FL_F + 4)
        *vk = VK_F4;
    else if ((s & FL_ALT) && ((k >= 'a' && k <= 'z') || (k >= '0' && k <= '9')))
        *vk = static_cast<UINT>(k >= 'a' ? k - 'a' + 'A' : k);
    else
        return false;
    return true;
}

// Arrow keys the focused widget left alone; the model may move among
// buttons with them.
static bool ArrowKey(UINT *vk)
{
    switch (Fl::event_key()) {
    case FL_Left:
        *vk = VK_LEFT;
        return true;
    case FL_Right:
        *vk = VK_RIGHT;
        return true;
    case FL_Up:
        *vk = VK_UP;
        return true;
    case FL_Down:
        *vk = VK_DOWN;
        return true;
    default:
        return false;
    }
}

// What every control does before its FLTK class sees an event: dialog keys
// go up to the window, FLTK's own mnemonics and focus moves are off (the
// model does both), and input to a window the user cannot reach is eaten.
// Returns -1 to let the class handle the event.
static int ControlFilter(Fl_Widget *w, int e)
{
    UINT vk;
    switch (e) {
    case FL_KEYBOARD:
        if (DialogKey(&vk))
            return 0;
        break;
    case FL_SHORTCUT:
        return 0;
    case FL_FOCUS:
        // Only a click or the model itself moves the focus to a control:
        // FLTK's fix-ups on X focus changes would otherwise pick one.
        if (!Fltk.syncing && Fl::event() != FL_PUSH)
            return 0;
        break;
    default:
        break;
    }
    if (IsInputEvent(e) && Blocked(HwndOf(w)))
        return 1;
    return -1;
}

// ---------------------------------------------------------------------------
// Widgets
// ---------------------------------------------------------------------------

struct Geometry {
    int x, y, w, h;
};

static bool operator==(const Geometry &a, const Geometry &b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

static void MenuPicked(Fl_Widget *bar, void *id);
static Geometry WindowGeometry(const WindowRecord *r);

// A top-level window: the Fl_Window is the client area plus the menu bar.
struct TopWindow : Fl_Double_Window {
    Fl_Menu_Bar *bar = nullptr;
    int barHeight = 0;
    bool sizable = false;              // the user may resize it
    std::vector<Fl_Menu_Item> items;   // the menu bar's items
    std::deque<std::string> labels;    // their texts
    std::vector<Geometry> requested;   // our moves the X server has not echoed yet
    std::vector<Geometry> asked;       // every geometry the program asked for, the creation's first

    TopWindow(const Geometry &g) : Fl_Double_Window(g.x, g.y, g.w, g.h)
    {
        asked.push_back(g);
        box(FL_UP_BOX); // a visible edge where no window manager draws a frame
        end();
        resizable(nullptr); // children keep the places the model gives them
    }

    void BuildMenu(const MenuTemplate *m, HWND hwnd)
    {
        for (int i = 0; i < m->entryCount; ++i) {
            const MenuEntry &e = m->entries[i];
            Fl_Menu_Item it;
            std::memset(&it, 0, sizeof it);
            if (e.kind == MENU_END) {
                items.push_back(it);
                continue;
            }
            std::string text = e.text ? e.text : "";
            text = text.substr(0, text.find('\t')); // no accelerator column here
            if (e.kind == MENU_ITEM && text.empty()) {
                if (!items.empty())
                    items.back().flags |= FL_MENU_DIVIDER;
                continue;
            }
            labels.push_back(text);
            it.text = labels.back().c_str();
            if (e.kind == MENU_POPUP) {
                it.flags = FL_SUBMENU;
            } else {
                it.callback_ = MenuPicked;
                it.user_data_ = reinterpret_cast<void *>(static_cast<uintptr_t>(e.id));
            }
            items.push_back(it);
        }
        Fl_Menu_Item end;
        std::memset(&end, 0, sizeof end);
        items.push_back(end);
        items.push_back(end);
        Fl_Group::current(nullptr);
        bar = new Fl_Menu_Bar(0, 0, w(), barHeight);
        bar->user_data(reinterpret_cast<void *>(static_cast<uintptr_t>(hwnd)));
        bar->menu(items.data());
        add(bar);
    }

    // Whether a title on the menu bar has this underlined letter.
    bool MenuHasMnemonic(int key) const
    {
        if (!bar)
            return false;
        for (const Fl_Menu_Item *m = bar->menu(); m && m->text; m = m->next()) {
            const char *p = std::strchr(m->text, '&');
            while (p && p[1] == '&')
                p = std::strchr(p + 2, '&');
            if (p && p[1] && (p[1] | 0x20) == (key | 0x20))
                return true;
        }
        return false;
    }

    // The command of a title on the menu bar itself (not a popup) with this
    // underlined letter. Returns false when there is none.
    bool MenuBarCommand(int key, UINT *id) const
    {
        if (!bar)
            return false;
        for (const Fl_Menu_Item *m = bar->menu(); m && m->text; m = m->next()) {
            if (m->submenu())
                continue;
            const char *p = std::strchr(m->text, '&');
            while (p && p[1] == '&')
                p = std::strchr(p + 2, '&');
            if (p && p[1] && (p[1] | 0x20) == (key | 0x20)) {
                *id = static_cast<UINT>(reinterpret_cast<uintptr_t>(m->user_data()));
                return true;
            }
        }
        return false;
    }

    // Moves and sizes the window for the model.
    void Place(const Geometry &g)
    {
        Geometry now{x(), y(), w(), h()};
        if (g == now)
            return;
        Syncing s;
        if (requested.size() >= 8)
            requested.erase(requested.begin());
        requested.push_back(g);
        if (asked.size() >= 8)
            asked.erase(asked.begin());
        asked.push_back(g);
        resize(g.x, g.y, g.w, g.h);
    }

    // Whether a size the X server reports is one the program asked for
    // before it asked for another: a window manager may hand the window's
    // creation size back after start-up.
    bool StaleSize(int W, int H, const Geometry &now) const
    {
        if (W == now.w && H == now.h)
            return false;
        for (const Geometry &g : asked)
            if (g.w == W && g.h == H)
                return true;
        return false;
    }

    void resize(int X, int Y, int W, int H) override
    {
        Fl_Double_Window::resize(X, Y, W, H);
        if (bar)
            bar->resize(0, 0, W, barHeight);
        if (sizable)
            size_range(40, barHeight + 10);
        if (Fltk.syncing)
            return;
        // From the X server: an echo of one of our moves, or the user's.
        for (size_t i = 0; i < requested.size(); ++i)
            if (requested[i] == Geometry{X, Y, W, H}) {
                requested.erase(requested.begin(), requested.begin() + static_cast<long>(i) + 1);
                return;
            }
        HWND hwnd = HwndOf(this);
        WindowRecord *r = FindWindowRecord(hwnd);
        if (!r)
            return;
        Geometry model = WindowGeometry(r);
        if (StaleSize(W, H, model)) {
            // Not the user's: the window goes back to the model's size, and
            // the program hears nothing of it.
            Geometry back{X, Y, model.w, model.h};
            Syncing s;
            requested.push_back(back);
            Fl_Double_Window::resize(back.x, back.y, back.w, back.h);
            if (bar)
                bar->resize(0, 0, back.w, barHeight);
            return;
        }
        if (W != model.w || H != model.h)
            asked.clear(); // the user's size: what came before is history
        RECT c = ScreenClientRect(r);
        RECT o = r->rect;
        RECT outer{X - (c.left - o.left), Y + barHeight - (c.top - o.top),
                   X + W + (o.right - c.right), Y + H + (o.bottom - c.bottom)};
        if (outer.left != o.left || outer.top != o.top || outer.right != o.right ||
            outer.bottom != o.bottom)
            BackendMoved(hwnd, outer);
    }

    int handle(int e) override
    {
        HWND hwnd = HwndOf(this);
        if (e == FL_KEYBOARD || e == FL_SHORTCUT) {
            UINT vk;
            if (DialogKey(&vk)) {
                // A title of the menu bar goes before the dialog's mnemonics.
                if ((Fl::event_state() & FL_ALT) && MenuHasMnemonic(Fl::event_key()) && !Blocked(hwnd)) {
                    // A command on the bar itself is chosen at once; the
                    // menu bar only opens popups.
                    UINT id;
                    if (MenuBarCommand(Fl::event_key(), &id)) {
                        UserMenuCommand(hwnd, id);
                        return 1;
                    }
                    return e == FL_SHORTCUT ? Fl_Double_Window::handle(e) : 0;
                }
                // Even from a disabled window: the key goes to the model's
                // focus, which may sit in the modal box X has not focused.
                UserKey(vk, Modifiers());
                return 1;
            }
            if (e == FL_KEYBOARD && ArrowKey(&vk)) {
                UserKey(vk, Modifiers());
                return 1;
            }
            if (e == FL_KEYBOARD)
                return 0; // no focus moves of FLTK's own
        }
        if (IsInputEvent(e) && Blocked(hwnd))
            return 1;
        return Fl_Double_Window::handle(e);
    }
};

// A child dialog or window: a plain group, placed by the model.
struct ChildGroup : Fl_Group {
    ChildGroup() : Fl_Group(0, 0, 0, 0)
    {
        end();
        resizable(nullptr);
        box(FL_FLAT_BOX);
    }

    int handle(int e) override
    {
        if (e == FL_KEYBOARD)
            return 0; // up to the window, no focus moves of FLTK's own
        if (IsInputEvent(e) && Blocked(HwndOf(this)))
            return 1;
        return Fl_Group::handle(e);
    }
};

static void EditLineChanged(Fl_Widget *w, void *);

// A single-line edit field. Centred fields draw and hit-test their text in
// a strip as wide as the text.
struct EditLine : Fl_Input {
    bool centred = false;

    EditLine() : Fl_Input(0, 0, 0, 0)
    {
        when(FL_WHEN_CHANGED);
        callback(EditLineChanged);
    }

    void TextArea(int *X, int *Y, int *W, int *H)
    {
        Fl_Boxtype b = box();
        *X = x() + Fl::box_dx(b);
        *Y = y() + Fl::box_dy(b);
        *W = w() - Fl::box_dw(b);
        *H = h() - Fl::box_dh(b);
        if (!centred)
            return;
        fl_font(textfont(), textsize());
        int tw = static_cast<int>(fl_width(value(), size())) + 4; // room for the caret
        if (tw < *W) {
            *X += (*W - tw) / 2;
            *W = tw;
        }
    }

    void draw() override
    {
        if (!centred) {
            Fl_Input::draw();
            return;
        }
        int X, Y, W, H;
        TextArea(&X, &Y, &W, &H);
        draw_box(box(), color());
        drawtext(X, Y, W, H);
    }

    int handle(int e) override
    {
        int f = ControlFilter(this, e);
        if (f >= 0)
            return f;
        int r;
        if (centred && (e == FL_PUSH || e == FL_DRAG || e == FL_RELEASE)) {
            if (e == FL_PUSH && Fl::focus() != this) {
                Fl::focus(this);
                handle(FL_FOCUS);
            }
            int X, Y, W, H;
            TextArea(&X, &Y, &W, &H);
            r = handletext(e, X, Y, W, H);
        } else {
            r = Fl_Input::handle(e);
        }
        if (centred)
            redraw(); // the strip moves with the text
        if (e == FL_FOCUS && !Fltk.syncing)
            UserFocus(HwndOf(this)); // a click into the field
        return r;
    }
};

struct PaneBuffer {
    Fl_Text_Buffer store; // outlives the display that shows it
};

// A multi-line edit pane. The buffer holds the model's text without its
// '\r's; `dropped` lists where they stood, so positions map both ways
// without copying the text. Text appended at the end waits in `pending`
// until the event loop runs: FLTK's wrapping counts the lines of the whole
// buffer on every insert, so a run that appends line by line would take
// the square of its length.
struct EditPane : PaneBuffer, Fl_Text_Display {
    std::vector<int32_t> dropped; // model positions of the '\r's left out, ascending
    std::string pending;          // shown text appended after the buffer's end
    int32_t pendingScroll = -1;   // model position to scroll to once pending is in

    EditPane() : Fl_Text_Display(0, 0, 0, 0)
    {
        buffer(&store);
        textfont(FL_HELVETICA);
        textsize(FL_NORMAL_SIZE);
    }

    // Valid while nothing is pending.
    int ToBuffer(int32_t pos) const
    {
        auto n = std::lower_bound(dropped.begin(), dropped.end(), pos) - dropped.begin();
        return static_cast<int>(pos - n);
    }

    void ScrollTo(int32_t pos)
    {
        insert_position(ToBuffer(pos));
        show_insert_position();
    }

    void Load(const std::string &text)
    {
        pending.clear();
        pendingScroll = -1;
        dropped.clear();
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\r')
                dropped.push_back(static_cast<int32_t>(i));
        store.text(WithoutReturns(text.data(), text.size()).c_str());
    }

    bool Consistent(size_t modelLength) const
    {
        return static_cast<size_t>(store.length()) + pending.size() + dropped.size() == modelLength;
    }

    // Appends len bytes of the model's text that now end at modelLength.
    void Append(const char *text, size_t len, size_t modelLength)
    {
        int32_t start = static_cast<int32_t>(modelLength - len);
        for (size_t i = 0; i < len; ++i)
            if (text[i] == '\r')
                dropped.push_back(start + static_cast<int32_t>(i));
            else
                pending += text[i];
    }

    void Flush(void)
    {
        if (!pending.empty()) {
            store.append(pending.c_str());
            pending.clear();
        }
        if (pendingScroll >= 0) {
            ScrollTo(pendingScroll);
            pendingScroll = -1;
        }
    }

    // Replaces model positions start..end by len bytes of text.
    void Replace(int32_t start, int32_t end, const char *text, size_t len)
    {
        Flush();
        int bstart = ToBuffer(start);
        int bend = ToBuffer(end);
        auto first = std::lower_bound(dropped.begin(), dropped.end(), start);
        auto last = std::lower_bound(first, dropped.end(), end);
        int32_t delta = static_cast<int32_t>(len) - (end - start);
        for (auto i = last; i != dropped.end(); ++i)
            *i += delta;
        std::vector<int32_t> added;
        for (size_t i = 0; i < len; ++i)
            if (text[i] == '\r')
                added.push_back(start + static_cast<int32_t>(i));
        first = dropped.erase(first, last);
        dropped.insert(first, added.begin(), added.end());
        store.replace(bstart, bend, WithoutReturns(text, len).c_str());
    }

    int handle(int e) override
    {
        int f = ControlFilter(this, e);
        if (f >= 0)
            return f;
        int r = Fl_Text_Display::handle(e);
        if (e == FL_FOCUS && !Fltk.syncing)
            UserFocus(HwndOf(this));
        return r;
    }
};

// A multi-line edit with ES_CENTER: every line, wrapped at words to the
// width unless the edit scrolls sideways, is centred. It shows the text
// from the top and takes no typing (every centred edit of the programs is
// read-only).
struct CentredPane : Fl_Widget {
    std::string text; // the model's text without its '\r's
    bool wrap = true;

    CentredPane() : Fl_Widget(0, 0, 0, 0) {}

    // The lines as drawn, for the width w in the current font.
    std::vector<std::string> Lines(int w) const
    {
        std::vector<std::string> out;
        size_t at = 0;
        for (;;) {
            size_t end = text.find('\n', at);
            std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            while (wrap && !line.empty() && fl_width(line.c_str()) > w) {
                // The longest run of words that fits; a word too long alone
                // stands on its own line.
                size_t cut = line.size();
                while (cut > 0 && fl_width(line.c_str(), static_cast<int>(cut)) > w) {
                    size_t blank = line.rfind(' ', cut - 1);
                    if (blank == std::string::npos || blank == 0)
                        break;
                    cut = blank;
                }
                if (cut == 0 || cut == line.size() || fl_width(line.c_str(), static_cast<int>(cut)) > w) {
                    size_t blank = line.find(' ');
                    if (blank == std::string::npos)
                        break;
                    cut = blank;
                }
                out.push_back(line.substr(0, cut));
                line.erase(0, cut + 1);
            }
            out.push_back(line);
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
        return out;
    }

    void draw() override
    {
        draw_box();
        int X = x() + Fl::box_dx(box()) + 1, Y = y() + Fl::box_dy(box());
        int W = w() - Fl::box_dw(box()) - 2, H = h() - Fl::box_dh(box());
        fl_push_clip(X, Y, W, H);
        fl_font(labelfont(), labelsize());
        fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
        int lh = fl_height();
        int y0 = Y + fl_height() - fl_descent();
        for (const std::string &line : Lines(W)) {
            int lw = static_cast<int>(fl_width(line.c_str()) + 0.5);
            fl_draw(line.c_str(), X + (W - lw) / 2, y0);
            y0 += lh;
        }
        fl_pop_clip();
    }

    int handle(int e) override
    {
        int f = ControlFilter(this, e);
        return f >= 0 ? f : Fl_Widget::handle(e);
    }
};

// Brings every pane's appended text into its buffer, before FLTK draws.
static void FlushPanes(void)
{
    for (HWND h : Fltk.pendingPanes) {
        WindowRecord *r = FindWindowRecord(h);
        if (EditPane *p = r ? dynamic_cast<EditPane *>(static_cast<Fl_Widget *>(r->widget)) : nullptr) {
            p->Flush();
            if (!p->Consistent(r->text.size()))
                p->Load(r->text);
        }
    }
    Fltk.pendingPanes.clear();
}

static void ButtonPressed(Fl_Widget *w, void *);

// Push buttons draw a dark rim while they are the default one.
struct PushButton : Fl_Button {
    PushButton() : Fl_Button(0, 0, 0, 0) { callback(ButtonPressed); }

    void draw() override
    {
        Fl_Button::draw();
        HWND hwnd = HwndOf(this);
        if (hwnd && ButtonLooksDefault(hwnd)) {
            fl_color(FL_BLACK);
            fl_rect(x(), y(), w(), h());
        }
    }

    int handle(int e) override
    {
        int f = ControlFilter(this, e);
        return f >= 0 ? f : Fl_Button::handle(e);
    }
};

// Check boxes and radio buttons: the model toggles them, the widget is put
// back from the record after every click.
template <class Base> struct ToggleButton : Base {
    ToggleButton() : Base(0, 0, 0, 0)
    {
        this->type(FL_TOGGLE_BUTTON);
        this->callback(ButtonPressed);
    }

    int handle(int e) override
    {
        int f = ControlFilter(this, e);
        return f >= 0 ? f : Base::handle(e);
    }
};
typedef ToggleButton<Fl_Check_Button> CheckButton;
typedef ToggleButton<Fl_Round_Button> RadioButton;

// A group box: an engraved frame with its label over the top edge.
struct GroupFrame : Fl_Box {
    GroupFrame() : Fl_Box(0, 0, 0, 0)
    {
        box(FL_NO_BOX);
        set_flag(SHORTCUT_LABEL);
    }

    void draw() override
    {
        fl_font(labelfont(), labelsize());
        int th = fl_height();
        int top = y() + th / 2;
        draw_box(FL_ENGRAVED_FRAME, x(), top, w(), h() - th / 2, color());
        if (label() && *label()) {
            int lw = 0, lh = 0;
            measure_label(lw, lh);
            fl_color(color());
            fl_rectf(x() + 6, y(), lw + 4, th);
            draw_label(x() + 8, y(), lw, th, FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
        }
    }
};

// A static text; the letter after '&' is underlined. Its text starts at the
// box's left edge and wraps at its right edge: the whole box is the room
// LayOut measures in (Fl_Widget::draw_label() would take 3 pixels off each
// side of a left-aligned label, and a text that fits the box would wrap).
struct StaticText : Fl_Box {
    StaticText() : Fl_Box(0, 0, 0, 0)
    {
        box(FL_FLAT_BOX);
        set_flag(SHORTCUT_LABEL);
    }

    void draw() override
    {
        draw_box();
        draw_label(x(), y(), w(), h());
    }
};

// A stock icon, drawn: a blue disc with '?', a yellow triangle with '!', a
// red disc with 'X'.
struct IconBox : Fl_Box {
    int icon = 0; // the stock icon's number

    IconBox() : Fl_Box(0, 0, 0, 0) { box(FL_NO_BOX); }

    void draw() override
    {
        int d = std::min(w(), h());
        int X = x() + (w() - d) / 2, Y = y() + (h() - d) / 2;
        const char *mark = "?";
        uintptr_t question = reinterpret_cast<uintptr_t>(IDI_QUESTION);
        uintptr_t exclamation = reinterpret_cast<uintptr_t>(IDI_EXCLAMATION);
        if (static_cast<uintptr_t>(icon) == exclamation) {
            fl_color(fl_rgb_color(255, 215, 0));
            fl_polygon(X + d / 2, Y + 1, X + d - 1, Y + d - 2, X + 1, Y + d - 2);
            fl_color(FL_BLACK);
            fl_loop(X + d / 2, Y + 1, X + d - 1, Y + d - 2, X + 1, Y + d - 2);
            mark = "!";
        } else {
            fl_color(static_cast<uintptr_t>(icon) == question ? fl_rgb_color(0, 64, 192)
                                                               : fl_rgb_color(200, 0, 0));
            fl_pie(X + 1, Y + 1, d - 2, d - 2, 0, 360);
            mark = static_cast<uintptr_t>(icon) == question ? "?" : "X";
            fl_color(FL_WHITE);
        }
        fl_font(FL_HELVETICA_BOLD, d * 2 / 3);
        fl_draw(mark, X, Y + d / 8, d, d, FL_ALIGN_CENTER);
    }
};

// ---------------------------------------------------------------------------
// Callbacks from the widgets
// ---------------------------------------------------------------------------

static void SyncCheck(const WindowRecord *r, Fl_Widget *w)
{
    if (Fl_Button *b = dynamic_cast<CheckButton *>(w))
        b->value(r->check ? 1 : 0);
    else if (Fl_Button *rb = dynamic_cast<RadioButton *>(w))
        rb->value(r->check ? 1 : 0);
}

static void ButtonPressed(Fl_Widget *w, void *)
{
    HWND hwnd = HwndOf(w);
    if (!hwnd || Fltk.syncing)
        return;
    UserClick(hwnd);
    // The procedure may have destroyed the button; its widget then waits
    // for deletion with no window behind it.
    WindowRecord *r = FindWindowRecord(hwnd);
    if (r && r->widget == w) {
        Syncing s;
        SyncCheck(r, w);
    }
}

static void EditLineChanged(Fl_Widget *w, void *)
{
    HWND hwnd = HwndOf(w);
    WindowRecord *r = FindWindowRecord(hwnd);
    if (!r || Fltk.syncing)
        return;
    EditLine *e = static_cast<EditLine *>(w);
    std::string text(e->value(), static_cast<size_t>(e->size()));
    int pos = e->position(), mark = e->mark();
    if (r->style & ES_LOWERCASE) {
        bool upper = false;
        for (char &c : text)
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
                upper = true;
            }
        if (upper) {
            Syncing s;
            e->value(text.data(), static_cast<int>(text.size()));
            e->position(pos, mark);
        }
    }
    BackendEditChanged(hwnd, text, std::min(pos, mark), std::max(pos, mark));
}

static void MenuPicked(Fl_Widget *bar, void *id)
{
    HWND hwnd = HwndOf(bar);
    if (hwnd && !Blocked(hwnd))
        UserMenuCommand(hwnd, static_cast<UINT>(reinterpret_cast<uintptr_t>(id)));
}

// The window manager's close box. Escape comes here too when no widget
// took it: the model's dialog keyboard has already had it, and FLTK must
// not hide the window by itself.
static void WindowCallback(Fl_Widget *w, void *)
{
    if (Fl::event() != FL_CLOSE)
        return;
    HWND hwnd = HwndOf(w);
    if (hwnd)
        UserClose(hwnd);
}

// ---------------------------------------------------------------------------
// Syncing widgets from the model
// ---------------------------------------------------------------------------

static Geometry WindowGeometry(const WindowRecord *r)
{
    RECT c = ScreenClientRect(r);
    int bar = FrameOf(r).menuBar;
    return Geometry{c.left, c.top - bar, std::max(1, c.right - c.left),
                    std::max(1, c.bottom - c.top + bar)};
}

// A child's place inside its top-level Fl_Window.
static Geometry ChildGeometry(const WindowRecord *r)
{
    RECT c = ScreenClientRect(r);
    const WindowRecord *top = FindWindowRecord(TopLevelOf(r->self));
    RECT tc = ScreenClientRect(top);
    return Geometry{c.left - tc.left, c.top - tc.top + FrameOf(top).menuBar, c.right - c.left,
                    c.bottom - c.top};
}

static void SyncRect(const WindowRecord *r, Fl_Widget *w)
{
    if (TopWindow *t = dynamic_cast<TopWindow *>(w)) {
        t->Place(WindowGeometry(r));
        return;
    }
    Geometry g = ChildGeometry(r);
    if (dynamic_cast<IconBox *>(w) && (g.w == 0 || g.h == 0)) {
        g.w = 32; // an icon without a size takes its own
        g.h = 32;
    }
    if (Geometry{w->x(), w->y(), w->w(), w->h()} == g)
        return;
    if (w->parent())
        w->parent()->redraw(); // the place it leaves
    w->resize(g.x, g.y, g.w, g.h);
    w->redraw();
    // A group carries its children along; put them where the model has them.
    for (HWND k : r->children) {
        WindowRecord *c = FindWindowRecord(k);
        if (c && c->widget)
            SyncRect(c, static_cast<Fl_Widget *>(c->widget));
    }
}

static void SyncText(const WindowRecord *r, Fl_Widget *w)
{
    if (EditLine *e = dynamic_cast<EditLine *>(w)) {
        if (r->text.size() != static_cast<size_t>(e->size()) ||
            std::memcmp(r->text.data(), e->value(), r->text.size()) != 0)
            e->value(r->text.data(), static_cast<int>(r->text.size()));
        return;
    }
    if (EditPane *p = dynamic_cast<EditPane *>(w)) {
        p->Load(r->text);
        return;
    }
    if (CentredPane *c = dynamic_cast<CentredPane *>(w)) {
        c->text = WithoutReturns(r->text.data(), r->text.size());
        c->redraw();
        return;
    }
    if (IconBox *i = dynamic_cast<IconBox *>(w)) {
        i->icon = std::atoi(r->text.c_str()); // the stock icon's number, as text
        i->redraw();
        return;
    }
    if (dynamic_cast<ChildGroup *>(w))
        return; // a child window's title is not drawn
    std::string label = WithoutReturns(r->text.data(), r->text.size());
    if (!w->label() || label != w->label()) {
        w->copy_label(label.c_str());
        if (w->parent())
            w->parent()->redraw(); // labels may reach outside a frame
        w->redraw();
    }
}

static void SyncEnabled(const WindowRecord *r, Fl_Widget *w)
{
    if (dynamic_cast<TopWindow *>(w))
        return; // a disabled window looks the same and eats input
    if (r->enabled)
        w->activate();
    else
        w->deactivate();
}

static void SyncStyle(const WindowRecord *r, Fl_Widget *w)
{
    if (EditLine *e = dynamic_cast<EditLine *>(w)) {
        e->readonly((r->style & ES_READONLY) ? 1 : 0);
        e->centred = (r->style & ES_CENTER) != 0;
        e->maximum_size(r->limit > 0 ? r->limit : 0x7FFFFFFE);
    }
    w->redraw();
}

static void SyncSelection(const WindowRecord *r, Fl_Widget *w)
{
    if (EditLine *e = dynamic_cast<EditLine *>(w)) {
        e->position(r->selEnd, r->selStart);
    } else if (EditPane *p = dynamic_cast<EditPane *>(w)) {
        if (r->scrolledTo < 0)
            return;
        if (p->pending.empty())
            p->ScrollTo(r->scrolledTo);
        else
            p->pendingScroll = r->scrolledTo;
    }
}

static void WantXFocus(HWND top);

static void SyncVisible(const WindowRecord *r, Fl_Widget *w)
{
    if (TopWindow *t = dynamic_cast<TopWindow *>(w)) {
        if (r->visible && !t->visible()) {
            t->requested.clear(); // the X window starts out where the model has it
            t->asked.push_back(Geometry{t->x(), t->y(), t->w(), t->h()});
            t->show();
            t->cursor(Fltk.cursor == LoadCursor(0, IDC_WAIT) ? FL_CURSOR_WAIT : FL_CURSOR_DEFAULT);
            HWND focus = GetFocus();
            if (focus && TopLevelOf(focus) == r->self)
                WantXFocus(r->self);
        } else if (!r->visible && t->visible()) {
            t->hide();
            if (Fltk.xFocused == r->self)
                Fltk.xFocused = 0;
        }
        return;
    }
    if (r->visible == (w->visible() != 0))
        return;
    if (r->visible)
        w->show();
    else
        w->hide();
}

static void ReportTexts(const WindowRecord *dialog);

static void Changed(HWND hwnd, unsigned what)
{
    WindowRecord *r = FindWindowRecord(hwnd);
    Fl_Widget *w = r ? static_cast<Fl_Widget *>(r->widget) : nullptr;
    if (!w)
        return;
    Syncing s;
    if (what & ChangedText)
        SyncText(r, w);
    if (what & ChangedRect)
        SyncRect(r, w);
    if (what & ChangedEnabled)
        SyncEnabled(r, w);
    if (what & ChangedStyle)
        SyncStyle(r, w);
    if (what & ChangedCheck)
        SyncCheck(r, w);
    if (what & ChangedSelection)
        SyncSelection(r, w);
    if (what & ChangedFocus)
        w->redraw();
    if (what & ChangedVisible) {
        SyncVisible(r, w); // last, so a window shows up complete
        if (r->kind == KindDialog && r->visible)
            ReportTexts(r);
    }
}

// The widget for a record, by kind and style.
static Fl_Widget *MakeWidget(const WindowRecord *r)
{
    switch (r->kind) {
    case KindEdit:
        if (r->style & ES_MULTILINE) {
            // A frame only with WS_BORDER; a read-only edit without one
            // stands on the dialog's face, as its text is a message.
            bool framed = (r->style & WS_BORDER) != 0;
            Fl_Color face = framed || !(r->style & ES_READONLY) ? FL_BACKGROUND2_COLOR
                                                                 : FL_BACKGROUND_COLOR;
            bool wrap = !(r->style & (ES_AUTOHSCROLL | WS_HSCROLL));
            if (r->style & ES_CENTER) {
                CentredPane *c = new CentredPane;
                c->box(framed ? FL_DOWN_BOX : FL_FLAT_BOX);
                c->color(face);
                c->labelfont(FL_HELVETICA);
                c->labelsize(FL_NORMAL_SIZE);
                c->wrap = wrap;
                return c;
            }
            EditPane *p = new EditPane;
            p->box(framed ? FL_DOWN_BOX : FL_FLAT_BOX);
            p->color(face);
            // Scroll bars only where the style asks for them: FLTK shows
            // both as the text needs them, so a pane without either gets
            // bars of no width, and a wrapping one never needs the lower.
            if (!(r->style & (WS_VSCROLL | WS_HSCROLL)))
                p->scrollbar_width(0);
            if (wrap)
                p->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
            return p;
        }
        return new EditLine;
    case KindButton:
        switch (r->style & 0xF) {
        case BS_AUTOCHECKBOX:
            return new CheckButton;
        case BS_AUTORADIOBUTTON:
            return new RadioButton;
        case BS_GROUPBOX:
            return new GroupFrame;
        default:
            return new PushButton;
        }
    case KindStatic:
        if ((r->style & 0xF) == SS_ICON)
            return new IconBox;
        {
            StaticText *t = new StaticText;
            Fl_Align a = FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP;
            t->align((r->style & 0xF) == SS_CENTER ? a : a | FL_ALIGN_LEFT);
            return t;
        }
    default:
        return new ChildGroup;
    }
}

static int FontSizeFor(const WindowRecord *r);
static void ApplyFont(Fl_Widget *w, int size);

// The FLTK image of a registered icon, made once; null for none.
static Fl_RGB_Image *IconImageOf(HICON icon)
{
    const IconImage *image = FindIcon(icon);
    if (!image)
        return nullptr;
    auto found = Fltk.iconImages.find(icon);
    if (found != Fltk.iconImages.end())
        return found->second;
    std::vector<uchar> &px = Fltk.iconPixels[icon];
    px.clear();
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            uint32_t p = IconPixel(image, x, y);
            px.push_back(static_cast<uchar>(p >> 16));
            px.push_back(static_cast<uchar>(p >> 8));
            px.push_back(static_cast<uchar>(p));
            px.push_back(static_cast<uchar>(p >> 24));
        }
    Fl_RGB_Image *img = new Fl_RGB_Image(px.data(), image->width, image->height, 4);
    Fltk.iconImages[icon] = img;
    return img;
}

static void Created(HWND hwnd)
{
    WindowRecord *r = FindWindowRecord(hwnd);
    if (!r || r->widget)
        return;
    Syncing s;
    Fl_Group::current(nullptr);
    Fl_Widget *w;
    if (!r->parent) {
        TopWindow *t = new TopWindow(WindowGeometry(r));
        t->user_data(reinterpret_cast<void *>(static_cast<uintptr_t>(hwnd)));
        t->callback(WindowCallback);
        t->sizable = (r->style & WS_THICKFRAME) != 0;
        if (t->sizable)
            t->size_range(40, 20);
        else
            t->size_range(t->w(), t->h(), t->w(), t->h());
        if (r->owner)
            t->set_non_modal(); // stays above its owner
        if (Fl_RGB_Image *icon = IconImageOf(WindowIcon(hwnd)))
            t->icon(icon);
        if (const MenuTemplate *m = r->menu ? FindMenuTemplate(r->menu) : nullptr) {
            t->barHeight = FrameOf(r).menuBar;
            t->BuildMenu(m, hwnd);
        }
        w = t;
    } else {
        w = MakeWidget(r);
        ApplyFont(w, FontSizeFor(r));
        w->user_data(reinterpret_cast<void *>(static_cast<uintptr_t>(hwnd)));
        Fl_Group *g = dynamic_cast<Fl_Group *>(WidgetOf(r->parent));
        if (!g || dynamic_cast<Fl_Text_Display *>(g))
            g = dynamic_cast<Fl_Group *>(WidgetOf(TopLevelOf(hwnd)));
        if (g) {
            g->add(w);
            g->redraw();
        }
        w->hide(); // until the model shows it
    }
    Fl_Group::current(nullptr);
    r->widget = w;
    Changed(hwnd, ChangedText | ChangedRect | ChangedEnabled | ChangedStyle | ChangedCheck |
                      ChangedSelection | ChangedVisible);
}

static void Destroyed(HWND hwnd)
{
    WindowRecord *r = FindWindowRecord(hwnd);
    Fl_Widget *w = r ? static_cast<Fl_Widget *>(r->widget) : nullptr;
    if (!w)
        return;
    r->widget = nullptr;
    w->user_data(nullptr); // events still on their way find no window
    if (Fl::focus() && w->contains(Fl::focus()))
        Fl::focus(nullptr);
    w->hide();
    if (Fl_Group *p = w->parent()) {
        p->remove(w);
        p->redraw();
    }
    if (Fltk.xFocused == hwnd)
        Fltk.xFocused = 0;
    // Deferred: the widget may be inside its own callback right now.
    Fl::delete_widget(w);
}

static void EditReplaced(HWND hwnd, int32_t start, int32_t end, const char *text, size_t len)
{
    WindowRecord *r = FindWindowRecord(hwnd);
    Fl_Widget *w = r ? static_cast<Fl_Widget *>(r->widget) : nullptr;
    if (!w)
        return;
    Syncing s;
    if (EditPane *p = dynamic_cast<EditPane *>(w)) {
        size_t now = r->text.size();
        if (start == end && static_cast<size_t>(start) + len == now) {
            if (p->pending.empty())
                Fltk.pendingPanes.push_back(hwnd);
            p->Append(text, len, now);
            return;
        }
        p->Replace(start, end, text, len);
        if (!p->Consistent(now))
            p->Load(r->text);
    } else {
        SyncText(r, w);
    }
}

// ---------------------------------------------------------------------------
// Focus
// ---------------------------------------------------------------------------

// The widget that should hold the FLTK focus for the model's focus: the
// control itself, or the top-level window of a window or dialog.
static Fl_Widget *FocusTarget(HWND focus)
{
    WindowRecord *r = FindWindowRecord(focus);
    if (!r || !r->widget)
        return nullptr;
    if (r->kind == KindEdit || r->kind == KindButton || r->kind == KindStatic)
        return static_cast<Fl_Widget *>(r->widget);
    return WidgetOf(TopLevelOf(focus));
}

static bool IsOurs(Fl_Widget *w)
{
    Fl_Window *t = w->as_window() ? w->as_window() : w->top_window();
    return dynamic_cast<TopWindow *>(t) != nullptr;
}

static void GiveFocus(HWND focus)
{
    Fl_Widget *want = FocusTarget(focus);
    if (Fl::focus() == want)
        return;
    Syncing s;
    if (!want) {
        Fl::focus(nullptr);
        return;
    }
    if (want->as_window() || !want->take_focus())
        Fl::focus(want);
    WindowRecord *r = FindWindowRecord(focus);
    if (r && dynamic_cast<EditLine *>(want))
        SyncSelection(r, want); // FLTK picks a selection of its own on focus
}

// X gives keyboard input to one window; without a window manager nobody
// moves it, so the backend does, once the window is mapped.
static void ApplyXFocus(void)
{
    HWND top = Fltk.xFocusWanted;
    if (!top)
        return;
    TopWindow *t = dynamic_cast<TopWindow *>(WidgetOf(top));
    if (!t) {
        Fltk.xFocusWanted = 0;
        return;
    }
    if (!t->shown())
        return;
    XWindowAttributes a;
    if (!XGetWindowAttributes(fl_display, fl_xid(t), &a) || a.map_state != IsViewable)
        return;
    XSetInputFocus(fl_display, fl_xid(t), RevertToParent, CurrentTime);
    Fltk.xFocused = top;
    Fltk.xFocusWanted = 0;
}

static void WantXFocus(HWND top)
{
    if (top && top != Fltk.xFocused) {
        Fltk.xFocusWanted = top;
        ApplyXFocus();
    }
}

static void FocusChanged(HWND now)
{
    GiveFocus(now);
    if (now)
        WantXFocus(TopLevelOf(now));
}

// After FLTK handled events, the model's focus wins again, unless the user
// is busy with a widget that is not ours (the file chooser, the help
// viewer), a menu or a mouse press.
static void ReconcileFocus(void)
{
    if (Fl::grab() || Fl::pushed())
        return;
    Fl_Widget *have = Fl::focus();
    if (have && !IsOurs(have))
        return;
    GiveFocus(GetFocus());
}

// ---------------------------------------------------------------------------
// The rest of the operations
// ---------------------------------------------------------------------------

static void CursorChanged(HCURSOR cursor)
{
    Fltk.cursor = cursor;
    Fl_Cursor c = cursor == LoadCursor(0, IDC_WAIT) ? FL_CURSOR_WAIT : FL_CURSOR_DEFAULT;
    for (HWND top : TopLevelWindows()) {
        TopWindow *t = dynamic_cast<TopWindow *>(WidgetOf(top));
        if (t && t->shown())
            t->cursor(c);
    }
    FlushPanes();
    Fl::flush(); // a busy phase runs without the event loop
}

static bool Wait(int32_t timeoutMs)
{
    if (!fl_display)
        return false;
    ReconcileFocus();
    ApplyXFocus();
    FlushPanes();
    Fl::wait(timeoutMs < 0 ? 1e20 : timeoutMs / 1000.0);
    ReconcileFocus();
    ApplyXFocus();
    return fl_display != nullptr;
}

// ---------------------------------------------------------------------------
// The file-open box
// ---------------------------------------------------------------------------

// A pattern list of OPENFILENAME ("*.c;*.h") as fl_filename_match takes it
// ("{*.c,*.h}"); "*.*" matches names without a dot, too.
static std::string MatchPattern(const char *list)
{
    std::string alts, one;
    int n = 0;
    for (const char *p = list;; ++p) {
        if (*p == ';' || *p == '\0') {
            if (one == "*.*")
                one = "*";
            if (!one.empty())
                alts += (n++ ? "," : "") + one;
            one.clear();
            if (!*p)
                break;
        } else if (*p != ' ') {
            one += *p;
        }
    }
    if (n == 0)
        return "*";
    return n > 1 ? "{" + alts + "}" : alts;
}

static bool HasWildcard(const std::string &s)
{
    return s.find_first_of("*?") != std::string::npos;
}

// The box's state while it is up.
struct FileBox {
    Fl_Double_Window *window;
    Fl_Input *name;
    Fl_Box *where;            // the directory shown
    Fl_File_Browser *list;
    Fl_Choice *types;
    Fl_Box *status;           // a refusal, such as a name that is not there
    std::string dir;          // absolute, without a trailing '/' but for "/"
    std::vector<std::string> labels, patterns; // one per entry of types
    std::vector<Fl_Menu_Item> items;
    bool hasCustom;           // entry 0 is the custom filter
    int result;               // -1 while up, 0 cancelled, 1 chosen
    std::string chosen;       // the chosen file's full path
    std::string directoryText;
};

static std::string JoinDir(const std::string &dir, const std::string &name)
{
    if (!name.empty() && name[0] == '/')
        return name;
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// The path without "." and ".." steps and doubled slashes.
static std::string Tidy(const std::string &path)
{
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos)
            slash = path.size();
        std::string part = path.substr(at, slash - at);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = slash + 1;
    }
    std::string out;
    for (const std::string &p : parts)
        out += "/" + p;
    return out.empty() ? "/" : out;
}

static void LoadList(FileBox *b)
{
    int v = b->types->value();
    b->list->filter(v >= 0 && v < static_cast<int>(b->patterns.size()) ? b->patterns[v].c_str() : "*");
    b->list->load(b->dir.c_str());
    // Hidden names are never offered (nothing works on them); ".." is.
    for (int i = b->list->size(); i >= 1; --i) {
        const char *t = b->list->text(i);
        if (t && t[0] == '.' && std::strcmp(t, "../") != 0)
            b->list->remove(i);
    }
    b->directoryText = "Directory: " + b->dir;
    b->where->label(b->directoryText.c_str());
    b->status->label("");
    b->window->redraw();
}

static void EnterDirectory(FileBox *b, const std::string &dir)
{
    b->dir = Tidy(dir);
    b->name->value("");
    LoadList(b);
}

// Makes a typed pattern the custom filter, shown first in the type list.
static void UseCustomFilter(FileBox *b, const std::string &pattern)
{
    if (!b->hasCustom) {
        b->labels.insert(b->labels.begin(), pattern);
        b->patterns.insert(b->patterns.begin(), MatchPattern(pattern.c_str()));
        b->hasCustom = true;
    } else {
        b->labels[0] = pattern;
        b->patterns[0] = MatchPattern(pattern.c_str());
    }
    b->items.assign(b->labels.size() + 1, Fl_Menu_Item());
    std::memset(b->items.data(), 0, b->items.size() * sizeof(Fl_Menu_Item));
    for (size_t i = 0; i < b->labels.size(); ++i)
        b->items[i].text = b->labels[i].c_str();
    b->types->menu(b->items.data());
    b->types->value(0);
}

// What the name field's text asks for: a pattern filters the list, a
// directory is entered, a file is chosen. Names resolve against the
// directory shown.
static void TakeName(FileBox *b)
{
    std::string typed = b->name->value();
    while (!typed.empty() && typed.back() == ' ')
        typed.pop_back();
    if (typed.empty())
        return;
    if (HasWildcard(typed)) {
        size_t slash = typed.rfind('/');
        if (slash != std::string::npos) {
            b->dir = Tidy(JoinDir(b->dir, typed.substr(0, slash + 1)));
            typed.erase(0, slash + 1);
        }
        UseCustomFilter(b, typed);
        b->name->value(typed.c_str());
        LoadList(b);
        return;
    }
    std::string path = Tidy(JoinDir(b->dir, typed));
    if (fl_filename_isdir(path.c_str())) {
        EnterDirectory(b, path);
        return;
    }
    if (access(path.c_str(), F_OK) != 0) {
        b->status->copy_label((typed + ": no such file").c_str());
        b->window->redraw();
        return;
    }
    b->chosen = path;
    b->result = 1;
}

static void FileBoxName(Fl_Widget *, void *data)
{
    TakeName(static_cast<FileBox *>(data));
}

static void FileBoxList(Fl_Widget *, void *data)
{
    FileBox *b = static_cast<FileBox *>(data);
    int line = b->list->value();
    const char *t = line > 0 ? b->list->text(line) : nullptr;
    if (!t)
        return;
    std::string entry = t;
    bool dir = !entry.empty() && entry.back() == '/';
    if (Fl::event_clicks() > 0 || (Fl::event() == FL_KEYBOARD && Fl::event_key() == FL_Enter)) {
        if (dir)
            EnterDirectory(b, JoinDir(b->dir, entry));
        else {
            b->name->value(entry.c_str());
            TakeName(b);
        }
        return;
    }
    if (!dir)
        b->name->value(entry.c_str());
}

static void FileBoxTypes(Fl_Widget *, void *data)
{
    LoadList(static_cast<FileBox *>(data));
}

static void FileBoxOk(Fl_Widget *, void *data)
{
    FileBox *b = static_cast<FileBox *>(data);
    if (*b->name->value())
        TakeName(b);
    else if (b->list->value() > 0)
        FileBoxList(b->list, b);
}

static void FileBoxCancel(Fl_Widget *, void *data)
{
    static_cast<FileBox *>(data)->result = 0;
}

// The box: name field, directory, list, file types, OK and Cancel, centred
// over the owner's window. The filters' names are shown as the program
// wrote them; the custom filter (the caller's buffer: a name, then the
// pattern the user typed last) comes first. 1 chosen, 0 cancelled.
static int OpenFile(OPENFILENAME *ofn)
{
    if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0)
        return -1;
    FileBox b{};
    b.result = -1;
    for (const char *p = ofn->lpstrFilter; p && *p;) {
        const char *pattern = p + std::strlen(p) + 1;
        b.labels.push_back(p);
        b.patterns.push_back(MatchPattern(pattern));
        if (!*pattern)
            break;
        p = pattern + std::strlen(pattern) + 1;
    }
    char cwd[FL_PATH_MAX];
    std::string dir = ofn->lpstrInitialDir && *ofn->lpstrInitialDir ? ofn->lpstrInitialDir : ".";
    if (dir[0] != '/' && getcwd(cwd, sizeof cwd))
        dir = JoinDir(cwd, dir);
    b.dir = Tidy(dir);

    Fl_Group::current(nullptr);
    const int W = 420, H = 330;
    Fl_Double_Window window(W, H, ofn->lpstrTitle ? ofn->lpstrTitle : "Open");
    b.window = &window;
    Fl_Input name(90, 10, W - 100, 24, "File Name:");
    Fl_Box where(10, 40, W - 20, 20);
    where.align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    Fl_File_Browser list(10, 64, W - 20, 170);
    list.type(FL_HOLD_BROWSER);
    list.iconsize(0);
    Fl_Choice types(130, 242, W - 140, 24, "List Files of Type:");
    Fl_Box status(10, 272, W - 20, 18);
    status.align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    status.labelcolor(FL_RED);
    Fl_Return_Button ok(W - 190, H - 34, 85, 26, "OK");
    Fl_Button cancel(W - 95, H - 34, 85, 26, "Cancel");
    window.end();
    b.name = &name;
    b.where = &where;
    b.list = &list;
    b.types = &types;
    b.status = &status;
    name.when(FL_WHEN_ENTER_KEY_ALWAYS);
    name.callback(FileBoxName, &b);
    list.callback(FileBoxList, &b);
    list.when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED); // a second click on a line, too
    types.callback(FileBoxTypes, &b);
    ok.callback(FileBoxOk, &b);
    cancel.callback(FileBoxCancel, &b);
    window.callback(FileBoxCancel, &b); // the close box and Escape
    window.set_modal();

    b.items.assign(b.labels.size() + 1, Fl_Menu_Item());
    std::memset(b.items.data(), 0, b.items.size() * sizeof(Fl_Menu_Item));
    for (size_t i = 0; i < b.labels.size(); ++i)
        b.items[i].text = b.labels[i].c_str();
    types.menu(b.items.data());
    types.value(0);
    if (ofn->nFilterIndex >= 1 && ofn->nFilterIndex <= b.labels.size())
        types.value(static_cast<int>(ofn->nFilterIndex) - 1);
    const char *custom = ofn->lpstrCustomFilter && ofn->nMaxCustFilter > 2
                             ? ofn->lpstrCustomFilter + strnlen(ofn->lpstrCustomFilter, ofn->nMaxCustFilter) + 1
                             : nullptr;
    if (custom && custom < ofn->lpstrCustomFilter + ofn->nMaxCustFilter && *custom) {
        int keep = types.value();
        UseCustomFilter(&b, std::string(custom, strnlen(custom, ofn->lpstrCustomFilter + ofn->nMaxCustFilter - custom)));
        types.value(ofn->nFilterIndex == 0 ? 0 : keep + 1);
    }
    if (*ofn->lpstrFile && !HasWildcard(ofn->lpstrFile))
        name.value(ofn->lpstrFile);
    LoadList(&b);

    // Centred over the owner's window, inside its screen.
    if (WindowRecord *owner = FindWindowRecord(TopLevelOf(ofn->hwndOwner))) {
        RECT o = owner->rect;
        int sx, sy, sw, sh;
        Fl::screen_xywh(sx, sy, sw, sh, (o.left + o.right) / 2, (o.top + o.bottom) / 2);
        int x = std::max(sx, std::min((o.left + o.right - W) / 2, sx + sw - W));
        int y = std::max(sy, std::min((o.top + o.bottom - H) / 2, sy + sh - H));
        window.position(x, y);
    }
    window.show();
    name.take_focus();
    bool focused = false;
    while (window.shown() && b.result < 0) {
        PumpPending(); // timers and posted messages keep running meanwhile
        FlushPanes();
        if (!focused) {
            // The box takes the keyboard once it is mapped.
            XWindowAttributes a;
            if (XGetWindowAttributes(fl_display, fl_xid(&window), &a) && a.map_state == IsViewable) {
                XSetInputFocus(fl_display, fl_xid(&window), RevertToParent, CurrentTime);
                focused = true;
            }
        }
        int32_t delay = NextTimerDelay();
        Fl::wait(delay < 0 ? 1e20 : delay / 1000.0);
    }
    window.hide();
    // The box took the X focus with it; give it back to the model's window.
    Fltk.xFocused = 0;
    WantXFocus(TopLevelOf(GetFocus()));
    // The pattern typed last goes back into the caller's buffer, after its
    // name, so the next box starts with it.
    if (b.hasCustom && ofn->lpstrCustomFilter && ofn->nMaxCustFilter > 2) {
        size_t nameLen = strnlen(ofn->lpstrCustomFilter, ofn->nMaxCustFilter - 2);
        ofn->lpstrCustomFilter[nameLen] = '\0';
        size_t room = ofn->nMaxCustFilter - nameLen - 2;
        std::string pattern = b.labels[0].substr(0, room);
        std::memcpy(ofn->lpstrCustomFilter + nameLen + 1, pattern.c_str(), pattern.size() + 1);
    }
    int v = types.value();
    if (b.result != 1)
        return 0;
    if (b.chosen.size() >= ofn->nMaxFile)
        return 0;
    std::memcpy(ofn->lpstrFile, b.chosen.c_str(), b.chosen.size() + 1);
    ofn->nFilterIndex = b.hasCustom ? static_cast<uint32_t>(v) : static_cast<uint32_t>(v) + 1;
    return 1;
}

static void Help(const char *file)
{
    if (!file) {
        if (Fltk.help)
            Fltk.help->hide();
        return;
    }
    Fl_Group::current(nullptr);
    if (!Fltk.help)
        Fltk.help = new Fl_Help_Dialog;
    Fltk.help->load(file);
    Fltk.help->show();
}

// ---------------------------------------------------------------------------
// Fonts and dialog units
// ---------------------------------------------------------------------------

// The text of a label as drawn: "&&" is one '&', a single '&' underlines
// the next letter and takes no room.
static std::string Drawn(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        else if (text[i] == '&')
            continue;
        out += text[i];
    }
    return out;
}

enum TextKind { TextNone, TextStatic, TextPush, TextToggle, TextGroup };

static TextKind KindOfText(uint8_t kind, uint32_t style)
{
    if (kind == KindStatic)
        return (style & 0xF) == SS_ICON ? TextNone : TextStatic;
    if (kind != KindButton)
        return TextNone;
    switch (style & 0xF) {
    case BS_AUTOCHECKBOX:
    case BS_AUTORADIOBUTTON:
        return TextToggle;
    case BS_GROUPBOX:
        return TextGroup;
    default:
        return TextPush;
    }
}

// Where a control of this kind, w x h pixels, lets its text stand (static
// texts wrap at words, the others keep one line per line of their text),
// and the size the text takes there in the font of that size.
static void LayOut(TextKind kind, const std::string &text, int w, int h, int size, int *roomW,
                   int *roomH, int *textW, int *textH)
{
    fl_font(FL_HELVETICA, size);
    int rw = w, rh = h;
    switch (kind) {
    case TextPush:
        rw = w - 6; // the raised frame and a little air
        rh = h - 4;
        break;
    case TextToggle:
        rw = w - (size + 6); // the check mark's square before the text
        break;
    case TextGroup:
        rw = w - 16; // the label breaks the frame 8 pixels in
        rh = fl_height();
        break;
    default:
        break;
    }
    std::string drawn = Drawn(text);
    int tw = 0, th = 0;
    if (kind == TextStatic) {
        // Wrapped at the room's width; a word wider than the room still
        // sticks out, which fl_measure does not tell.
        tw = std::max(rw, 1);
        fl_measure(drawn.c_str(), tw, th, 0);
        tw = std::min(tw, rw);
        std::string word;
        for (const char *p = drawn.c_str();; ++p) {
            if (*p == ' ' || *p == '\n' || !*p) {
                tw = std::max(tw, static_cast<int>(fl_width(word.c_str()) + 0.5));
                word.clear();
                if (!*p)
                    break;
            } else {
                word += *p;
            }
        }
    } else {
        fl_measure(drawn.c_str(), tw, th, 0);
    }
    *roomW = rw;
    *roomH = rh;
    *textW = tw;
    *textH = th;
}

static void BaseUnitsOf(int size, int *bx, int *by)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    fl_font(FL_HELVETICA, size);
    int width = static_cast<int>(fl_width(alphabet) + 0.5);
    *bx = (width / 26 + 1) / 2; // the average over the letters, rounded
    *by = fl_height();
}

static bool TemplateFits(const DialogTemplate *tpl, int size, int bx, int by)
{
    for (int i = 0; i < tpl->itemCount; ++i) {
        const DialogItem &it = tpl->items[i];
        uint8_t kind = !it.className ? KindWindow
                       : strcasecmp(it.className, "STATIC") == 0 ? KindStatic
                       : strcasecmp(it.className, "BUTTON") == 0 ? KindButton
                                                                 : KindWindow;
        TextKind t = KindOfText(kind, it.style);
        if (t == TextNone || !it.text || !*it.text)
            continue;
        int rw, rh, tw, th;
        LayOut(t, it.text, it.cx * bx / 4, it.cy * by / 8, size, &rw, &rh, &tw, &th);
        if (tw > rw || th > rh + 1) // a pixel of the line's leading may go
            return false;
    }
    return true;
}

// The largest font from the template's point size down that fits every
// text; when none does, the smallest with its average width raised until
// they fit.
static int DialogFont(const DialogTemplate *tpl, int *baseX, int *baseY)
{
    // Points at 96 pixels per inch.
    int first = tpl->pointSize > 0 ? std::min(16, std::max(8, (tpl->pointSize * 4 + 2) / 3)) : FL_NORMAL_SIZE;
    int bx = DefaultBaseUnitX, by = DefaultBaseUnitY;
    for (int size = first; size >= 8; --size) {
        BaseUnitsOf(size, &bx, &by);
        if (TemplateFits(tpl, size, bx, by)) {
            *baseX = bx;
            *baseY = by;
            return size;
        }
    }
    BaseUnitsOf(8, &bx, &by);
    int widened = bx;
    while (widened < 4 * bx && !TemplateFits(tpl, 8, widened, by))
        ++widened;
    *baseX = widened;
    *baseY = by;
    return 8;
}

// The font size of the dialog around a control, the backend's default
// outside one.
static int FontSizeFor(const WindowRecord *r)
{
    for (const WindowRecord *p = FindWindowRecord(r->parent); p; p = FindWindowRecord(p->parent))
        if (p->kind == KindDialog && p->fontSize > 0)
            return p->fontSize;
    return FL_NORMAL_SIZE;
}

static void ApplyFont(Fl_Widget *w, int size)
{
    w->labelsize(size);
    if (Fl_Input *i = dynamic_cast<Fl_Input *>(w))
        i->textsize(size);
    else if (Fl_Text_Display *t = dynamic_cast<Fl_Text_Display *>(w))
        t->textsize(size);
}

static bool TextExtent(HWND hwnd, int *roomW, int *roomH, int *textW, int *textH)
{
    WindowRecord *r = FindWindowRecord(hwnd);
    Fl_Widget *w = r ? static_cast<Fl_Widget *>(r->widget) : nullptr;
    TextKind t = r ? KindOfText(r->kind, r->style) : TextNone;
    if (!w || t == TextNone)
        return false;
    LayOut(t, r->text, w->w(), w->h(), w->labelsize(), roomW, roomH, textW, textH);
    return true;
}

// The pixels a control's text puts down, found by drawing the control
// alone into a pixmap twice, with its text and without: whatever differs is
// the text, wherever the widget put it (the window does not clip it). The
// pixmap reaches a box's width to the right of the control and three of its
// heights below, so a text that runs out of its box is seen running out.
static bool TextInk(HWND hwnd, int *left, int *top, int *right, int *bottom)
{
    WindowRecord *r = FindWindowRecord(hwnd);
    Fl_Widget *w = r ? static_cast<Fl_Widget *>(r->widget) : nullptr;
    if (!w || KindOfText(r->kind, r->style) == TextNone || !w->label() || !*w->label() ||
        w->w() <= 0 || w->h() <= 0)
        return false;
    const int margin = 8;
    int W = 2 * w->w() + 2 * margin, H = 4 * w->h() + 2 * margin;
    Fl_Offscreen pixmap = fl_create_offscreen(W, H);
    if (!pixmap)
        return false;
    std::string text = w->label();
    int X = w->x(), Y = w->y();
    // Drawn at (margin, margin) of the pixmap; Fl_Widget::resize only sets
    // the numbers, so nothing is laid out or redrawn.
    w->Fl_Widget::resize(margin, margin, w->w(), w->h());
    std::vector<uchar> drawn[2];
    for (int pass = 0; pass < 2; ++pass) {
        fl_begin_offscreen(pixmap);
        fl_color(FL_MAGENTA);
        fl_rectf(0, 0, W, H);
        if (pass == 1)
            w->label("");
        w->draw();
        drawn[pass].resize(static_cast<size_t>(W) * H * 3);
        fl_read_image(drawn[pass].data(), 0, 0, W, H);
        fl_end_offscreen();
    }
    fl_delete_offscreen(pixmap);
    w->copy_label(text.c_str());
    w->Fl_Widget::resize(X, Y, w->w(), w->h());
    int l = W, t = H, rt = -1, b = -1;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            size_t i = (static_cast<size_t>(y) * W + x) * 3;
            if (std::memcmp(&drawn[0][i], &drawn[1][i], 3) != 0) {
                l = std::min(l, x);
                t = std::min(t, y);
                rt = std::max(rt, x);
                b = std::max(b, y);
            }
        }
    if (rt < 0) {
        *left = *top = *right = *bottom = 0;
        return true;
    }
    *left = l - margin;
    *top = t - margin;
    *right = rt + 1 - margin;
    *bottom = b + 1 - margin;
    return true;
}

// With TEVRA_WIN_TEXT_REPORT naming a file, every dialog that shows appends
// a line for each of its controls' texts: where the text was drawn against
// its box, and the dialog's line height,
//   text <dialog title> | <left> <top> <right> <bottom> <box width> <box height> <line> | <text>
// so a test of a real program can check that no text wraps or runs out of
// its box.
static void ReportTexts(const WindowRecord *dialog)
{
    const char *path = std::getenv("TEVRA_WIN_TEXT_REPORT");
    if (!path || !*path)
        return;
    FILE *f = std::fopen(path, "a");
    if (!f)
        return;
    for (HWND c : dialog->children) {
        const WindowRecord *r = FindWindowRecord(c);
        const Fl_Widget *w = r ? static_cast<const Fl_Widget *>(r->widget) : nullptr;
        int l, t, rt, b;
        if (!w || !TextInk(c, &l, &t, &rt, &b))
            continue;
        std::fprintf(f, "text %s | %d %d %d %d %d %d %d | %s\n",
                     dialog->text.empty() ? "-" : dialog->text.c_str(), l, t, rt, b, w->w(), w->h(),
                     static_cast<int>(dialog->baseY), r->text.c_str());
    }
    std::fclose(f);
}

static const BackendOps FltkOps = {
    Created, Destroyed, Changed, EditReplaced, FocusChanged, CursorChanged, Wait, OpenFile, Help,
    DialogFont, TextExtent, TextInk,
};

// The templates were laid out for Arial: Liberation Sans has its metrics,
// so it is the face of every control where fontconfig has it (FLTK's own
// sans face stays otherwise).
static void UseDialogFace(void)
{
    FcPattern *want = FcNameParse(reinterpret_cast<const FcChar8 *>("Liberation Sans"));
    FcObjectSet *family = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet *found = want && family ? FcFontList(nullptr, want, family) : nullptr;
    if (found && found->nfont > 0)
        Fl::set_font(FL_HELVETICA, " Liberation Sans");
    if (found)
        FcFontSetDestroy(found);
    if (family)
        FcObjectSetDestroy(family);
    if (want)
        FcPatternDestroy(want);
}

void SetDisplayLostHook(DisplayLostHook hook)
{
    Fltk.lostHook = hook;
}

// Xlib's I/O error handler: the connection is gone and may not be used
// again, so nothing of FLTK's or the model's runs; Xlib would end the
// process itself if this returned.
static int DisplayLost(Display *)
{
    std::fprintf(stderr, "%s: the connection to the display was lost\n",
                 program_invocation_short_name);
    std::fflush(stderr);
    if (Fltk.lostHook)
        Fltk.lostHook();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(DisplayLostStatus);
}

// XOpenDisplay waits without end for a server that took the connection but
// does not answer (a stopped one). It runs on a thread of its own, and after
// timeoutMs the start goes on without it; a connection that comes later is
// left to the abandoned thread.
struct DisplayOpening {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    Display *display = nullptr;
};

static Display *OpenDisplayWithin(int timeoutMs)
{
    DisplayOpening *o = new DisplayOpening;
    std::thread([o] {
        Display *d = XOpenDisplay(nullptr);
        std::unique_lock<std::mutex> held(o->lock);
        o->display = d;
        o->finished = true;
        if (o->abandoned) {
            held.unlock();
            delete o;
            return;
        }
        o->done.notify_one();
    }).detach();
    std::unique_lock<std::mutex> held(o->lock);
    if (!o->done.wait_for(held, std::chrono::milliseconds(timeoutMs), [o] { return o->finished; })) {
        o->abandoned = true;
        return nullptr;
    }
    Display *d = o->display;
    held.unlock();
    delete o;
    return d;
}

// Returns null when no display can be opened in time: FLTK itself would end
// the process instead, or wait for ever.
const BackendOps *StartFltkBackend(void)
{
    Display *d = OpenDisplayWithin(DisplayOpenTimeoutMs);
    if (!d)
        return nullptr;
    fl_open_display(d);
    XSetIOErrorHandler(DisplayLost); // after FLTK's own, which ends with status 1
    UseDialogFace();
    FL_NORMAL_SIZE = 10; // DejaVu Sans gives base units of 6 x 13
    Fl::option(Fl::OPTION_FNFC_USES_GTK, false); // the GTK chooser starves timers
    fl_register_images(); // pictures in help pages
    Fltk.cursor = LoadCursor(0, IDC_ARROW);
    return &FltkOps;
}
