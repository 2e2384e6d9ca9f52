// Comments and literals: copied byte for byte; only the lines a block
// comment continues on are re-indented, after its opening's column.
#include "engine/state.h"

void HandleSlash(void)
{
    EngineStateRecord &E = EngineState;
    int32_t c0 = E.InputColumn;
    int32_t savedIndent = E.CurrentIndent;
    int32_t shift = 0;

    ReadChar();
    if (E.CurrentChar != '*' && E.CurrentChar != '/') {
        WriteChar('/');
        return;
    }
    bool block = E.CurrentChar == '*';
    if (!Options.CommentIndent && E.AtLineStart)
        E.CurrentIndent = c0;
    WriteChar('/');
    int32_t s = E.OutputColumn - 1;
    if (Options.CommentIndent)
        E.CurrentIndent = s + Options.CommentContIndent;
    else
        shift = s - c0;

    // The asterisk of the opening is no closing one: "/*/" stays open.
    bool pastOpening = false;
    const uint8_t *runClass = !block ? LineCommentClass
                              : Options.CommentIndent ? IndentedCommentClass : BlockCommentClass;
    while (!E.EndOfInput) {
        // A run that ended inside a continuation line's leading white space
        // (at the end of the input buffer) leaves the rest of it to drop here.
        if (E.AtLineStart && (E.CurrentChar == ' ' || E.CurrentChar == '\t')) {
            ReadChar();
            continue;
        }
        if (pastOpening && CanRun(runClass) && Run(ModeCopy, runClass) != RunTookNothing)
            continue;
        if (E.CurrentChar == '\n') {
            if (!block)
                break;
            WriteChar('\n');
            E.AtLineStart = true;
            do
                ReadChar();
            while ((E.CurrentChar == ' ' || E.CurrentChar == '\t') && !E.EndOfInput);
            if (!Options.CommentIndent)
                E.CurrentIndent = shift + E.InputColumn;
        } else {
            WriteChar(E.CurrentChar);
            ReadChar();
        }
        if (block && E.CurrentChar == '/' && E.PreviousChar == '*' && pastOpening) {
            WriteChar('/');
            ReadChar();
            break;
        }
        pastOpening = true;
    }
    E.CurrentIndent = savedIndent;
}

// Copies a literal from its opening mark to the next closing mark that no
// backslash escapes; the byte after a backslash is written unlooked at.
static void CopyLiteral(uint8_t quote)
{
    EngineStateRecord &E = EngineState;
    const uint8_t *runClass = quote == '"' ? StringClass : CharClass;
    WriteChar(E.CurrentChar);
    ReadChar();
    while (!E.EndOfInput) {
        uint8_t c = E.CurrentChar;
        if (c == quote) {
            WriteChar(c);
            ReadChar();
            return;
        }
        if (c == '\\') {
            WriteChar(c);
            ReadChar();
            if (E.EndOfInput)
                break;
            WriteChar(E.CurrentChar);
            ReadChar();
        } else if (CanRun(runClass) && Run(ModeCopy, runClass) != RunTookNothing) {
            continue;
        } else {
            WriteChar(c);
            ReadChar();
        }
    }
}

void CopyStringLiteral(void)
{
    CopyLiteral('"');
}

void CopyCharLiteral(void)
{
    CopyLiteral('\'');
}
