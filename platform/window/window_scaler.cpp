/*
 * Turns the screen's palette indices into 32-bit window pixels at the picture's size. configure
 * first works out which screen columns and rows each picture column and row is mixed from, with
 * weights that sum to 256, and the reverse: where each screen column and row shows. render then
 * maps a changed area to the picture and works in two passes, across into a buffer with one row
 * for each screen row, then down into the window. That buffer lives on between calls, because a
 * window row may mix a changed screen row with an unchanged one; so a new colour table calls for
 * the whole screen again.
 */
#include "platform/window/window_scaler.h"

#include "platform/machine/palette_frame.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

namespace {

// Adds to the output pixel begun last, so its first and count entries must be in place already. A
// share that came out as 0 is left out.
void add_tap(filter_taps& t, int src, int weight) {
    if (weight <= 0) return;
    t.src.push_back(src);
    t.weight.push_back(weight);
    ++t.count.back();
}

// Makes the weights of the last output pixel sum to exactly 256.
void settle(filter_taps& t) {
    // The shares are rounded down, so they can fall short: 51, 153 and 51 make 255, and the
    // heaviest becomes 154. A smaller sum would darken the picture, a larger one could carry into
    // the next colour channel. At least one tap must be there.
    int n = t.count.back(), first = t.first.back(), sum = 0, heaviest = first;
    for (int i = first; i < first + n; ++i) {
        sum += t.weight[static_cast<std::size_t>(i)];
        if (t.weight[static_cast<std::size_t>(i)] > t.weight[static_cast<std::size_t>(heaviest)])
            heaviest = i;
    }
    t.weight[static_cast<std::size_t>(heaviest)] += 256 - sum;
}

} // namespace

filter_taps make_taps(scale_mode mode, int in, int out) {
    // src and weight hold the taps of all output pixels one after another; first and count say
    // which of them belong to output pixel u.
    filter_taps t;
    out = std::max(out, 1);
    t.first.reserve(static_cast<std::size_t>(out));
    t.count.reserve(static_cast<std::size_t>(out));
    for (int u = 0; u < out; ++u) {
        t.first.push_back(static_cast<int>(t.src.size()));
        t.count.push_back(0);
        if (mode == scale_mode::nearest) {
            // The screen pixel under the output pixel's centre. From 5 pixels to 3 this takes 0, 2
            // and 4. The product is 64-bit so that large sizes do not overflow.
            int s = static_cast<int>((2LL * u + 1) * in / (2LL * out));
            add_tap(t, std::clamp(s, 0, in - 1), 256);
        } else if (out >= in) {
            // Enlarged by the whole factor k with nearest neighbours, then filtered linearly
            // to the output size, sampled at the output pixel's centre.
            int k = out / in;
            long long big = static_cast<long long>(k) * in;
            // From 2 pixels to 5, k is 2 and big is 4. Output pixel 1 falls at 0.7, between two
            // copies of screen pixel 0, and shows it unmixed; output pixel 2 falls at 1.5, between
            // copies of 0 and 1, and takes 128 of each. The row becomes 0, 0, half and half, 1, 1,
            // so the blur stays at the edges between screen pixels.
            double p = (u + 0.5) * static_cast<double>(big) / out - 0.5;
            double i0 = std::floor(p);
            int f = static_cast<int>(std::lround((p - i0) * 256));
            // At the picture's borders p can lie outside the enlarged row; the outermost pixel
            // then serves for both neighbours.
            long long a = std::clamp(static_cast<long long>(i0), 0LL, big - 1);
            long long b = std::clamp(static_cast<long long>(i0) + 1, 0LL, big - 1);
            int s0 = static_cast<int>(a / k), s1 = static_cast<int>(b / k);
            // Both neighbours are copies of one screen pixel, or the point is exactly on the
            // first. At a whole factor f is 0 throughout, so each output pixel has a single tap.
            if (s0 == s1 || f == 0) {
                add_tap(t, s0, 256);
            } else if (f == 256) {
                // A fraction just below 1 rounds up to 256, which leaves the first neighbour no
                // share.
                add_tap(t, s1, 256);
            } else {
                add_tap(t, s0, 256 - f);
                add_tap(t, s1, f);
            }
        } else {
            // Smaller than the screen: the average of the screen pixels the output pixel
            // covers, each by the share it covers (in units of 1 / out of a screen pixel).
            long long lo = static_cast<long long>(u) * in, hi = lo + in;
            for (long long s = lo / out; s * out < hi && s < in; ++s) {
                // From 5 pixels to 3, output pixel 1 spans 5 to 10 in thirds of a screen pixel: 1
                // of screen pixel 1, 3 of pixel 2 and 1 of pixel 3, giving weights 51, 153 and 51
                // before settle.
                long long cover = std::min(hi, (s + 1) * out) - std::max(lo, s * out);
                add_tap(t, static_cast<int>(s), static_cast<int>(cover * 256 / in));
            }
        }
        // In a very strong reduction each share can round to 0 (640 to 2: 2 * 256 / 640). One
        // screen pixel then stands for the whole, since settle needs a tap to work on.
        if (t.count.back() == 0) add_tap(t, std::min(u * in / out, in - 1), 256);
        settle(t);
    }
    return t;
}

