// Files the program reads from the user and writes for the user.
//
// Every output file (pictures, RAM dumps, WAV recordings, state dumps) is
// first written under a temporary name beside its target and renamed over
// it only once it is complete, so that a full disk, a crash or a wrong path
// never leaves a damaged file where a good one was. Only regular files are
// read or replaced: a FIFO, a directory or a device at the path is refused
// (errno EINVAL) instead of being waited on, read or unlinked.
#pragma once
#include <cstddef>
#include <cstdio>
#include <sys/stat.h>
#include "types.h"

enum : u32 {
    OUTPUT_PATH_MAX = 1056,  // a target path after links are followed
};

// The file a path names: symbolic links are followed, also to a target
// that does not exist yet, so that a file kept elsewhere through a link
// stays there and the link stays a link. A relative link is taken from the
// link's folder. The path itself when it is no link or cannot be followed.
void resolve_path(const char *path, char *out, size_t size);

// Opens a regular file for reading without blocking on a pipe or device.
// errno tells why not (EINVAL for something that is not a regular file).
FILE *open_regular(const char *path, struct stat *st);

// An output file being written: the stream goes to the temporary file.
struct OutputFile {
    FILE *file;
    int published;  // the target already is this file
    char target[OUTPUT_PATH_MAX];
    char temp[OUTPUT_PATH_MAX + 32];
};
// Starts an output file for path. 0 with out->file open; -1 with errno set
// (EINVAL when the path names something other than a regular file).
int output_begin(const char *path, OutputFile *out);
// Flushes the temporary file to disk and renames it over the target; the
// stream stays open for more writing. 0 on success; -1 leaves the target
// as it was.
int output_publish(OutputFile *out);
// Publishes and closes. 0 on success; on failure the temporary file is
// removed, the target is as it was, and -1 is returned.
int output_commit(OutputFile *out);
// Closes and removes the temporary file; the target is untouched.
void output_abandon(OutputFile *out);
// The whole output in one buffer: begin, write, commit.
int output_file_write(const char *path, const void *data, size_t size);

// Temporary files of this program's writes ("<name>.<pid>.tmp") that a run
// killed mid-write left in folder, for names that start with prefix and a
// dot (any name when prefix is empty): removed when their process is gone.
// Returns the number removed.
int stale_temps_remove(const char *folder, const char *prefix);

// 1 when both paths name the same existing file (links followed).
int same_file(const char *a, const char *b);

// Text for errno after an open or write of a user's file: "not a regular
// file" for EINVAL, else strerror.
const char *file_error_text(int error);
