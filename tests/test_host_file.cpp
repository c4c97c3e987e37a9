// The machine's file module: what a path that is not a regular file is told as, the bound on a
// read, files made for writing, and values quoted for messages.
#include "platform/machine/host_file.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::file_fault;

// Gives a test a directory of its own, named after the process id and the test, so runs side by
// side do not meet. A parameterised test's name holds a slash, which makes the path one level
// deeper; create_directories makes the parents too.
class host_file_test : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("fuelsim_host_file_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The temporary stream is closed at the end of the statement, so the 12 bytes are in the
        // file before the test body starts.
        std::ofstream(dir_ / "file") << "twelve bytes";
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// A UNIX socket bound at PATH (kept open for the test); false when it cannot be made here.
bool make_socket(const fs::path& path, int& fd) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The size must stay below the array's, not equal it, to leave room for the closing null: an
    // array of 108 bytes takes a path of at most 107 characters.
    if (path.string().size() >= sizeof address.sun_path) return false;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Binding alone makes the socket's entry in the file system; nobody needs to listen on it. The
    // caller closes fd.
    return fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

struct read_case {
    const char* name;
    // Null for the socket case, which the test makes itself: a socket comes with a descriptor to
    // close later, and this function has no way to hand one back.
    std::function<void(const fs::path& dir)> make; // makes dir/it
    platform::links how;
    file_fault fault;
    const char* reason;
};

// GoogleTest finds this by its name and argument types, and then prints a failing case by name
// instead of as raw bytes.
void PrintTo(const read_case& c, std::ostream* os) {
    *os << c.name;
}

class reading : public host_file_test, public ::testing::WithParamInterface<read_case> {};

// Each kind of path gives its fault and a reason that says what it is, at once: an alarm ends
// a test whose open waits.
TEST_P(reading, TellsWhatThePathIsWithoutWaiting) {
    const read_case& c = GetParam();
    int socket_fd = -1;
    if (std::string(c.name) == "Socket") {
        if (!make_socket(dir_ / "it", socket_fd)) GTEST_SKIP() << "no UNIX socket here";
    } else {
        c.make(dir_);
    }
    platform::file_problem problem;
    // SIGALRM ends the process by default, so a read stuck on the FIFO for 20 seconds fails the
    // run instead of hanging it. The alarm(0) after the read cancels it, or it would strike a
    // later test.
    alarm(20);
    // The bound equals the length of "twelve bytes", so the regular file shows that exactly 12 is
    // still allowed, and the 13 bytes of TooBig are the first size refused.
    const auto content = platform::read_regular_file((dir_ / "it").string(), 12, problem, c.how);
    alarm(0);
    if (socket_fd >= 0) ::close(socket_fd);
    EXPECT_EQ(problem.fault, c.fault);
    EXPECT_EQ(problem.reason, c.reason);
    if (c.fault == file_fault::none) {
        ASSERT_TRUE(content);
        EXPECT_EQ(*content, "twelve bytes");
    } else {
        EXPECT_FALSE(content);
    }
}

// The target is kept as a pointer, which is sound for string literals as they live as long as the
// program. A relative target such as "file" is resolved from the link's own directory, so it
// reaches the fixture's file.
const auto link_to = [](const char* target) {
    return [target](const fs::path& d) { fs::create_symlink(target, d / "it"); };
};

// The last argument turns the case names into test names, so they must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    kinds, reading,
    ::testing::Values(
        read_case{"RegularFile", [](const fs::path& d) { fs::copy(d / "file", d / "it"); },
                  platform::links::followed, file_fault::none, ""},
        read_case{"Missing", [](const fs::path&) {}, platform::links::followed, file_fault::missing,
                  "No such file or directory"},
        read_case{
            "Fifo", [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "it").c_str(), 0600), 0); },
            platform::links::followed, file_fault::not_regular, "not a regular file but a FIFO"},
        read_case{"Directory", [](const fs::path& d) { fs::create_directory(d / "it"); },
                  platform::links::followed, file_fault::not_regular,
                  "not a regular file but a directory"},
        read_case{"Device", link_to("/dev/zero"), platform::links::followed,
                  file_fault::not_regular, "not a regular file but a device"},
        read_case{"Socket", nullptr, platform::links::followed, file_fault::not_regular,
                  "not a regular file but a socket"},
        read_case{"LinkFollowed", link_to("file"), platform::links::followed, file_fault::none, ""},
        read_case{"LinkRefused", link_to("file"), platform::links::refused, file_fault::not_regular,
                  "not a regular file but a symbolic link"},
        read_case{"TooBig", [](const fs::path& d) { std::ofstream(d / "it") << "thirteen byte"; },
                  platform::links::followed, file_fault::too_big, "13 bytes, more than 12"}),
    [](const ::testing::TestParamInfo<read_case>& info) { return info.param.name; });