// Must run before the first render and again for each new size or mode. It rebuilds every table
// from the picture's size and leaves fresh set, so that the next render fills the emptied buffer
// and the bars.
void scaler::configure(scale_mode m, int w, int h) {
    mode = m;
    out_w = std::max(w, 1);
    out_h = std::max(h, 1);
    pic = picture_rect(mode, out_w, out_h);
    xt = make_taps(mode, screen_width, pic.w);
    yt = make_taps(mode, screen_height, pic.h);
    // As wide as the picture but as high as the screen: the across pass comes before the rows are
    // scaled.
    across.assign(static_cast<std::size_t>(pic.w) * screen_height, 0);
    int most = std::max(*std::max_element(xt.count.begin(), xt.count.end()),
                        *std::max_element(yt.count.begin(), yt.count.end()));
    tap_colours.assign(static_cast<std::size_t>(most), 0);
    // Nearest and every enlargement need at most two taps each way and can take the faster path; a
    // reduction may need more.
    pairs = most <= 2;
    identity = pic.w == screen_width && pic.h == screen_height;
    auto make_pairs = [](const filter_taps& t, pair_taps& p) {
        p = {};
        for (std::size_t u = 0; u < t.first.size(); ++u) {
            auto f = static_cast<std::size_t>(t.first[u]);
            bool two = t.count[u] == 2;
            p.a.push_back(t.src[f]);
            // A single tap becomes a pair of the same pixel twice with weight 0 for the second, so
            // the blending needs no special case.
            p.b.push_back(two ? t.src[f + 1] : t.src[f]);
            p.wb.push_back(two ? t.weight[f + 1] : 0);
        }
    };
    if (pairs) {
        make_pairs(xt, xp);
        make_pairs(yt, yp);
        // 16-bit copies of the weights, the width in which the SSE2 code multiplies.
        xwb.assign(xp.wb.begin(), xp.wb.end());
        across_whole = std::all_of(xwb.begin(), xwb.end(), [](std::uint16_t w) { return w == 0; });
        row_a.assign(static_cast<std::size_t>(pic.w), 0);
        row_b.assign(static_cast<std::size_t>(pic.w), 0);
    }
    tap_rows.assign(static_cast<std::size_t>(most), nullptr);
    // Which picture columns and rows show each screen column and row.
    auto reach = [](const filter_taps& t, int outputs, int in, std::vector<int>& first,
                    std::vector<int>& last) {
        // A screen column that no output shows keeps the largest int and -1, an empty range that
        // changes nothing when render takes the minimum and maximum. From 5 to 3 with nearest this
        // happens to columns 1 and 3.
        first.assign(static_cast<std::size_t>(in), std::numeric_limits<int>::max());
        last.assign(static_cast<std::size_t>(in), -1);
        for (int u = 0; u < outputs; ++u) {
            const auto f = static_cast<std::size_t>(t.first[static_cast<std::size_t>(u)]);
            for (std::size_t i = f;
                 i < f + static_cast<std::size_t>(t.count[static_cast<std::size_t>(u)]); ++i) {
                const auto s = static_cast<std::size_t>(t.src[i]);
                first[s] = std::min(first[s], u);
                last[s] = std::max(last[s], u);
            }
        }
    };
    reach(xt, pic.w, screen_width, col_first, col_last);
    reach(yt, pic.h, screen_height, row_first, row_last);
    fresh = true;
}

