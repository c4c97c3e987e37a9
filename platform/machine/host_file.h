// The host's files as the program reads and writes them. Only a regular file is ever kept: a
// FIFO, a device, a directory or a socket is refused at the open, which never waits (a FIFO's
// open would wait for its other end for ever), and a file is read no further than a bound
// given with it. Every file the machine, the back ends and the experiments open goes through
// here, and so does every message that quotes a value read from outside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Why a file could not be had.
enum class file_fault {
    none,
    missing,     // nothing under the name
    exists,      // a file was to be made under a name that is taken
    not_regular, // a FIFO, a device, a directory, a socket (or a symbolic link not followed)
    too_big,     // more bytes than the bound
    unreadable,  // the system refused the open or a read (permissions, I/O error, ...)
    unwritable,  // the system refused the creation or a write
};

struct file_problem {
    file_fault fault = file_fault::none;
    // For a message: the system's reason ("No such file or directory"), "not a regular file
    // but a FIFO", or "N bytes, more than LIMIT".
    std::string reason;
    // not_regular: what the name is ("a FIFO", "a directory", "a device", "a socket", "a
    // symbolic link").
    std::string what;
    // too_big: the file's size.
    std::uintmax_t size = 0;
    // The errno of the failed call; 0 when the fault is none of the system's.
    int error = 0;

    explicit operator bool() const { return fault != file_fault::none; }
};

// An open regular file: its descriptor, closed with it, and its size when opened.
class host_file {
  public:
    host_file() = default;
    host_file(host_file&& other) noexcept;
    host_file& operator=(host_file&& other) noexcept;
    host_file(const host_file&) = delete;
    host_file& operator=(const host_file&) = delete;
    ~host_file();

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    std::uintmax_t size() const { return size_; }
    // Closes it; false (errno set) when the close reports an error, as a write may show there.
    bool close();
    // The descriptor handed over: it is no longer closed here.
    int release();

  private:
    friend host_file open_regular(const std::string&, int, file_problem&, unsigned);
    int fd_ = -1;
    std::uintmax_t size_ = 0;
};

// PATH opened with FLAGS (O_RDONLY, O_RDWR | O_CREAT, O_NOFOLLOW, ...; a new file gets MODE less
// the umask) and kept only when it is a regular file, as fstat tells on the descriptor.
// The open never blocks and never takes a terminal; the descriptor closes on exec. A symbolic
// link refused by O_NOFOLLOW, a socket or a FIFO without its other end fail as not_regular
// with what they are.
host_file open_regular(const std::string& path, int flags, file_problem& problem,
                       unsigned mode = 0666);

// Whether symbolic links are followed to the file.
enum class links { followed, refused };

// PATH open for reading as a regular file of at most LIMIT bytes (too_big, before anything is
// read: "N bytes, more than LIMIT").
host_file open_for_reading(const std::string& path, std::uintmax_t limit, file_problem& problem,
                           links how = links::followed);

// The whole content of the regular file at PATH, of at most LIMIT bytes. A file that grows
// while it is read is read as far as its size when opened; one that shrinks, as far as it goes.
std::optional<std::string> read_regular_file(const std::string& path, std::uintmax_t limit,
                                             file_problem& problem, links how = links::followed);

// How a file is made for writing.
enum class creation {
    new_name, // only under a name nothing holds (exists otherwise)
    replace,  // a regular file under the name is emptied and written anew
};

// PATH made (MODE less the umask) and open for writing, never through a symbolic link, even a
// dangling one, and never on a FIFO, a device or a socket.
host_file create_for_writing(const std::string& path, creation how, file_problem& problem,
                             unsigned mode = 0666);

// All N bytes of DATA to FD, going on after signals; false with errno set when a write fails
// (ENOSPC when one writes nothing).
bool write_all(int fd, const void* data, std::size_t n);

// Up to N bytes from FD into DATA (from OFFSET with pread when OFFSET is 0 or more), going on
// after signals: fewer only at the end of the file or stream. -1 with errno set when a read
// fails.
long long read_all(int fd, void* data, std::size_t n, long long offset = -1);

// VALUE as a message quotes it: in double quotes (or QUOTE), its first 40 characters and "..."
// after the closing quote when there are more; a NUL, a control character, a byte that is no
// part of a UTF-8 character, the quote and the backslash are written \xNN, so that whatever the
// value holds the message is one line of text.
std::string quoted_for_message(std::string_view value, char quote = '"');

} // namespace platform
