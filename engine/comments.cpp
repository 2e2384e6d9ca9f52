// Comments and literals: copied byte for byte; only the lines a block
// comment continues on are re-indented, after its opening's column. A
// comment that is a "tevra off" or "tevra on" marker starts or ends a
// stretch of lines that keep their own leading white space.
#include "engine/state.h"

// A block comment's line end: the next line is re-indented after the
// opening at column s (under -cn at its input column plus shift), or, in a
// stretch between the markers, keeps its blanks and tabs.
static void TakeCommentLineEnd(int32_t s, int32_t shift, int32_t textColumn)
{
    EngineStateRecord &E = EngineState;
    WriteChar('\n');
    if (E.LineEndFlags & LineKeepLeading) {
        ReadChar();
        return;
    }
    E.AtLineStart = true;
    ReadChar();
    // The blanks and tabs that open the next line, as far as the buffer
    // holds them, at once (byte at a time, one by one).
    if ((E.CurrentChar == ' ' || E.CurrentChar == '\t') && !E.EndOfInput && !E.RunsOff) {
        int32_t column;
        const uint8_t *p = SkipLeadingBlanks(E.InPtr - 1, column);
        E.InputColumn = column;
        E.PreviousChar = p[-1];
        E.InPtr = p;
        FetchChar();
    }
    while ((E.CurrentChar == ' ' || E.CurrentChar == '\t') && !E.EndOfInput)
        ReadChar();
    if (!Options.CommentIndent)
        E.CurrentIndent = shift + E.InputColumn;
    else if (E.CommentText)
        E.CurrentIndent = E.CurrentChar == '*' ? s + Options.CommentContIndent : textColumn;
}

// The rest of a comment after its opening, through its closing "*/" or up to
// its line end.
static void CopyCommentRest(bool block, int32_t s, int32_t shift, int32_t textColumn)
{
    EngineStateRecord &E = EngineState;
    // Under comment-text each continuation line's first byte decides its
    // place, so no run goes past a line end.
    const uint8_t *runClass = !block ? LineCommentClass
                              : Options.CommentIndent && !E.CommentText ? IndentedCommentClass
                                                                        : BlockCommentClass;
    while (!E.EndOfInput) {
        // A run that ended inside a continuation line's leading white space
        // (at the end of the input buffer) leaves the rest of it to drop here.
        if (E.AtLineStart && (E.CurrentChar == ' ' || E.CurrentChar == '\t')) {
            ReadChar();
            continue;
        }
        if (CanRun(runClass) && Run(ModeCopy, runClass) != RunTookNothing)
            continue;
        if (E.CurrentChar == '\n') {
            if (!block)
                break;
            TakeCommentLineEnd(s, shift, textColumn);
        } else {
            WriteChar(E.CurrentChar);
            ReadChar();
        }
        if (block && E.CurrentChar == '/' && E.PreviousChar == '*') {
            WriteChar('/');
            ReadChar();
            break;
        }
    }
}

// Does the comment close right after a marker's words? A block comment's
// "*/" is taken here; an asterisk without its "/" is taken too and the
// comment goes on.
static bool MarkerCloses(bool block)
{
    EngineStateRecord &E = EngineState;
    if (!block)
        return E.CurrentChar == '\n' || E.EndOfInput;
    if (E.CurrentChar != '*' || E.EndOfInput)
        return false;
    WriteChar('*');
    ReadChar();
    if (E.CurrentChar != '/' || E.EndOfInput)
        return false;
    WriteChar('/');
    ReadChar();
    return true;
}

void HandleSlash(void)
{
    EngineStateRecord &E = EngineState;
    int32_t c0 = E.InputColumn;
    int32_t savedIndent = E.CurrentIndent;
    int32_t shift = 0;

    ReadChar();
    if (E.CurrentChar != '*' && E.CurrentChar != '/') {
        WriteChar('/');
        E.LastCode = '/'; // a division
        return;
    }
    bool block = E.CurrentChar == '*';
    if (!Options.CommentIndent && E.AtLineStart)
        E.CurrentIndent = c0;
    WriteChar('/');
    // its continuation lines are the comment's, not the code's
    SetInComment(block);
    E.CommentColumn = c0;
    E.CommentOutput = E.OutputColumn - 1;
    int32_t s = E.OutputColumn - 1;
    if (Options.CommentIndent)
        E.CurrentIndent = s + Options.CommentContIndent;
    else
        shift = s - c0;
    // The asterisk of the opening is no closing one: "/*/" stays open.
    WriteChar(E.CurrentChar);
    ReadChar();

    const int32_t textColumn = block && E.CommentText && Options.CommentIndent ? CommentTextColumn(s) : 0;
    int marker = MayBeMarkerHere() ? CopyMarkerText() : MarkerNone;
    if (marker != MarkerNone && MarkerCloses(block)) {
        if (marker == MarkerOff)
            SetLineEndFlags(E.LineEndFlags | LineKeepLeading);
        else
            SetLineEndFlags(E.LineEndFlags & static_cast<uint8_t>(~LineKeepLeading));
    } else {
        CopyCommentRest(block, s, shift, textColumn);
    }
    SetInComment(false);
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
