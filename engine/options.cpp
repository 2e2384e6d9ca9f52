// The settings record and the run's finding count, shared by every layer.
#include "engine/engine.h"

#include <cstring>

// The values are positional, so their order must follow the fields of OptionsRecord; Layout 0
// starts with no layout rule on.
const OptionsRecord InitialOptions = {
    1,        // Backup
    ".bak",   // BackupExt
    0,        // Ack
    4,        // IndentStep
    0,        // IndentBlockDelim
    0,        // IndentCase
    1,        // CommentIndent
    3,        // CommentContIndent
    8,        // TabStep
    1,        // UseTabs
    0,        // SearchDirMax
    0,        // Layout
};

// LayoutText writes names in this order. A name must hold no comma, which ParseLayout splits at,
// nor be "all" or "none", which it tests first.
const LayoutName LayoutNames[] = {
    {"else-if-flat", LayoutElseIfFlat}, {"labels-left", LayoutLabelsLeft},
    {"pp-body", LayoutPpBody},          {"paren-break", LayoutParenBreak},
    {"continuation", LayoutContinuation}, {"define-body", LayoutDefineBody},
    {"comment-text", LayoutCommentText}, {"loop-macros", LayoutLoopMacros},
    {"case-brace", LayoutCaseBrace},    {"double-brace", LayoutDoubleBrace},
    {"init-align", LayoutInitAlign},    {"keep-align", LayoutKeepAlign},
    {"macro-calls", LayoutMacroCalls},  {"extern-c", LayoutExternC},
    {"own-step", LayoutOwnStep},        {"brace-chain", LayoutBraceChain},
    {"paren-close", LayoutParenClose},  {"body-comments", LayoutBodyComments},
    {"assign-align", LayoutAssignAlign}, {"cond-colon", LayoutCondColon},
    {"splice-align", LayoutSpliceAlign}, {"paren-fit", LayoutParenFit},
};
const int LayoutNameCount = sizeof LayoutNames / sizeof LayoutNames[0];

// Collects the bits in a local, so an unknown name returns -1 with *layout untouched; empty text
// stores 0.
int ParseLayout(const char *text, uint32_t *layout)
{
    uint32_t bits = 0;
    const char *p = text;
    while (*p) {
        const char *end = std::strchr(p, ',');
        size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        bool known = false;
        if (n == 3 && std::strncmp(p, "all", 3) == 0) {
            // Names apply left to right: "all" and "none" replace what came before, so
            // "labels-left,none,pp-body" leaves only pp-body.
            bits = LayoutAll;
            known = true;
        } else if (n == 4 && std::strncmp(p, "none", 4) == 0) {
            bits = 0;
            known = true;
        } else {
            for (int i = 0; i < LayoutNameCount && !known; i++) {
                // The lengths must agree first, or "paren" would match the start of "paren-break".
                if (std::strlen(LayoutNames[i].Name) == n && std::strncmp(p, LayoutNames[i].Name, n) == 0) {
                    bits |= LayoutNames[i].Bit;
                    known = true;
                }
            }
        }
        // an empty name between commas is a slip, not a rule
        if (!known && n > 0)
            return -1;
        p += n;
        if (*p == ',')
            p++;
    }
    *layout = bits;
    return 0;
}

// Returns the length written, or -1 when a name does not fit; out then keeps the whole names
// before it, terminated.
int LayoutText(uint32_t layout, char *out, size_t size)
{
    size_t len = 0;
    if (size == 0)
        return -1;
    out[0] = '\0';
    for (int i = 0; i < LayoutNameCount; i++) {
        if (!(layout & LayoutNames[i].Bit))
            continue;
        size_t n = std::strlen(LayoutNames[i].Name);
        // Counts the comma and the terminator: "paren-fit" after "pp-body" needs 7 + 1 + 9 + 1 =
        // 18 bytes.
        if (len + (len > 0) + n + 1 > size)
            return -1;
        if (len > 0)
            out[len++] = ',';
        // The terminator is copied too; the next comma overwrites it.
        std::memcpy(out + len, LayoutNames[i].Name, n + 1);
        len += n;
    }
    return static_cast<int>(len);
}

OptionsRecord Options = InitialOptions;
// Each thread counts its own findings, while Options is shared by all threads.
thread_local int32_t ErrorCount;
// May stay null: Report still counts the finding and skips the call.
EngineReportFn EngineReport;
