/* An extra closing brace: reported with its line, and formatted all the same. */
int twice(int x)
{
    return 2 * x;
}
}
#if DEBUG
int debug_level = 1;
