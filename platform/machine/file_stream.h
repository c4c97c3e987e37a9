// A byte-exact binary stream on one host file, with the three ways the station opens files.
// Like a C++ file stream it keeps a failed state: a failed open, a short read or a failed
// write puts it there, every later transfer does nothing, and only a successful open clears it.
// Only a regular file opens: a FIFO, a device, a directory or a socket fails the open at once
// (the open never blocks), with a reason that says what the path is.
#pragma once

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

    bool seek(long offset);
    // Reads exactly n bytes or fails (then nothing counts as read); returns whether it read.
    bool read(void* buffer, std::size_t n);
    bool write(const void* buffer, std::size_t n);
    // Makes everything written so far reach the file.
    bool flush();
    // Flushes of any stream that succeeded so far, so that a back end keeping the files in a
    // store of its own (the page's) knows when there is something new to save.
    static std::uint64_t flushes_done();

  private:
    bool open_regular(const char* name, int flags, const char* mode);
    void set_failed();

    std::FILE* file_ = nullptr;
    bool failed_ = false;
    std::string error_;
    std::string path_;
    std::string places_;
};