namespace {

// The weighted sum of pixels, two 8-bit channels at a time; the weights sum to 256.
inline std::uint32_t blend(const std::uint32_t* c, const int* w, int n) {
    // Each channel gets a 16-bit lane. With weights that sum to 256 a lane reaches at most 255 *
    // 256 = 65,280, so no channel spills into its neighbour. The division by 256 is the shift for
    // red and blue; alpha and green already lie one byte up and only need the mask.
    std::uint32_t rb = 0, ag = 0;
    for (int i = 0; i < n; ++i) {
        auto wi = static_cast<std::uint32_t>(w[i]);
        rb += (c[i] & 0x00FF00FFU) * wi;
        ag += ((c[i] >> 8) & 0x00FF00FFU) * wi;
    }
    return ((rb >> 8) & 0x00FF00FFU) | (ag & 0xFF00FF00U);
}

// wb runs from 0 (a alone) to 256 (b alone). Fractions are dropped: 100 and 201 at 128 give 150.
inline std::uint32_t blend2(std::uint32_t a, std::uint32_t b, std::uint32_t wb) {
    std::uint32_t wa = 256 - wb;
    std::uint32_t rb = (a & 0x00FF00FFU) * wa + (b & 0x00FF00FFU) * wb;
    std::uint32_t ag = ((a >> 8) & 0x00FF00FFU) * wa + ((b >> 8) & 0x00FF00FFU) * wb;
    return ((rb >> 8) & 0x00FF00FFU) | (ag & 0xFF00FF00U);
}

} // namespace

namespace pair_blend {

// One weight for the whole row, as the down pass needs it. It also finishes what the SSE2 version
// leaves over.
void rows_plain(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t wb,
                std::uint32_t* out, int n) {
    for (int x = 0; x < n; ++x) out[x] = blend2(a[x], b[x], wb);
}

// A weight for each pixel, as the across pass needs it.
void pixels_plain(const std::uint32_t* a, const std::uint32_t* b, const std::uint16_t* wb,
                  std::uint32_t* out, int n) {
    for (int x = 0; x < n; ++x) out[x] = blend2(a[x], b[x], wb[x]);
}

#if defined(__SSE2__)

namespace {

// Two pixels' eight channels widened to 16 bits: a channel times a weight of up to 256 is at
// most 65,280, and the sum of both products too, so nothing overflows.
inline __m128i blend_two(__m128i a, __m128i b, __m128i weight_a, __m128i weight_b) {
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(a, weight_a), _mm_mullo_epi16(b, weight_b));
    // A logical shift, because sums above 32,767 would count as negative in a signed one.
    return _mm_srli_epi16(sum, 8);
}

// Four pixels of a and b, blended by two pairs of weights (the first two pixels' and the
// last two's), each weight spread over its pixel's four channels.
inline void blend_four(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t* out,
                       __m128i wa_lo, __m128i wb_lo, __m128i wa_hi, __m128i wb_hi) {
    const __m128i zero = _mm_setzero_si128();
    // Unaligned loads: a changed area can begin at any column.
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i lo =
        blend_two(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero), wa_lo, wb_lo);
    const __m128i hi =
        blend_two(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero), wa_hi, wb_hi);
    // The sums are at most 255 after the shift, so the saturating pack changes no value.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(lo, hi));
}

} // namespace

