// File-system services for the rest of the program: byte streams over file
// descriptors or memory, path split and join, directory listing with the
// attributes the file search filters on, file status, and the primitives the
// per-file update replaces a file with. Nothing here reports to the user:
// every failure is a return code and errno is left as the system set it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>

// ---------------------------------------------------------------------------
// Streams
//
// A TextStream is a plain buffer over a file descriptor (or, for tests and the
// fuzz target, over memory). The engine reads and writes the buffer directly:
// a reader consumes Buffer[Pos .. Length) and calls StreamFill when it is used
// up; a writer appends at Buffer[Length] and calls StreamFlush when Length
// reaches Capacity. Bytes pass unchanged in both directions: line ends, CR
// and byte 26 are the engine's business, not the stream's.
//
// Invariants: Pos <= Length <= Capacity. A reader's Buffer[Length] is always
// readable and 0, a sentinel that lets scanning loops run without a bound
// check; so are the StreamSentinelZeros - 1 bytes after it, so that a
// 16-byte load at the sentinel reads nothing undefined. Once AtEnd or Failed is set on a reader, StreamFill returns 0
// without reading. Once Failed is set on a
// writer, StreamFlush discards what it is given.
// ---------------------------------------------------------------------------

struct TextStream {
    int Fd;                  // file descriptor, or -1 for a memory stream
    uint8_t *Buffer;         // the stream's own buffer
    size_t Pos;              // reader: next byte to take
    size_t Length;           // reader: bytes valid in Buffer; writer: bytes waiting
    size_t Capacity;         // size of Buffer
    bool Writing;            // opened for writing
    bool AtEnd;              // reader: the input has no more bytes
    bool Failed;             // a read or write reported an error
    bool OwnsBuffer;         // Buffer was allocated here and is freed on close
    bool OwnsFd;             // Fd is closed on close
    std::string *Sink;       // memory writer: flushed bytes are appended here
    const uint8_t *Source;   // memory reader: the caller's bytes not yet taken
    size_t SourceLeft;       // memory reader: how many of them
    size_t Piece;            // memory reader: most bytes served by one fill
    uint64_t Transferred;    // bytes read from or written to the descriptor
    uint64_t Limit;          // writer: most bytes it may take; 0 is no limit
    // writer: also hands every flushed stretch to Consumer (before writing
    // it to the descriptor, if there is one)
    void (*Consumer)(void *context, const uint8_t *data, size_t length);
    void *ConsumerContext;
    int Error;               // errno of the first failure, once Failed is set
};

enum { StreamBufferSize = 1 << 16 };
// Every buffer the streams allocate has this many readable and writable
// bytes past Capacity, so that short fixed-size copies may run over the end.
enum { StreamBufferSlack = 64, StreamSentinelZeros = 32 };

// Opens path for reading; a symbolic link is not followed (ELOOP), and a
// FIFO does not block the open. Returns 0, or -1 with errno set (nothing to
// close).
int StreamOpenRead(TextStream *s, const char *path);
// Opens the entry name of the directory dirFd for reading, the same way.
int StreamOpenReadAt(TextStream *s, int dirFd, const char *name);
// Creates path for writing with O_EXCL, so no existing file is ever truncated,
// and the given permission bits. Returns 0, or -1 with errno set.
int StreamCreate(TextStream *s, const char *path, mode_t mode);
// Creates the entry name of the directory dirFd the same way; a link under
// that name is never followed.
int StreamCreateAt(TextStream *s, int dirFd, const char *name, mode_t mode);
// Wraps a descriptor the caller keeps (standard input or output).
void StreamAttach(TextStream *s, int fd, bool writing);
// A reader over bytes the caller keeps alive until the stream is closed;
// they are served in buffer-sized pieces like a file's.
void StreamOpenMemoryRead(TextStream *s, const void *data, size_t size);
// The same in pieces of at most piece bytes (at least 1), as a pipe may
// deliver them: tests use it to put buffer ends everywhere.
void StreamOpenMemoryReadPieces(TextStream *s, const void *data, size_t size, size_t piece);
// A writer that appends what it flushes to *sink.
void StreamOpenMemoryWrite(TextStream *s, std::string *sink);
// A writer that hands what it flushes to consumer and keeps nothing.
void StreamOpenConsumerWrite(TextStream *s, void (*consumer)(void *, const uint8_t *, size_t),
                             void *context);

// Reader: refills Buffer. Returns the number of bytes now available (Pos 0),
// or 0 at the end of the input or after a read error (AtEnd or Failed set).
size_t StreamFill(TextStream *s);
// Writer: writes out Buffer[0 .. Length) and empties it. Returns 0, or -1
// once a write has failed (Failed set; later writes are dropped). A write
// that would take the stream past Limit fails with EFBIG, writing nothing.
int StreamFlush(TextStream *s);
// Flushes a writer, closes the descriptor if owned, frees the buffer.
// Returns 0, or -1 when a write or the close failed (or had failed before).
int StreamClose(TextStream *s);

