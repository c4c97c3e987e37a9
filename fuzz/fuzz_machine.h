// What the harnesses share: a working directory of their own, and the headless machine started
// afresh for every input, in graphics mode, with the mouse module as at power-on.
#pragma once

#include "kz_places.h"
#include "mouseh.h"
#include "platform/headless/screen256.h"
#include "platform/machine/graphics.h"
#include "platform/machine/pc.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <string>
#include <unistd.h>

namespace fuzz {

// Every input is run in a temporary directory of the harness's own: report.dat, the pictures
// and the scripts it writes belong to it alone. The directory is entered for the input and left
// after it, so that libFuzzer's relative paths (corpus, artifacts) keep their meaning.
class in_work_directory {
  public:
    in_work_directory() {
        static const std::string work = make();
        back_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (back_ < 0 || ::chdir(work.c_str()) != 0) fail("cannot enter the work directory");
    }
    ~in_work_directory() {
        if (::fchdir(back_) != 0) fail("cannot leave the work directory");
        ::close(back_);
    }
    in_work_directory(const in_work_directory&) = delete;
    in_work_directory& operator=(const in_work_directory&) = delete;

  private:
    static std::string make() {
        const char* tmp = std::getenv("TMPDIR");
        std::string name =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fuelsim-fuzz-XXXXXX";
        if (::mkdtemp(name.data()) == nullptr) fail("cannot make the work directory");
        return name;
    }
    [[noreturn]] static void fail(const char* what) {
        std::perror(what);
        std::abort();
    }
    int back_ = -1;
};

// A fresh machine: virtual clock, no script, graphics on, the mouse module reset.
inline void start_machine(bool mouse = true) {
    headless::config cfg;
    cfg.mouse = mouse;
    cfg.throw_on_exit = true;
    headless::start_graphics(cfg);
    _showMouseStatus = 0;
    inMouseHandler = 0;
    inDrawCursor = 0;
}

// A harness found the program in a state it must never be in: report it as a crash.
[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "fuelsim-fuzz: %s\n", what);
    std::abort();
}

inline void write_file(const char* name, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(name, "wb");
    if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size) ||
        std::fclose(f) != 0) {
        std::perror(name);
        std::abort();
    }
}

// The input written to the first name and read under every other name too: hard links made
// for the first input, so that one write an input serves them all (a harness passes the same
// names every time).
inline void write_input_as(std::initializer_list<const char*> names, const std::uint8_t* data,
                           std::size_t size) {
    static bool linked = false;
    const char* first = *names.begin();
    write_file(first, data, size);
    if (linked) return;
    for (const char* name : names) {
        if (name == first) continue;
        ::unlink(name);
        if (::link(first, name) != 0) broken("cannot link the input's other names");
    }
    linked = true;
}

// A click on a button of the station as a hand makes it, with a pause after it so that the
// program polls in between.
inline void click(const button_place& button) {
    headless::click(button.x, button.y);
    headless::wait(0.05);
}

} // namespace fuzz