void rows(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t wb, std::uint32_t* out,
          int n) {
    const __m128i weight_b = _mm_set1_epi16(static_cast<short>(wb));
    const __m128i weight_a = _mm_set1_epi16(static_cast<short>(256 - wb));
    int x = 0;
    // Four pixels a step while four remain: with n = 10 two steps do eight and rows_plain does the
    // last two.
    for (; x + 4 <= n; x += 4)
        blend_four(a + x, b + x, out + x, weight_a, weight_b, weight_a, weight_b);
    rows_plain(a + x, b + x, wb, out + x, n - x);
}

void pixels(const std::uint32_t* a, const std::uint32_t* b, const std::uint16_t* wb,
            std::uint32_t* out, int n) {
    const __m128i whole = _mm_set1_epi16(256);
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        // The four weights, each repeated over its pixel's channels.
        const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(wb + x));
        // Weights w0 to w3 become w0 w0 w1 w1 w2 w2 w3 w3, then four of each: w0 and w1 in the low
        // half, w2 and w3 in the high half, in step with how blend_four unpacks the pixels.
        const __m128i pairs = _mm_unpacklo_epi16(w, w);
        const __m128i wb_lo = _mm_unpacklo_epi32(pairs, pairs);
        const __m128i wb_hi = _mm_unpackhi_epi32(pairs, pairs);
        blend_four(a + x, b + x, out + x, _mm_sub_epi16(whole, wb_lo), wb_lo,
                   _mm_sub_epi16(whole, wb_hi), wb_hi);
    }
    pixels_plain(a + x, b + x, wb + x, out + x, n - x);
}

#else

// Without SSE2 the plain loops do all the work, with the same results.
void rows(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t wb, std::uint32_t* out,
          int n) {
    rows_plain(a, b, wb, out, n);
}

void pixels(const std::uint32_t* a, const std::uint32_t* b, const std::uint16_t* wb,
            std::uint32_t* out, int n) {
    pixels_plain(a, b, wb, out, n);
}

#endif

} // namespace pair_blend

rect scaler::render(const std::uint8_t* pixels, const std::uint32_t* lut, screen_area src,
                    void* out, int out_pitch) {
    // After a configure the buffer and the window hold nothing usable, so even an empty area is
    // widened to the whole screen.
    if (fresh) src = {0, 0, screen_width - 1, screen_height - 1};
    src.left = std::max(src.left, 0);
    src.top = std::max(src.top, 0);
    src.right = std::min(src.right, screen_width - 1);
    src.bottom = std::min(src.bottom, screen_height - 1);
    auto* out_bytes = static_cast<std::uint8_t*>(out);
    rect drawn{0, 0, 0, 0};
    if (!src.empty()) {
        // The picture columns and rows that show a pixel of the area.
        work w{src.top,
               src.bottom,
               std::numeric_limits<int>::max(),
               -1,
               std::numeric_limits<int>::max(),
               -1};
        // One screen column may show in several picture columns or share one with its neighbours,
        // so the range is gathered from the reverse tables and covers every picture column the
        // area touches.
        for (int x = src.left; x <= src.right; ++x) {
            w.u0 = std::min(w.u0, col_first[static_cast<std::size_t>(x)]);
            w.u1 = std::max(w.u1, col_last[static_cast<std::size_t>(x)]);
        }
        for (int y = src.top; y <= src.bottom; ++y) {
            w.v0 = std::min(w.v0, row_first[static_cast<std::size_t>(y)]);
            w.v1 = std::max(w.v1, row_last[static_cast<std::size_t>(y)]);
        }
        // In window pixels, inside the window.
        const int x0 = std::max(pic.x + w.u0, 0), x1 = std::min(pic.x + w.u1 + 1, out_w);
        const int y0 = std::max(pic.y + w.v0, 0), y1 = std::min(pic.y + w.v1 + 1, out_h);
        // At the screen's own size there is nothing to mix, so the colours go straight to the
        // window and the across buffer is not used.
        if (identity) {
            // 1x: every window pixel is its screen pixel.
            convert_area(pixels, lut,
                         out_bytes + static_cast<std::ptrdiff_t>(pic.y + src.top) * out_pitch +
                             static_cast<std::ptrdiff_t>(pic.x + src.left) * 4,
                         out_pitch, src);
        } else if (w.u0 <= w.u1) {
            if (pairs)
                render_pairs(pixels, lut, w, out_bytes, out_pitch);
            else
                render_general(pixels, lut, w, out_bytes, out_pitch);
        }
        if (x0 < x1 && y0 < y1) drawn = {x0, y0, x1 - x0, y1 - y0};
    }
    if (fresh) {
        // Black around the picture.
        for (int y = 0; y < out_h; ++y) {
            auto* o = reinterpret_cast<std::uint32_t*>(out_bytes +
                                                       static_cast<std::ptrdiff_t>(y) * out_pitch);
            bool in_rows = y >= pic.y && y < pic.y + pic.h;
            int x0 = std::clamp(pic.x, 0, out_w), x1 = std::clamp(pic.x + pic.w, 0, out_w);
            // Rows above and below the picture are black from end to end: the first fill takes the
            // whole row and the second nothing.
            if (!in_rows) x0 = x1 = out_w;
            std::fill(o, o + x0, 0xFF000000U);
            std::fill(o + x1, o + out_w, 0xFF000000U);
        }
        fresh = false;
        // The bars were painted too, so the whole window counts as drawn, not just the picture.
        return {0, 0, out_w, out_h};
    }
    return drawn;
}

