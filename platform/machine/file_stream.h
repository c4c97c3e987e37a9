// A byte-exact binary stream on one host file, with the three ways the station opens files.
// Like a C++ file stream it keeps a failed state: a failed open, a short read or a failed
// write puts it there, every later transfer does nothing, and only a successful open clears it.
// Only a regular file opens: a FIFO, a device, a directory or a socket fails the open at once
// (the open never blocks), with a reason that says what the path is.
#pragma once

#include "platform/machine/host_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class file_stream {
  public:
    file_stream() = default;
    file_stream(const file_stream&) = delete;
    file_stream& operator=(const file_stream&) = delete;
    ~file_stream();

    // Read and write, binary: a missing file is created (ordinary permissions), an existing
    // one keeps its content, the position starts at byte 0. A symbolic link is not followed:
    // the open fails. A write past the process's file size limit fails (EFBIG) instead of
    // ending the process.
    bool open_update(const char* name);
    // Read only, binary; a missing file is not created. A symbolic link is not followed.
    bool open_read(const char* name);
    // Read only, binary, on the very file `other` has open (a duplicate of its descriptor),
    // whatever has become of its name since: renamed, replaced or deleted. Fails when `other`
    // is not open. The two share the file's position.
    bool open_same(const file_stream& other);
    // Read only, binary, for a file that comes with the program: a bare name is looked up in
    // the current directory first, then in the program's data directory. Links are followed.
    // When neither opens, the reason is the first one other than a missing file.
    bool open_data(const char* name);
    void close();

    bool is_open() const { return file_ != nullptr; }
    bool fail() const { return failed_; }
    // Why the last open or transfer failed, for a message ("No such file or directory").
    const std::string& error() const { return error_; }
    // The path the last open used.
    const std::string& path() const { return path_; }
    // Where the last open_data looked, for a message: "the current directory and the data
    // directory DIR" for a bare name, the path itself otherwise.
    const std::string& places() const { return places_; }

    // The open file's size in bytes (0 when none is open).
    std::uintmax_t size() const;
    bool seek(long offset);
    // Reads exactly n bytes or fails (then nothing counts as read); returns whether it read.
    bool read(void* buffer, std::size_t n);
    bool write(const void* buffer, std::size_t n);
    // Makes everything written so far reach the file.
    bool flush();
    // Flushes, then makes the file's data reach the disk (fdatasync) where the machine keeps
    // its files on the disk (host::sync_files; the headless machine of replications, whose
    // files are temporary, does not). A failed sync fails the stream as a failed write does.
    bool sync();
    // Flushes, then cuts the file (or lengthens it with zeros) to `size` bytes.
    bool truncate(long size);
    // An exclusive advisory lock on the open file (flock), held until every descriptor of
    // this open is closed, and so never beyond the process, however it ends. When another
    // open of the file holds it, this fails as a failed open does: the stream closes, with
    // error() "in use". A file system without locks (ENOLCK, say, on some network file systems)
    // leaves the file unlocked and answers true, with the reason in unlocked().
    bool lock();
    // Why the last lock() left the file unlocked though no other open held it ("No locks
    // available"); empty when it locked.
    const std::string& unlocked() const { return unlocked_; }
    // The call lock() makes (flock, by default), so that a test can play a file system without
    // locks. Returns the call in place before.
    using lock_call = int (*)(int fd, int operation);
    static lock_call set_lock_call(lock_call call);
    // Whether `name` is still this open file (not renamed away, deleted or replaced since).
    // A symbolic link under the name is another file, as for the opens.
    bool named(const char* name) const;
    // Flushes of any stream that succeeded so far, so that a back end keeping the files in a
    // store of its own (the page's) knows when there is something new to save.
    static std::uint64_t flushes_done();
    // The syncs of any stream that reached the disk so far.
    static std::uint64_t syncs_done();

  private:
    bool open_regular(const char* name, int flags, const char* mode);
    bool adopt(platform::host_file file, const platform::file_problem& problem, const char* mode);
    void set_failed();

    std::FILE* file_ = nullptr;
    bool failed_ = false;
    std::string error_;
    std::string path_;
    std::string places_;
    std::string unlocked_;
};
