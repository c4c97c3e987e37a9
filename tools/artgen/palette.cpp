#include "palette.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace artgen {

namespace {

constexpr Dac standard[16] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                              {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                              {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                              {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};

int key(Dac c) {
    return (c.r << 12) | (c.g << 6) | c.b;
}
Dac unkey(int k) {
    return {(k >> 12) & 63, (k >> 6) & 63, k & 63};
}

// Weighted so that green differences count most and blue least, roughly as the eye sees them.
long distance(Dac a, Dac b) {
    long dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

struct Entry {
    Dac colour;
    long count;
};

struct Box {
    std::vector<Entry> entries;
    long long error() const {
        long long n = 0, s[3] = {0, 0, 0}, q = 0;
        for (const Entry& e : entries) {
            int c[3] = {e.colour.r, e.colour.g, e.colour.b};
            for (int i = 0; i < 3; ++i) {
                s[i] += c[i] * e.count;
                q += static_cast<long long>(c[i]) * c[i] * e.count;
            }
            n += e.count;
        }
        if (n == 0) return 0;
        return q * n - (s[0] * s[0] + s[1] * s[1] + s[2] * s[2]); // n² × variance
    }
};

int channel(Dac c, int i) {
    return i == 0 ? c.r : i == 1 ? c.g : c.b;
}

Dac mean(const std::vector<Entry>& entries) {
    long long n = 0, s[3] = {0, 0, 0};
    for (const Entry& e : entries) {
        for (int i = 0; i < 3; ++i) s[i] += channel(e.colour, i) * e.count;
        n += e.count;
    }
    auto avg = [n](long long v) { return static_cast<int>((v + n / 2) / n); };
    return {avg(s[0]), avg(s[1]), avg(s[2])};
}

// Splits at the weighted median of the channel with the widest spread.
std::pair<Box, Box> split(Box box) {
    int best = 0, spread = -1;
    for (int i = 0; i < 3; ++i) {
        int lo = 63, hi = 0;
        for (const Entry& e : box.entries) {
            lo = std::min(lo, channel(e.colour, i));
            hi = std::max(hi, channel(e.colour, i));
        }
        if (hi - lo > spread) spread = hi - lo, best = i;
    }
    std::stable_sort(box.entries.begin(), box.entries.end(),
                     [best](const Entry& a, const Entry& b) {
                         return channel(a.colour, best) < channel(b.colour, best);
                     });
    long total = 0;
    for (const Entry& e : box.entries) total += e.count;
    long run = 0;
    size_t cut = 1;
    for (size_t i = 0; i + 1 < box.entries.size(); ++i) {
        run += box.entries[i].count;
        cut = i + 1;
        if (run * 2 >= total) break;
    }
    Box a, b;
    a.entries.assign(box.entries.begin(), box.entries.begin() + static_cast<long>(cut));
    b.entries.assign(box.entries.begin() + static_cast<long>(cut), box.entries.end());
    return {a, b};
}

int nearest(Dac c, const std::array<Dac, 256>& pal, const std::array<bool, 256>& usable) {
    int best = -1;
    long best_d = 0;
    for (int i = 0; i < 256; ++i) {
        if (!usable[static_cast<size_t>(i)]) continue;
        long d = distance(c, pal[static_cast<size_t>(i)]);
        if (best < 0 || d < best_d) best = i, best_d = d;
    }
    return best;
}

double linear(int v) {
    double s = v / 63.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

} // namespace

FixedEntries standard_entries() {
    FixedEntries f;
    for (int i = 0; i < 16; ++i) {
        f.set(i, standard[i]);
        Dac black{0, 0, 0}, white{63, 63, 63};
        f.set(255 - i, contrast(standard[i], black) > contrast(standard[i], white) ? black : white);
    }
    f.forbidden[4] = true;
    return f;
}

double luminance(Dac c) {
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

double contrast(Dac a, Dac b) {
    double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Picture reduce(const Canvas& c, const FixedEntries& fixed) {
    Picture p;
    p.width = c.width();
    p.height = c.height();
    p.palette = fixed.colour;

    std::vector<long> histogram(1 << 18, 0);
    std::vector<int> keys(static_cast<size_t>(p.width) * p.height);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            Rgb v = c.at(x, y);
            auto q = [](double u) {
                return std::clamp(static_cast<int>(std::lround(u * 63.0 / 255.0)), 0, 63);
            };
            int k = key({q(v.r), q(v.g), q(v.b)});
            keys[static_cast<size_t>(y) * p.width + x] = k;
            ++histogram[static_cast<size_t>(k)];
        }
    }
    Box all;
    for (int k = 0; k < (1 << 18); ++k)
        if (histogram[static_cast<size_t>(k)] > 0)
            all.entries.push_back({unkey(k), histogram[static_cast<size_t>(k)]});

    std::vector<int> free_slots;
    for (int i = 0; i < 256; ++i)
        if (!fixed.fixed[static_cast<size_t>(i)] && !fixed.forbidden[static_cast<size_t>(i)])
            free_slots.push_back(i);

    // Median cut: keep splitting the box whose colours stray furthest from their mean.
    std::vector<Box> boxes{all};
    while (boxes.size() < free_slots.size()) {
        size_t worst = 0;
        long long worst_e = -1;
        for (size_t i = 0; i < boxes.size(); ++i) {
            long long e = boxes[i].entries.size() > 1 ? boxes[i].error() : -1;
            if (e > worst_e) worst_e = e, worst = i;
        }
        if (worst_e <= 0) break;
        auto [a, b] = split(boxes[worst]);
        boxes[worst] = std::move(a);
        boxes.push_back(std::move(b));
    }

    std::array<bool, 256> usable{};
    for (int i = 0; i < 256; ++i)
        usable[static_cast<size_t>(i)] =
            fixed.fixed[static_cast<size_t>(i)] && !fixed.forbidden[static_cast<size_t>(i)];
    for (size_t i = 0; i < free_slots.size(); ++i) {
        auto slot = static_cast<size_t>(free_slots[i]);
        if (i < boxes.size()) {
            p.palette[slot] = mean(boxes[i].entries);
            usable[slot] = true;
        } else {
            p.palette[slot] = {0, 0, 0};
        }
    }

    // A few rounds of refinement: each free entry moves to the mean of the colours it serves.
    std::vector<int> map(1 << 18, -1);
    for (int round = 0; round < 5; ++round) {
        std::array<std::vector<Entry>, 256> served;
        for (const Entry& e : all.entries) {
            int n = nearest(e.colour, p.palette, usable);
            map[static_cast<size_t>(key(e.colour))] = n;
            served[static_cast<size_t>(n)].push_back(e);
        }
        if (round == 4) break;
        for (int slot : free_slots)
            if (usable[static_cast<size_t>(slot)] && !served[static_cast<size_t>(slot)].empty())
                p.palette[static_cast<size_t>(slot)] = mean(served[static_cast<size_t>(slot)]);
    }

    p.pixels.resize(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        p.pixels[i] = static_cast<std::uint8_t>(map[static_cast<size_t>(keys[i])]);
    return p;
}

void force(Picture& p, int x0, int y0, int x1, int y1, std::uint8_t index) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) p.pixels[static_cast<size_t>(y) * p.width + x] = index;
}

namespace {

void put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xff));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
}

void put32(std::vector<std::uint8_t>& out, unsigned v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

} // namespace

bool write_bmp(const Picture& p, const std::string& path) {
    const unsigned header = 14 + 40 + 256 * 4;
    const unsigned image = static_cast<unsigned>(p.width * p.height); // rows of 640 need no padding
    std::vector<std::uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    put32(out, header + image);
    put32(out, 0); // reserved
    put32(out, header);
    put32(out, 40);
    put32(out, static_cast<unsigned>(p.width));
    put32(out, static_cast<unsigned>(p.height)); // positive: bottom row first
    put16(out, 1);                               // planes
    put16(out, 8);                               // bits per pixel
    put32(out, 0);                               // uncompressed
    put32(out, image);
    put32(out, 2835); // 72 dots per inch, in dots per metre
    put32(out, 2835);
    put32(out, 256); // colours used
    put32(out, 0);   // all of them important
    for (const Dac& c : p.palette) {
        out.push_back(static_cast<std::uint8_t>(c.b * 4));
        out.push_back(static_cast<std::uint8_t>(c.g * 4));
        out.push_back(static_cast<std::uint8_t>(c.r * 4));
        out.push_back(0);
    }
    for (int y = p.height - 1; y >= 0; --y)
        out.insert(out.end(), p.pixels.begin() + static_cast<long>(y) * p.width,
                   p.pixels.begin() + static_cast<long>(y + 1) * p.width);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace artgen