// For callers that track full rows: an area 4 rows high drawn from window row 10 comes back as 10
// to 13, and {0, -1} means that nothing was drawn.
row_band scaler::render(const std::uint8_t* pixels, const std::uint32_t* lut, row_band src,
                        void* out, int out_pitch) {
    const rect r =
        render(pixels, lut, screen_area{0, src.top, screen_width - 1, src.bottom}, out, out_pitch);
    if (r.w <= 0 || r.h <= 0) return {0, -1};
    return {r.y, r.y + r.h - 1};
}

// Calls row for each picture row of w that lies inside the window, with the start of that window
// row and the columns x0 up to, but not including, x1. Those count from the window's edge, while
// the across buffer counts from the picture's, so the callbacks take pic.x off.
template <class Row>
void scaler::each_window_row(const work& w, std::uint8_t* out_bytes, int out_pitch,
                             Row&& row) const {
    const int x0 = std::max(pic.x + w.u0, 0), x1 = std::min(pic.x + w.u1 + 1, out_w);
    if (x0 >= x1) return;
    for (int v = w.v0; v <= w.v1; ++v) {
        int oy = pic.y + v;
        if (oy < 0 || oy >= out_h) continue;
        row(v,
            reinterpret_cast<std::uint32_t*>(out_bytes +
                                             static_cast<std::ptrdiff_t>(oy) * out_pitch),
            x0, x1);
    }
}

