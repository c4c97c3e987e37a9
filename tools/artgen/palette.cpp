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

namespace {

// The colours of a picture, their count of pixels, and the free palette slots.
struct Quantiser {
    const FixedEntries& fixed;
    Box all;
    std::vector<int> free_slots;
    std::array<bool, 256> fixed_usable{};

    // Median cut into at most `count` colours, placed in the first free slots in order, then a
    // few rounds of refinement: each of them moves to the mean of the colours it serves.
    // `usable` marks the entries a pixel may take afterwards.
    void run(size_t count, std::array<Dac, 256>& palette, std::array<bool, 256>& usable) const {
        std::vector<Box> boxes{all};
        while (boxes.size() < count) {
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
        palette = fixed.colour;
        usable = fixed_usable;
        for (size_t i = 0; i < free_slots.size(); ++i) {
            auto slot = static_cast<size_t>(free_slots[i]);
            if (i < boxes.size()) {
                palette[slot] = mean(boxes[i].entries);
                usable[slot] = true;
            } else {
                palette[slot] = {0, 0, 0};
            }
        }
        for (int round = 0; round < 4; ++round) {
            std::array<std::vector<Entry>, 256> served;
            for (const Entry& e : all.entries)
                served[static_cast<size_t>(nearest(e.colour, palette, usable))].push_back(e);
            for (int slot : free_slots)
                if (usable[static_cast<size_t>(slot)] && !served[static_cast<size_t>(slot)].empty())
                    palette[static_cast<size_t>(slot)] = mean(served[static_cast<size_t>(slot)]);
        }
    }
};

// The largest number of pairs that can be made from `colours` (sorted from dark to light) so
// that the two colours of each pair differ by at least `ratio`: the m darkest, in order, with
// the m lightest.
size_t pairs_possible(const std::vector<Dac>& colours, double ratio) {
    auto works = [&](size_t m) {
        for (size_t i = 0; i < m; ++i)
            if (contrast(colours[i], colours[colours.size() - m + i]) < ratio) return false;
        return true;
    };
    size_t lo = 0, hi = colours.size() / 2;
    while (lo < hi) {
        size_t mid = (lo + hi + 1) / 2;
        if (works(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// Whether darks[i] and lights[i] (each sorted from dark to light, the same count) can all be
// paired: with the darkest dark on the darkest light and so on, if at all.
bool matchable(const std::vector<Dac>& darks, const std::vector<Dac>& lights, double ratio) {
    for (size_t i = 0; i < darks.size(); ++i)
        if (contrast(darks[i], lights[i]) < ratio) return false;
    return true;
}

// Places the picture's colours so that entries i and 255 - i differ by at least `ratio` wherever
// a pixel may use either: a pair of the picture's own colours (dark in i, light in 255 - i), or
// one colour beside black or white, whichever stands out more, which no pixel uses. The colours
// that cover most pixels choose their partners first, each the one that stands out most from
// it while the rest can still be paired. `colours` must fit into the free pairs (trim_to_pairs);
// `pixels` counts what each of them covers.
void place_in_pairs(std::vector<Dac> colours, const std::vector<long>& pixels,
                    const FixedEntries& fixed, double ratio, std::array<Dac, 256>& palette,
                    std::array<bool, 256>& usable) {
    std::vector<int> pair_slots; // i < 128 with i and 255 - i both free (free_pairs)
    for (int i = 0; i < 128; ++i)
        if (!fixed.fixed[static_cast<size_t>(i)] && !fixed.forbidden[static_cast<size_t>(i)] &&
            !fixed.fixed[static_cast<size_t>(255 - i)] &&
            !fixed.forbidden[static_cast<size_t>(255 - i)])
            pair_slots.push_back(i);
    struct Colour {
        Dac c;
        long pixels;
    };
    std::vector<Colour> all;
    for (size_t i = 0; i < colours.size(); ++i) all.push_back({colours[i], pixels[i]});
    std::stable_sort(all.begin(), all.end(), [](const Colour& a, const Colour& b) {
        return luminance(a.c) < luminance(b.c);
    });
    for (size_t i = 0; i < all.size(); ++i) colours[i] = all[i].c;
    const size_t m = pairs_possible(colours, ratio);
    for (int i = 0; i < 256; ++i) {
        if (fixed.fixed[static_cast<size_t>(i)]) continue;
        palette[static_cast<size_t>(i)] = {0, 0, 0};
        usable[static_cast<size_t>(i)] = false;
    }
    size_t next = 0;
    auto put = [&](size_t slot, Dac c, bool used) {
        palette[slot] = c;
        usable[slot] = used;
    };
    std::vector<Colour> darks(all.begin(), all.begin() + static_cast<long>(m));
    std::vector<Colour> lights(all.end() - static_cast<long>(m), all.end());
    auto plain = [](const std::vector<Colour>& v, size_t skip) {
        std::vector<Dac> out;
        for (size_t i = 0; i < v.size(); ++i)
            if (i != skip) out.push_back(v[i].c);
        return out;
    };
    while (!darks.empty()) {
        // The colour with the most pixels left, on either side.
        bool dark_side = true;
        size_t pick = 0;
        long most = -1;
        for (size_t i = 0; i < darks.size(); ++i)
            if (darks[i].pixels > most) most = darks[i].pixels, pick = i, dark_side = true;
        for (size_t i = 0; i < lights.size(); ++i)
            if (lights[i].pixels > most) most = lights[i].pixels, pick = i, dark_side = false;
        std::vector<Colour>& own = dark_side ? darks : lights;
        std::vector<Colour>& other = dark_side ? lights : darks;
        size_t best = other.size();
        double best_ratio = 0;
        for (size_t j = 0; j < other.size(); ++j) {
            double r = contrast(own[pick].c, other[j].c);
            if (r < ratio || r <= best_ratio) continue;
            bool rest = dark_side ? matchable(plain(own, pick), plain(other, j), ratio)
                                  : matchable(plain(other, j), plain(own, pick), ratio);
            if (rest) best = j, best_ratio = r;
        }
        // The in-order pairing always works, so `best` is found.
        const Dac d = dark_side ? own[pick].c : other[best].c;
        const Dac l = dark_side ? other[best].c : own[pick].c;
        auto slot = static_cast<size_t>(pair_slots[next++]);
        put(slot, d, true);
        put(255 - slot, l, true);
        own.erase(own.begin() + static_cast<long>(pick));
        other.erase(other.begin() + static_cast<long>(best));
    }
    const Dac black{0, 0, 0}, white{63, 63, 63};
    for (size_t k = m; k < colours.size() - m; ++k, ++next) {
        auto slot = static_cast<size_t>(pair_slots[next]);
        const Dac c = colours[k];
        if (contrast(c, black) >= contrast(c, white)) {
            put(slot, black, false);
            put(255 - slot, c, true);
        } else {
            put(slot, c, true);
            put(255 - slot, white, false);
        }
    }
}

// The pairs of free slots (i, 255 - i) there are.
size_t free_pairs(const FixedEntries& fixed) {
    size_t n = 0;
    for (int i = 0; i < 128; ++i)
        if (!fixed.fixed[static_cast<size_t>(i)] && !fixed.forbidden[static_cast<size_t>(i)] &&
            !fixed.fixed[static_cast<size_t>(255 - i)] &&
            !fixed.forbidden[static_cast<size_t>(255 - i)])
            ++n;
    return n;
}

// Drops colours until they fit into the free pairs. Only colours of middle lightness are
// dropped (the m darkest and m lightest already make their pairs), each time the one whose
// pixels lose least by moving to the nearest other colour.
void trim_to_pairs(std::vector<Dac>& colours, const Quantiser& q, double ratio) {
    const size_t pairs = free_pairs(q.fixed);
    for (;;) {
        std::stable_sort(colours.begin(), colours.end(),
                         [](Dac a, Dac b) { return luminance(a) < luminance(b); });
        const size_t m = pairs_possible(colours, ratio);
        if (colours.size() - m <= pairs) return;
        std::array<Dac, 256> palette = q.fixed.colour;
        std::array<bool, 256> usable = q.fixed_usable;
        for (size_t i = 0; i < colours.size(); ++i) {
            auto slot = static_cast<size_t>(q.free_slots[i]);
            palette[slot] = colours[i];
            usable[slot] = true;
        }
        // What each middle colour's pixels would lose by moving to their next nearest colour.
        std::vector<long long> cost(colours.size(), 0);
        for (const Entry& e : q.all.entries) {
            int n = nearest(e.colour, palette, usable);
            auto it = std::find(q.free_slots.begin(), q.free_slots.end(), n);
            if (it == q.free_slots.end()) continue;
            auto i = static_cast<size_t>(it - q.free_slots.begin());
            if (i < m || i >= colours.size() - m) continue;
            usable[static_cast<size_t>(n)] = false;
            int other = nearest(e.colour, palette, usable);
            usable[static_cast<size_t>(n)] = true;
            cost[i] += e.count * (distance(e.colour, palette[static_cast<size_t>(other)]) -
                                  distance(e.colour, palette[static_cast<size_t>(n)]));
        }
        size_t drop = m;
        for (size_t i = m; i < colours.size() - m; ++i)
            if (cost[i] < cost[drop]) drop = i;
        colours.erase(colours.begin() + static_cast<long>(drop));
    }
}

} // namespace

Picture reduce(const Canvas& c, const FixedEntries& fixed) {
    Picture p;
    p.width = c.width();
    p.height = c.height();

    Quantiser q{fixed, {}, {}, {}};
    std::vector<long> histogram(1 << 18, 0);
    std::vector<int> keys(static_cast<size_t>(p.width) * p.height);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            Rgb v = c.at(x, y);
            auto quant = [](double u) {
                return std::clamp(static_cast<int>(std::lround(u * 63.0 / 255.0)), 0, 63);
            };
            int k = key({quant(v.r), quant(v.g), quant(v.b)});
            keys[static_cast<size_t>(y) * p.width + x] = k;
            ++histogram[static_cast<size_t>(k)];
        }
    }
    for (int k = 0; k < (1 << 18); ++k)
        if (histogram[static_cast<size_t>(k)] > 0)
            q.all.entries.push_back({unkey(k), histogram[static_cast<size_t>(k)]});
    for (int i = 0; i < 256; ++i) {
        auto u = static_cast<size_t>(i);
        if (!fixed.fixed[u] && !fixed.forbidden[u]) q.free_slots.push_back(i);
        q.fixed_usable[u] = fixed.fixed[u] && !fixed.forbidden[u];
    }

    std::array<bool, 256> usable{};
    size_t count = q.free_slots.size();
    q.run(count, p.palette, usable);
    if (fixed.cursor_contrast > 0) {
        std::vector<Dac> colours;
        for (int slot : q.free_slots)
            if (usable[static_cast<size_t>(slot)])
                colours.push_back(p.palette[static_cast<size_t>(slot)]);
        trim_to_pairs(colours, q, fixed.cursor_contrast);
        // How many pixels each colour covers, so the most seen ones get the clearest cursor.
        std::array<Dac, 256> palette = fixed.colour;
        std::array<bool, 256> in_use = q.fixed_usable;
        for (size_t i = 0; i < colours.size(); ++i) {
            palette[static_cast<size_t>(q.free_slots[i])] = colours[i];
            in_use[static_cast<size_t>(q.free_slots[i])] = true;
        }
        std::vector<long> pixels(colours.size(), 0);
        for (const Entry& e : q.all.entries) {
            auto it = std::find(q.free_slots.begin(), q.free_slots.end(),
                                nearest(e.colour, palette, in_use));
            auto i = static_cast<size_t>(it - q.free_slots.begin());
            if (it != q.free_slots.end() && i < colours.size()) pixels[i] += e.count;
        }
        place_in_pairs(colours, pixels, fixed, fixed.cursor_contrast, p.palette, usable);
    }

    std::vector<int> map(1 << 18, -1);
    for (const Entry& e : q.all.entries)
        map[static_cast<size_t>(key(e.colour))] = nearest(e.colour, p.palette, usable);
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
