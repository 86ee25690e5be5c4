// Draws the game's icon at build time, as the tune is composed: a red heart
// (the player's "♥") on a clear ground, in the sizes Explorer shows, written
// as a .ico file of 32-bit images. Usage: maze_draw_icon OUT.ico
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int SIZES[] = {16, 24, 32, 48, 64};
constexpr int SAMPLES = 4; // per side of a pixel, for smooth edges

// Inside the heart (x² + y² − 1)³ − x²y³ ≤ 0, x in [-1.25, 1.25], y up in
// [-1.1, 1.4].
bool InHeart(double x, double y) {
    double a = x * x + y * y - 1.0;
    return a * a * a - x * x * y * y * y <= 0.0;
}

void Put16(std::vector<uint8_t>& out, unsigned v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// One image: the bitmap header (twice the height, for the mask), the
// pixels bottom row first as blue, green, red, alpha, then the mask.
std::vector<uint8_t> Image(int size) {
    std::vector<uint8_t> out;
    int mask_row = (size + 31) / 32 * 4;
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(size));
    Put32(out, static_cast<uint32_t>(size * 2));
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, 0);
    Put32(out, static_cast<uint32_t>(size * size * 4 + mask_row * size));
    for (int i = 0; i < 4; ++i) {
        Put32(out, 0);
    }
    for (int row = size - 1; row >= 0; --row) {
        for (int col = 0; col < size; ++col) {
            int inside = 0;
            for (int sy = 0; sy < SAMPLES; ++sy) {
                for (int sx = 0; sx < SAMPLES; ++sx) {
                    double u = (col + (sx + 0.5) / SAMPLES) / size;
                    double v = (row + (sy + 0.5) / SAMPLES) / size;
                    inside += InHeart(-1.25 + 2.5 * u, 1.4 - 2.5 * v) ? 1 : 0;
                }
            }
            // Lighter at the top, as if lit from above.
            double shade = 1.0 - 0.35 * row / size;
            out.push_back(static_cast<uint8_t>(std::lround(40 * shade)));
            out.push_back(static_cast<uint8_t>(std::lround(30 * shade)));
            out.push_back(static_cast<uint8_t>(std::lround(235 * shade)));
            out.push_back(static_cast<uint8_t>(inside * 255 / (SAMPLES * SAMPLES)));
        }
    }
    out.insert(out.end(), static_cast<size_t>(mask_row * size), 0); // alpha decides
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: maze_draw_icon OUT.ico\n");
        return 2;
    }
    constexpr int COUNT = sizeof SIZES / sizeof SIZES[0];
    std::vector<uint8_t> file;
    Put16(file, 0);
    Put16(file, 1); // an icon
    Put16(file, COUNT);
    std::vector<std::vector<uint8_t>> images;
    uint32_t offset = 6 + 16 * COUNT;
    for (int size : SIZES) {
        images.push_back(Image(size));
        file.push_back(static_cast<uint8_t>(size));
        file.push_back(static_cast<uint8_t>(size));
        file.push_back(0); // no palette
        file.push_back(0);
        Put16(file, 1);  // planes
        Put16(file, 32); // bits per pixel
        Put32(file, static_cast<uint32_t>(images.back().size()));
        Put32(file, offset);
        offset += static_cast<uint32_t>(images.back().size());
    }
    for (const std::vector<uint8_t>& image : images) {
        file.insert(file.end(), image.begin(), image.end());
    }
    FILE* out = fopen(argv[1], "wb");
    if (out == nullptr || fwrite(file.data(), 1, file.size(), out) != file.size() ||
        fclose(out) != 0) {
        fprintf(stderr, "maze_draw_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