// Test hook: when set to n >= 0, the read that would take a reader past n
// bytes from its descriptor fails with EIO, once. -1 (the default) is off.
extern int64_t StreamFailReadAt;

// ---------------------------------------------------------------------------
// Paths and names
//
// '/' separates directories; there are no drives. A name splits into base
// and extension at its last dot ("main.test.c": base "main.test", extension
// ".c"); a name whose only dot is its first character ("/.profile") has that
// dot in its extension and an empty base.
// ---------------------------------------------------------------------------

enum { SysPathMax = 4096, SysNameMax = 255 };

// Splits path into its directory part (with trailing '/', or empty), the base
// name and the extension (with its dot, or empty). Outputs are NUL-terminated
// buffers of SysPathMax, SysNameMax+1 and SysNameMax+1 bytes; any may be null.
// Returns 0, or -1 when a part does not fit (outputs then unspecified).
int SplitPath(const char *path, char *dir, char *base, char *ext);
// dir + base + ext into out (SysPathMax bytes). Returns 0, or -1 if too long.
int JoinPath(char *out, const char *dir, const char *base, const char *ext);

// ---------------------------------------------------------------------------
// Attributes, as the file search sees them
//
// read-only: the owner-write bit is clear, or the current user may not write
// hidden:    the name begins with a dot
// system:    not a regular file or directory, every symbolic link (never
//            followed), and every regular file with more than one hard link
// ---------------------------------------------------------------------------

enum {
    AttrReadOnly = 0x01,
    AttrHidden = 0x02,
    AttrSystem = 0x04,
    AttrDirectory = 0x10,
};

// Attributes of path (lstat; links are not followed). Returns them, or -1
// when the path does not exist or cannot be examined.
int FileAttributes(const char *path);

// ---------------------------------------------------------------------------
// Directories
//
// A directory is opened once and then named by its descriptor: listing it,
// opening its subdirectories and every file operation of an update act on
// entries of that descriptor, so renaming a directory above it or swapping
// a link in for one of the path's components cannot redirect them.
// ---------------------------------------------------------------------------

// Opens the directory path (empty means "."), resolving it once as the
// system resolves any path. Returns a descriptor, or -1 with errno set.
int OpenDirectory(const char *path);
// Opens the subdirectory name of dirFd without following a link, and only
// when it is still the directory seen (its device and inode; seen may be
// null). Returns a descriptor, or -1 with errno set (ESTALE: another
// directory stands under the name now).
int OpenSubdirectory(int dirFd, const char *name, const struct stat *seen);
// Closes a descriptor of OpenDirectory or OpenSubdirectory; -1 is ignored.
void CloseDirectory(int dirFd);

// Calls fn for every entry of the directory dirFd, "." and ".." excluded,
// with the entry's name, attributes and status. An entry that exists but
// cannot be examined is reported with attrs -1, a null status and errno
// set; an entry gone since the listing began is passed over. fn returns 0
// to go on, anything else to stop. Returns 0, or -1 with errno set when the
// directory cannot be listed or its reading failed partway (fn has then
// seen the entries read before).
//
// Examining an entry costs system calls, so a listing may narrow what it
// reports: with ListDirectories only directories are reported (the type the
// directory records is enough to pass over the rest unexamined); with a
// wanted function only the names it accepts are examined and reported;
// ListWantedAndDirectories reports the names wanted and every directory,
// so that one pass serves both.
typedef int (*DirEntryAtFn)(const char *name, int attrs, const struct stat *st, void *context);
typedef bool (*DirNameFn)(const char *name, void *context);
enum { ListEverything = 0, ListDirectories = 1, ListWantedAndDirectories = 2 };
int ListDirectoryAt(int dirFd, DirEntryAtFn fn, void *context, int what = ListEverything,
                    DirNameFn wanted = nullptr);

// The same for the directory named by dir (with or without trailing '/';
// empty means "."), for callers that need only names and attributes.
// Entries that cannot be examined are passed over. Returns 0, or -1 when
// the directory cannot be listed or its reading failed.
typedef int (*DirEntryFn)(const char *name, int attrs, void *context);
int ListDirectory(const char *dir, DirEntryFn fn, void *context, int what = ListEverything);

// Attributes and status of the one entry name of dirFd, as a listing would
// report them (links not followed). Returns the attributes, or -1 with
// errno set (ENOENT: there is no such entry).
int EntryAttributesAt(int dirFd, const char *name, struct stat *st);

// Test hook: when set to n >= 0, the reading of the next directory listed
// fails with EIO after n entries, once. -1 (the default) is off.
extern int32_t DirReadFailAfter;

