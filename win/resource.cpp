// The programs' resources: dialog templates and menus, registered by name
// as constant tables and looked up without regard to case.
#include "win/layer.h"

#include <strings.h>

struct NamedTemplate {
    std::string name;
    const DialogTemplate *tpl;
};
struct NamedMenu {
    std::string name;
    const MenuTemplate *tpl;
};

static std::vector<NamedTemplate> Dialogs;
static std::vector<NamedMenu> Menus; // HMENU i+1 is Menus[i]

void ForgetResources(void)
{
    Dialogs.clear();
    Menus.clear();
}

int RegisterDialogTemplate(const char *name, const DialogTemplate *tpl)
{
    if (!name || !tpl)
        return -1;
    for (const NamedTemplate &d : Dialogs)
        if (strcasecmp(d.name.c_str(), name) == 0)
            return d.tpl == tpl ? 0 : -1;
    Dialogs.push_back(NamedTemplate{name, tpl});
    return 0;
}

const DialogTemplate *FindDialogTemplate(const char *name)
{
    if (!name)
        return nullptr;
    for (const NamedTemplate &d : Dialogs)
        if (strcasecmp(d.name.c_str(), name) == 0)
            return d.tpl;
    return nullptr;
}

int RegisterMenuTemplate(const char *name, const MenuTemplate *tpl)
{
    if (!name || !tpl)
        return -1;
    for (const NamedMenu &m : Menus)
        if (strcasecmp(m.name.c_str(), name) == 0)
            return m.tpl == tpl ? 0 : -1;
    Menus.push_back(NamedMenu{name, tpl});
    return 0;
}

// Returns the menu's handle, or 0 when no menu of that name is registered.
HMENU LoadMenuByName(const char *name)
{
    for (size_t i = 0; i < Menus.size(); ++i)
        if (strcasecmp(Menus[i].name.c_str(), name) == 0)
            return static_cast<HMENU>(i + 1);
    return 0;
}

const MenuTemplate *FindMenuTemplate(HMENU menu)
{
    return menu >= 1 && menu <= Menus.size() ? Menus[menu - 1u].tpl : nullptr;
}

HMENU LoadMenu(HINSTANCE, const char *name)
{
    return name ? LoadMenuByName(name) : 0;
}
