// Words: the descent's keywords and the directive names, read whole into
// the pending word and looked up in their tables.
#include "engine/state.h"

// The lengths must match the names, since LookupWord compares them first; else and elif share one
// kind.
static const WordEntry DirectiveTable[] = {
    {"if", 2, CondOpen},          {"ifdef", 5, CondOpen},   {"ifndef", 6, CondOpen},
    {"else", 4, CondAlternative}, {"elif", 4, CondAlternative}, {"endif", 5, CondClose},
};

// Fills the pending word from the current character on, in one block when the word ends inside the
// buffer, otherwise byte by byte.
void ScanWord(void)
{
    EngineStateRecord &E = EngineState;
    // CurrentChar has already been taken from the buffer, so the word starts one byte before
    // InPtr.
    if (IsWordChar(E.CurrentChar) && !E.EndOfInput && !EngineByteAtATime) {
        // Straight from the buffer when the word ends inside it.
        const uint8_t *start = E.InPtr - 1, *q = E.InPtr;
        // No bound is tested here; the zero sentinel after the input must stop the loop.
        while (IsWordChar(*q))
            q++;
        if (q - start > WordMax)
            q = start + WordMax; // the rest is the long word's tail
        // A word that touches InEnd may go on in the next piece, so it is left, with nothing
        // changed, to the loop below.
        if (q < E.InEnd) {
            int32_t n = static_cast<int32_t>(q - start);
            // 16 bytes from start lie in the buffer, its sentinel zeros or Pushback
            if (n <= 16)
                std::memcpy(E.PendingWord, start, 16);
            else
                std::memcpy(E.PendingWord, start, static_cast<size_t>(n));
            // Cuts off what the 16-byte copy brought along: for "if", n is 2 and byte 2 becomes
            // the terminator.
            E.PendingWord[n] = 0;
            E.PendingLength = n;
            // A word of exactly WordMax characters is long only if another word character follows.
            E.LongWord = n == WordMax && IsWordChar(*q);
            E.InputColumn += n;
            E.PreviousChar = q[-1];
            E.InPtr = q;
            FetchChar();
            return;
        }
    }
    while (E.PendingLength < WordMax && IsWordChar(E.CurrentChar) && !E.EndOfInput) {
        E.PendingWord[E.PendingLength++] = static_cast<char>(E.CurrentChar);
        ReadChar();
    }
    E.PendingWord[E.PendingLength] = 0;
    E.LongWord = E.PendingLength == WordMax && IsWordChar(E.CurrentChar) && !E.EndOfInput;
}

template <size_t N>
static int16_t LookupWord(const WordEntry (&table)[N])
{
    EngineStateRecord &E = EngineState;
    // A long word holds just its first WordMax characters, so a match on them would be false.
    if (E.PendingLength == 0 || E.LongWord)
        return 0;
    for (const WordEntry &w : table) {
        if (w.Name[0] == E.PendingWord[0] && w.Length == E.PendingLength &&
            SameWord(w.Name, reinterpret_cast<const uint8_t *>(E.PendingWord), w.Length))
            return w.Kind;
    }
    return 0;
}

int16_t ClassifyDirective(void)
{
    // A word already pending is classified as it stands; scanning again would append to it.
    if (!WordPending())
        ScanWord();
    return LookupWord(DirectiveTable);
}

void WriteWord(void)
{
    EngineStateRecord &E = EngineState;
    if (E.PendingLength > 0) {
        if (E.AtLineStart) {
            E.AtLineStart = false;
            // InputColumn is already past the held characters: a five-letter word ending at column
            // 9 began at 4.
            EmitIndent(IndentOfLine(reinterpret_cast<const uint8_t *>(E.PendingWord), E.PendingLength,
                                    E.InputColumn - E.PendingLength, LineFromWord));
        }
        PutBytes(reinterpret_cast<const uint8_t *>(E.PendingWord), static_cast<size_t>(E.PendingLength));
        E.OutputColumn += E.PendingLength;
        E.LastCode = static_cast<uint8_t>(E.PendingWord[E.PendingLength - 1]);
    }
    // The tail was never stored, so it passes straight from input to output.
    if (E.LongWord) {
        while (IsWordChar(E.CurrentChar) && !E.EndOfInput) {
            WriteChar(E.CurrentChar);
            ReadChar();
        }
        E.LongWord = false;
    }
    E.PendingLength = 0;
}