// Takes any number of taps each way, at the price of gathering them pixel by pixel. tap_colours
// and tap_rows were sized by configure for the largest count, so nothing is allocated here.
void scaler::render_general(const std::uint8_t* pixels, const std::uint32_t* lut, const work& w,
                            std::uint8_t* out_bytes, int out_pitch) {
    const auto pw = static_cast<std::size_t>(pic.w);
    // Across: the changed screen rows at the picture's width, in the columns that show them.
    std::uint32_t* taps = tap_colours.data();
    for (int y = w.src_top; y <= w.src_bottom; ++y) {
        const std::uint8_t* s = pixels + static_cast<std::ptrdiff_t>(y) * screen_width;
        std::uint32_t* a = across.data() + static_cast<std::size_t>(y) * pw;
        for (int x = w.u0; x <= w.u1; ++x) {
            int first = xt.first[static_cast<std::size_t>(x)];
            int n = xt.count[static_cast<std::size_t>(x)];
            // One tap has the full weight of 256, so its colour is taken as it is.
            if (n == 1) {
                a[x] = lut[s[xt.src[static_cast<std::size_t>(first)]]];
                continue;
            }
            for (int i = 0; i < n; ++i)
                taps[i] = lut[s[xt.src[static_cast<std::size_t>(first + i)]]];
            a[x] = blend(taps, &xt.weight[static_cast<std::size_t>(first)], n);
        }
    }
    // Down: the window rows that show one of the changed rows, in those columns.
    each_window_row(w, out_bytes, out_pitch, [&](int v, std::uint32_t* o, int x0, int x1) {
        int first = yt.first[static_cast<std::size_t>(v)];
        int n = yt.count[static_cast<std::size_t>(v)];
        if (n == 1) {
            const std::uint32_t* a =
                across.data() +
                static_cast<std::size_t>(yt.src[static_cast<std::size_t>(first)]) * pw;
            // The screen row already has the picture's width, so its changed part is copied.
            std::memcpy(o + x0, a + (x0 - pic.x), static_cast<std::size_t>(x1 - x0) * 4);
            return;
        }
        const std::uint32_t** rows = tap_rows.data();
        // Some of these rows may lie outside the changed area; their colours are still there from
        // an earlier render.
        for (int i = 0; i < n; ++i)
            rows[i] = across.data() +
                      static_cast<std::size_t>(yt.src[static_cast<std::size_t>(first + i)]) * pw;
        const int* wt = &yt.weight[static_cast<std::size_t>(first)];
        for (int x = x0; x < x1; ++x) {
            for (int i = 0; i < n; ++i) taps[i] = rows[i][x - pic.x];
            o[x] = blend(taps, wt, n);
        }
    });
}

// The same two passes as render_general for at most two taps, with the blending handed to
// pair_blend a run of pixels at a time.
void scaler::render_pairs(const std::uint8_t* pixels, const std::uint32_t* lut, const work& w,
                          std::uint8_t* out_bytes, int out_pitch) {
    const auto pw = static_cast<std::size_t>(pic.w);
    const int* xa = xp.a.data();
    const int* xb = xp.b.data();
    std::uint32_t* ca = row_a.data();
    std::uint32_t* cb = row_b.data();
    const int u0 = w.u0, n = w.u1 - w.u0 + 1;
    for (int y = w.src_top; y <= w.src_bottom; ++y) {
        const std::uint8_t* s = pixels + static_cast<std::ptrdiff_t>(y) * screen_width;
        std::uint32_t* a = across.data() + static_cast<std::size_t>(y) * pw;
        // At a whole factor every column shows one screen pixel: its colour alone.
        if (across_whole) {
            for (int x = w.u0; x <= w.u1; ++x) a[x] = lut[s[xa[x]]];
            continue;
        }
        // The colours looked up a pixel at a time, then blended several at once (a weight of
        // 0 gives the first colour itself).
        for (int x = w.u0; x <= w.u1; ++x) {
            ca[x] = lut[s[xa[x]]];
            cb[x] = lut[s[xb[x]]];
        }
        // Columns u0 to u1 alone are blended; the rest of the row keeps its earlier colours, which
        // are still right.
        pair_blend::pixels(ca + u0, cb + u0, xwb.data() + u0, a + u0, n);
    }
    each_window_row(w, out_bytes, out_pitch, [&](int v, std::uint32_t* o, int x0, int x1) {
        int lo = yp.a[static_cast<std::size_t>(v)];
        int hi = yp.b[static_cast<std::size_t>(v)];
        const std::uint32_t* ra = across.data() + static_cast<std::size_t>(lo) * pw - pic.x;
        auto wb = static_cast<std::uint32_t>(yp.wb[static_cast<std::size_t>(v)]);
        // The window row shows a single screen row, as all do at a whole factor, so a copy is
        // enough.
        if (wb == 0) {
            std::memcpy(o + x0, ra + x0, static_cast<std::size_t>(x1 - x0) * 4);
            return;
        }
        const std::uint32_t* rb = across.data() + static_cast<std::size_t>(hi) * pw - pic.x;
        // ra and rb are already shifted by pic.x, so window columns index them directly.
        pair_blend::rows(ra + x0, rb + x0, wb, o + x0, x1 - x0);
    });
}

} // namespace platform