// Made anew, a taken name is told as such (whatever holds it, a dangling link included); made
// to replace, a regular file is emptied and anything else is refused without waiting.
TEST_F(host_file_test, CreationNeverFollowsALinkNorWaitsOnAFifo) {
    const std::string fresh = (dir_ / "fresh").string();
    platform::file_problem problem;
    platform::host_file made =
        platform::create_for_writing(fresh, platform::creation::new_name, problem);
    ASSERT_TRUE(made.is_open()) << problem.reason;
    EXPECT_TRUE(platform::write_all(made.fd(), "abc", 3));
    EXPECT_TRUE(made.close());
    EXPECT_EQ(fs::file_size(fresh), 3u);

    // The target "planted" does not exist. A creation that followed the link would make it, which
    // the last check of this test would notice.
    fs::create_symlink(dir_ / "planted", dir_ / "dangling");
    for (const char* taken : {"fresh", "dangling", "file"}) {
        SCOPED_TRACE(taken);
        EXPECT_FALSE(platform::create_for_writing((dir_ / taken).string(),
                                                  platform::creation::new_name, problem)
                         .is_open());
        EXPECT_EQ(problem.fault, file_fault::exists);
    }

    platform::host_file replaced = platform::create_for_writing(
        (dir_ / "file").string(), platform::creation::replace, problem);
    ASSERT_TRUE(replaced.is_open()) << problem.reason;
    // The size is read while the file is still open: the 12 old bytes go when it is opened, not
    // when it is closed.
    EXPECT_EQ(fs::file_size(dir_ / "file"), 0u);

    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    // This link leads to a file of 3 bytes, so an open that followed it and emptied the target
    // would show as a size of 0 below.
    fs::create_symlink(dir_ / "fresh", dir_ / "link");
    alarm(20);
    // The dangling link was told as exists when a new name was asked for; asked to replace, the
    // same link is told as not_regular.
    for (const char* refused : {"fifo", "link", "dangling"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(platform::create_for_writing((dir_ / refused).string(),
                                                  platform::creation::replace, problem)
                         .is_open());
        EXPECT_EQ(problem.fault, file_fault::not_regular);
    }
    alarm(0);
    EXPECT_EQ(fs::file_size(fresh), 3u) << "written through a link";
    EXPECT_FALSE(fs::exists(dir_ / "planted"));
}

// A pipe's bytes come and go whole however the writes and reads are split; read_all stops
// short only at the end, and reads from an offset when given one.
TEST_F(host_file_test, WriteAllAndReadAllMoveEveryByte) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    // The write finishes before anything reads, so the data must fit in the pipe's buffer; 3000
    // bytes do on Linux.
    const std::string sent(3000, 'q');
    ASSERT_TRUE(platform::write_all(p[1], sent.data(), sent.size()));
    ::close(p[1]);
    std::string got(4000, '\0');
    // 4000 bytes are asked for and 3000 are there. The call can return only because the write end
    // is already closed; otherwise it would wait for more.
    EXPECT_EQ(platform::read_all(p[0], got.data(), got.size()), 3000);
    EXPECT_EQ(got.substr(0, 3000), sent);
    EXPECT_EQ(platform::read_all(p[0], got.data(), got.size()), 0);
    ::close(p[0]);

    platform::file_problem problem;
    platform::host_file file = platform::open_for_reading((dir_ / "file").string(), 100, problem);
    ASSERT_TRUE(file.is_open());
    char part[5] = {};
    // Offset 7 skips "twelve " and its space, so four bytes give "byte" without the final s. The
    // fifth element of part stays zero and ends the string.
    EXPECT_EQ(platform::read_all(file.fd(), part, 4, 7), 4);
    EXPECT_EQ(std::string(part), "byte");
    // A bad descriptor gives -1, which keeps a failure apart from the 0 of an end of file.
    EXPECT_EQ(platform::read_all(-1, part, 4), -1);
}

// Adds the quotes without escaping anything, so the text passed in must already be in its expected
// form.
std::string in_quotes(const std::string& text) {
    std::string out = "\"";
    out += text;
    out += '"';
    return out;
}

std::string repeated(const char* text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST(quoted_for_message, EscapesWhatIsNotTextAndCutsAfterFortyCharacters) {
    // The limit counts characters of the value, not bytes or output: 39 letters and two é are 41
    // characters, so one é is dropped, while 40 escaped nulls stay though they take 160
    // characters. Values holding a null are built with an explicit length, since a plain literal
    // would end there.
    const struct {
        std::string value, quoted;
    } cases[] = {
        {"plain", "\"plain\""},
        {"", "\"\""},
        {std::string("a\0b", 3), "\"a\\x00b\""},
        {"tab\there\n", "\"tab\\x09here\\x0A\""},
        {"\"q\" \\", "\"\\x22q\\x22 \\x5C\""},
        {"\x1b[2J", "\"\\x1B[2J\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x9a\x97",
         "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x9a\x97\""},
        {"\xff\xfe", "\"\\xFF\\xFE\""},
        {"\xc3", "\"\\xC3\""},                   // cut short
        {"\xc0\xaf", "\"\\xC0\\xAF\""},          // overlong
        {"\xed\xa0\x80", "\"\\xED\\xA0\\x80\""}, // a surrogate
        {"\xc2\x85", "\"\\xC2\\x85\""},          // a C1 control character
        {"\x7f", "\"\\x7F\""},
        {std::string(40, 'a'), in_quotes(std::string(40, 'a'))},
        {std::string(41, 'a'), in_quotes(std::string(40, 'a')) + "..."},
        {std::string(39, 'a') + "\xc3\xa9\xc3\xa9",
         in_quotes(std::string(39, 'a') + "\xc3\xa9") + "..."},
        {std::string(45, '\0'), in_quotes(repeated("\\x00", 40)) + "..."},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::quoted_for_message(c.value), c.quoted);
    // In other quotes, those are spelt out instead.
    EXPECT_EQ(platform::quoted_for_message("it's \"x\"", '\''), "'it\\x27s \"x\"'");
}

} // namespace
