// Preprocessor lines: copied as they stand. The conditionals among them
// keep the nesting as it was at their #if, so that every branch of an
// #if/#elif/#else starts from the same nesting.
#include "engine/state.h"

void SaveSlot(int32_t index)
{
    EngineStateRecord &E = EngineState;
    size_t capacity = BlockCapacity(E.UndoLog) / sizeof(UndoEntry);
    if (E.UndoCount == capacity)
        E.UndoLog = static_cast<UndoEntry *>(
            ReallocZeroed(E.UndoLog, (capacity < 8 ? 8 : capacity * 2) * sizeof(UndoEntry)));
    NestingEntry &slot = E.NestingStack[index];
    E.UndoLog[E.UndoCount++] = {index, slot.Indent, slot.Kind, slot.SavedAt};
    slot.SavedAt = static_cast<uint32_t>(E.UndoCount);
}

static size_t ConditionalCapacity(void)
{
    return BlockCapacity(EngineState.ConditionalStack) / sizeof(ConditionalEntry);
}

static void OpenConditional(void)
{
    EngineStateRecord &E = EngineState;
    E.ConditionalDepth++;
    if (static_cast<size_t>(E.ConditionalDepth) == ConditionalCapacity())
        E.ConditionalStack = static_cast<ConditionalEntry *>(ReallocZeroed(
            E.ConditionalStack, (ConditionalCapacity() + 8) * sizeof(ConditionalEntry)));
    ConditionalEntry &c = E.ConditionalStack[E.ConditionalDepth];
    c.Mark = E.UndoCount;
    c.SavedTop = E.NestingTop;
    c.MaxSavedTop = E.NestingTop;
    if (E.ConditionalDepth > 1 && E.ConditionalStack[E.ConditionalDepth - 1].MaxSavedTop > c.MaxSavedTop)
        c.MaxSavedTop = E.ConditionalStack[E.ConditionalDepth - 1].MaxSavedTop;
}

// Puts the nesting back as it was at the innermost #if.
static void RestoreConditional(void)
{
    EngineStateRecord &E = EngineState;
    const ConditionalEntry &c = E.ConditionalStack[E.ConditionalDepth];
    while (E.UndoCount > c.Mark) {
        const UndoEntry &u = E.UndoLog[--E.UndoCount];
        NestingEntry &slot = E.NestingStack[u.Index];
        slot.Indent = u.Indent;
        slot.Kind = u.Kind;
        slot.SavedAt = u.SavedAt;
    }
    E.NestingTop = c.SavedTop;
}

// Drops the innermost conditional. The log it added stays for the enclosing
// ones; with none left open, it is emptied.
static void CloseConditional(void)
{
    EngineStateRecord &E = EngineState;
    E.ConditionalDepth--;
    if (E.ConditionalDepth == 0) {
        for (size_t i = 0; i < E.UndoCount; i++)
            E.NestingStack[E.UndoLog[i].Index].SavedAt = 0;
        E.UndoCount = 0;
    }
}

void HandleDirective(void)
{
    EngineStateRecord &E = EngineState;
    // In a #define body laid out as code, "#" and "##" are operators.
    if (E.LineEndFlags & LineInDefine) {
        WriteChar('#');
        ReadChar();
        return;
    }
    E.AtLineStart = false;
    WriteChar('#');
    ReadChar();

    switch (ClassifyDirective()) {
    case CondOpen:
        OpenConditional();
        break;
    case CondAlternative:
        if (E.ConditionalDepth <= 0) {
            Report(FindingNonMatchingCond, E.LineNumber);
        } else {
            RestoreConditional();
            E.CurrentIndent = TopEntry().Indent;
        }
        break;
    case CondClose:
        if (E.ConditionalDepth <= 0) {
            Report(FindingNonMatchingCond, E.LineNumber);
        } else {
            CloseConditional();
        }
        break;
    default:
        // "# define" too, blanks or tabs after the "#" (copied as the rest of
        // the line would be)
        if (E.DefineBody && E.PendingLength == 0 && (E.CurrentChar == ' ' || E.CurrentChar == '\t') &&
            !E.EndOfInput) {
            while ((E.CurrentChar == ' ' || E.CurrentChar == '\t') && !E.EndOfInput) {
                WriteChar(E.CurrentChar);
                ReadChar();
            }
            ScanWord();
        }
        if (E.DefineBody && E.PendingLength == 6 && !E.LongWord &&
            std::memcmp(E.PendingWord, "define", 6) == 0) {
            WriteWord();
            FormatDefineBody();
            return;
        }
        break;
    }
    WriteWord();

    while (!E.EndOfInput) {
        // words are copied whole like everything else on the line
        if (CanRun(DirectiveClass) && Run(ModeCopy, DirectiveClass) != RunTookNothing)
            continue;
        uint8_t c = E.CurrentChar;
        if (c == '\n') {
            TakeLineEnd();
            return;
        }
        if (c == '\\') {
            // a continuation line is copied as it stands, leading blanks too
            WriteChar('\\');
            ReadChar();
            if (E.CurrentChar == '\n' && !E.EndOfInput) {
                WriteChar('\n');
                ReadChar();
            }
        } else if (!HandleCommonByte(c, CommonComments | CommonLiterals)) {
            WriteChar(c);
            ReadChar();
        }
    }
}
