// The FLTK backend of the window layer: mirrors the model's windows in real
// FLTK widgets and turns what the user does into the layer's User* calls.
// The model stays authoritative; every widget is re-synced from its record.
#include "win/layer.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Chooser.H>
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

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>

static struct {
    int syncing;          // our own updates are under way: widgets do not report them
    HCURSOR cursor;       // what every shown window shows
    HWND xFocusWanted;    // top-level window to get the X keyboard focus once mapped
    HWND xFocused;        // the top-level window we last gave the X focus
    Fl_Help_Dialog *help; // the help viewer, made on first use
    std::vector<HWND> pendingPanes; // panes with appended text not yet in their buffer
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

// A top-level window: the Fl_Window is the client area plus the menu bar.
struct TopWindow : Fl_Double_Window {
    Fl_Menu_Bar *bar = nullptr;
    int barHeight = 0;
    bool sizable = false;              // the user may resize it
    std::vector<Fl_Menu_Item> items;   // the menu bar's items
    std::deque<std::string> labels;    // their texts
    std::vector<Geometry> requested;   // our moves the X server has not echoed yet

    TopWindow(const Geometry &g) : Fl_Double_Window(g.x, g.y, g.w, g.h)
    {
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
        resize(g.x, g.y, g.w, g.h);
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
                if ((Fl::event_state() & FL_ALT) && MenuHasMnemonic(Fl::event_key()) && !Blocked(hwnd))
                    return e == FL_SHORTCUT ? Fl_Double_Window::handle(e) : 0;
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

// A static text; the letter after '&' is underlined.
struct StaticText : Fl_Box {
    StaticText() : Fl_Box(0, 0, 0, 0)
    {
        box(FL_FLAT_BOX);
        set_flag(SHORTCUT_LABEL);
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
    if (what & ChangedVisible)
        SyncVisible(r, w); // last, so a window shows up complete
}

// The widget for a record, by kind and style.
static Fl_Widget *MakeWidget(const WindowRecord *r)
{
    switch (r->kind) {
    case KindEdit:
        if (r->style & ES_MULTILINE) {
            EditPane *p = new EditPane;
            p->box(FL_DOWN_BOX);
            if (!(r->style & (ES_AUTOHSCROLL | WS_HSCROLL)))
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
        if (const MenuTemplate *m = r->menu ? FindMenuTemplate(r->menu) : nullptr) {
            t->barHeight = FrameOf(r).menuBar;
            t->BuildMenu(m, hwnd);
        }
        w = t;
    } else {
        w = MakeWidget(r);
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

// The OPENFILENAME filter pairs as FLTK's "Name (pattern)\tName (pattern)";
// "*.c;*.h" becomes "{*.c,*.h}", and "*.*" matches names without a dot, too.
static std::string ChooserFilter(const char *pairs, int *count)
{
    std::string out;
    *count = 0;
    if (!pairs)
        return out;
    while (*pairs) {
        const char *name = pairs;
        const char *pattern = name + std::strlen(name) + 1;
        if (!*pattern)
            break;
        std::string alts, one;
        int alternatives = 0;
        for (const char *p = pattern;; ++p) {
            if (*p == ';' || *p == '\0') {
                if (one == "*.*")
                    one = "*";
                if (!one.empty())
                    alts += (alternatives++ ? "," : "") + one;
                one.clear();
                if (!*p)
                    break;
            } else if (*p != ' ') {
                one += *p;
            }
        }
        // The name without a pattern of its own, escaped for FLTK's menu.
        std::string label;
        for (const char *p = name; *p && *p != '(' && *p != '\t'; ++p) {
            if (*p == '/' || *p == '\\' || *p == '_')
                label += '\\';
            label += *p == '&' ? "&&" : std::string(1, *p);
        }
        while (!label.empty() && label.back() == ' ')
            label.pop_back();
        if (!out.empty())
            out += '\t';
        out += label + " (" + (alternatives > 1 ? "{" + alts + "}" : alts) + ")";
        ++*count;
        pairs = pattern + std::strlen(pattern) + 1;
    }
    return out;
}

static int OpenFile(OPENFILENAME *ofn)
{
    if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0)
        return -1;
    int filters = 0;
    std::string filter = ChooserFilter(ofn->lpstrFilter, &filters);
    const char *dir = ofn->lpstrInitialDir && *ofn->lpstrInitialDir ? ofn->lpstrInitialDir : ".";
    Fl_Group::current(nullptr);
    Fl_File_Chooser chooser(dir, filter.empty() ? "*" : filter.c_str(), Fl_File_Chooser::SINGLE,
                            ofn->lpstrTitle ? ofn->lpstrTitle : "Open");
    chooser.preview(0);
    if (ofn->nFilterIndex >= 1)
        chooser.filter_value(static_cast<int>(ofn->nFilterIndex) - 1);
    if (*ofn->lpstrFile && !std::strpbrk(ofn->lpstrFile, "*?"))
        chooser.value(ofn->lpstrFile);
    chooser.show();
    // Centred over the owner; show() itself puts the box under the mouse.
    Fl_Window *box = chooser.newButton->window();
    WindowRecord *owner = FindWindowRecord(ofn->hwndOwner);
    if (box && owner && !owner->parent) {
        RECT o = owner->rect;
        int sx, sy, sw, sh;
        Fl::screen_xywh(sx, sy, sw, sh, (o.left + o.right) / 2, (o.top + o.bottom) / 2);
        int x = std::max(sx, std::min((o.left + o.right - box->w()) / 2, sx + sw - box->w()));
        int y = std::max(sy, std::min((o.top + o.bottom - box->h()) / 2, sy + sh - box->h()));
        box->position(x, y);
    }
    bool focused = false;
    while (chooser.shown()) {
        PumpPending(); // timers and posted messages keep running meanwhile
        FlushPanes();
        if (box && !focused && box->shown()) {
            // The box takes the keyboard once it is mapped.
            XWindowAttributes a;
            if (XGetWindowAttributes(fl_display, fl_xid(box), &a) && a.map_state == IsViewable) {
                XSetInputFocus(fl_display, fl_xid(box), RevertToParent, CurrentTime);
                focused = true;
            }
        }
        int32_t delay = NextTimerDelay();
        Fl::wait(delay < 0 ? 1e20 : delay / 1000.0);
    }
    // The box took the X focus with it; give it back to the model's window.
    Fltk.xFocused = 0;
    WantXFocus(TopLevelOf(GetFocus()));
    const char *chosen = chooser.count() > 0 ? chooser.value(1) : nullptr;
    if (!chosen || !*chosen)
        return 0;
    char full[FL_PATH_MAX];
    fl_filename_absolute(full, sizeof full, chosen);
    size_t len = std::strlen(full);
    if (len >= ofn->nMaxFile)
        return 0;
    std::memcpy(ofn->lpstrFile, full, len + 1);
    if (chooser.filter_value() < filters)
        ofn->nFilterIndex = static_cast<uint32_t>(chooser.filter_value()) + 1;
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

static const BackendOps FltkOps = {
    Created, Destroyed, Changed, EditReplaced, FocusChanged, CursorChanged, Wait, OpenFile, Help,
};

// Returns null when no display can be opened: FLTK itself would end the
// process instead.
const BackendOps *StartFltkBackend(void)
{
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return nullptr;
    fl_open_display(d);
    FL_NORMAL_SIZE = 10; // DejaVu Sans gives base units of 6 x 13
    Fl::option(Fl::OPTION_FNFC_USES_GTK, false); // the GTK chooser starves timers
    fl_register_images(); // pictures in help pages
    Fltk.cursor = LoadCursor(0, IDC_ARROW);
    return &FltkOps;
}