// ---------------------------------------------------------------------------
// File operations
// ---------------------------------------------------------------------------

// 0 when nothing exists under path (lstat fails with ENOENT), 1 when a file
// exists, 2 when a directory exists, -1 when the query itself failed.
int PathExists(const char *path);
// Removes a file (not a directory). Returns 0, or -1.
int RemoveFile(const char *path);
// Writes all length bytes to fd, going on after interrupted and partial
// writes. Returns 0, or -1 when a write failed or wrote nothing.
int WriteFully(int fd, const char *data, size_t length);

// The same file in the same state: device, inode, size, modification and
// change times all equal. A writer in place moves the times; a new file
// renamed over the name brings another inode.
bool SameFileState(const struct stat *a, const struct stat *b);

// Gives the open file fd everything of the file sourceFd (status source)
// that decides who may do what with it: owner and group, the permission
// and set-id bits, and every extended attribute (POSIX ACLs included);
// attributes fd has and the source has not are removed. Returns 0, or -1
// with errno set when any of it could not be given (the owner or the group
// could not be kept, a bit was refused, an attribute could not be read or
// set); fd must then not take the source's place.
int CopyFileIdentity(const struct stat *source, int sourceFd, int fd);

// Makes backup a second name of the entry source, both entries of dirFd: a
// hard link, or a copy where the file system has none. Nothing may exist
// under backup. Returns 0, or -1 with nothing left under backup.
int LinkOrCopyAt(int dirFd, const char *source, const char *backup);
// Renames the entry from over the entry to of dirFd in one step. Returns 0,
// or -1.
int ReplaceByRenameAt(int dirFd, const char *from, const char *to);
// Removes the entry name of dirFd (not a directory). Returns 0, or -1.
int RemoveFileAt(int dirFd, const char *name);

// Writes the whole text to path through a temporary file beside it and a
// rename, so path holds its old text or the new one at every moment. An
// existing file keeps its owner, group, permission bits and extended
// attributes; a new one takes the umask's mode. Returns 0, or -1 with path
// unchanged and no temporary file left (also when the owner or the group
// could not be kept).
int ReplaceFileText(const char *path, const char *text, size_t len);

// Test hook: when set, the next CopyFileIdentity fails at its extended
// attributes with ENOTSUP, once.
extern bool FailNextAttributeCopy;

// ---------------------------------------------------------------------------
// INI files with profile semantics: section and key names compare without
// regard to case, the first match counts, missing files, sections and keys
// are created on write, every other line is kept as it is. A write goes
// through a temporary file beside the target and a rename, so a crash never
// leaves half a file.
// ---------------------------------------------------------------------------

// Copies the value of key (or def when the file, section or key is absent)
// into out, at most outSize-1 bytes and a NUL. Returns the length copied.
int ProfileGetString(const char *file, const char *section, const char *key,
                     const char *def, char *out, size_t outSize);
// The value read as by atoi, or def when absent.
int ProfileGetInt(const char *file, const char *section, const char *key, int def);
// Creates or replaces the value; a key that holds the value already leaves
// the file untouched. Returns 0, or -1 when the file could not be written
// (it is then unchanged).
int ProfileWriteString(const char *file, const char *section, const char *key,
                       const char *value);

// ---------------------------------------------------------------------------
// Installing files: the full path of a directory that may not exist yet, and
// a copy that keeps the source's permission bits and times (fullpath.cpp,
// copyfile.cpp).
// ---------------------------------------------------------------------------

// The full path of path into out (outSize bytes): a relative path is taken
// from the current directory; the longest leading part that exists is
// resolved (links, "." and ".." as the system resolves them) and the rest is
// appended as typed. Returns 0, or -1 with errno set for an empty path, a
// current directory that cannot be read, or a result that does not fit.
int FullPathOf(const char *path, char *out, size_t outSize);

// Results of CopyFileKeepingTimes.
enum {
    CopyDone = 0,              // destination holds the source's bytes, mode and times
    CopySourceFailed = 1,      // source not opened, not a regular file, or a read failed
    CopyDestinationFailed = 2, // no file beside the destination, a read-only or
                               // directory destination, or the rename failed
    CopyWriteFailed = 3,       // a block was not written in full, or the flush failed
};
// Copies source over destination through a temporary file beside it
// (destination + ".XXXXXX") renamed over it in one step: the destination
// keeps its old bytes until the whole copy is on disk, and a program that is
// running from it goes on running. The copy gets the source's permission
// bits and its access and modification times to the nanosecond (a failure
// to set the times leaves the copy's own and is not reported). On failure
// the destination is as it was and no temporary file is left; errno is set.
int CopyFileKeepingTimes(const char *source, const char *destination);
// Test hook: when set, called after each block written to the temporary
// file with the destination and the bytes copied so far.
extern void (*CopyFileProgressHook)(const char *destination, uint64_t copied);
