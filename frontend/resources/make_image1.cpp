// make_image1: draws the form's decorative picture (frontend/resources/image1.png)
// from VXL files, seen from above and behind with the nose pointing up, lit
// by one light through the voxels' normals, on a dusk-coloured background.
//
//   make_image1 <palette.pal> <normals.txt> <out.png> <file.vxl>...
//
// The picture is 226 x 578 pixels, twice the size of the form's picture
// box, which shows it stretched. The files of one model share a grid (their
// bounds are in model space), so main body, turret and barrel line up.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/png_writer.h"
#include "converter/voxel/vxl_reader.h"

namespace {

constexpr int kWidth = 226;
constexpr int kHeight = 578;

struct Point {
    double x, y, z;
};

struct Dot {
    Point p;
    int colour, normal;
};

bool read_normals(const char* path, std::vector<Point>& normals) {
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    Point n;
    while (std::fscanf(f, "%lf %lf %lf", &n.x, &n.y, &n.z) == 3)
        normals.push_back(n);
    std::fclose(f);
    return !normals.empty();
}

// Model space (x forward, y left, z up) turned so that the model's length
// runs up the picture, slightly to the right, looked at from above and behind.
Point view(const Point& p) {
    const double yaw = 0.35, tilt = 0.9;
    double u = p.x * std::cos(yaw) - p.y * std::sin(yaw);
    double w = p.x * std::sin(yaw) + p.y * std::cos(yaw);
    // screen x to the right, screen y upwards, depth away from the eye
    return {-w, u * std::cos(tilt) + p.z * std::sin(tilt), -u * std::sin(tilt) + p.z * std::cos(tilt)};
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: make_image1 <palette.pal> <normals.txt> <out.png> <file.vxl>...\n");
        return 2;
    }
    std::vector<uint8_t> palette;
    std::vector<Point> normals;
    std::string error;
    if (!read_file_bytes(argv[1], palette, error) || palette.size() < 768) {
        std::fprintf(stderr, "Error reading palette: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (!read_normals(argv[2], normals)) {
        std::fprintf(stderr, "Error reading normals: %s\n", argv[2]);
        return 1;
    }

    std::vector<Dot> dots;
    double voxel_size = 1.0;
    for (int i = 4; i < argc; ++i) {
        std::vector<uint8_t> bytes;
        VxlFile file;
        if (!read_file_bytes(argv[i], bytes, error) || !read_vxl(bytes.data(), bytes.size(), file, error)) {
            std::fprintf(stderr, "Error reading VXL file: %s: %s\n", argv[i], error.c_str());
            return 1;
        }
        for (const VxlSection& s : file.sections) {
            double step[3] = {(s.max_bounds[0] - s.min_bounds[0]) / std::max<int>(1, s.size_x),
                              (s.max_bounds[1] - s.min_bounds[1]) / std::max<int>(1, s.size_y),
                              (s.max_bounds[2] - s.min_bounds[2]) / std::max<int>(1, s.size_z)};
            voxel_size = step[0];
            for (const VxlVoxel& v : s.voxels)
                dots.push_back(
                    {{s.min_bounds[0] + (v.x + 0.5) * step[0], s.min_bounds[1] + (v.y + 0.5) * step[1],
                      s.min_bounds[2] + (v.z + 0.5) * step[2]},
                     v.colour,
                     v.normal});
        }
    }
    if (dots.empty()) {
        std::fprintf(stderr, "Error: the VXL files hold no voxels\n");
        return 1;
    }

    // Fit the turned model into the picture with a margin.
    double lo[2] = {1e30, 1e30}, hi[2] = {-1e30, -1e30};
    for (const Dot& d : dots) {
        Point s = view(d.p);
        lo[0] = std::min(lo[0], s.x), hi[0] = std::max(hi[0], s.x);
        lo[1] = std::min(lo[1], s.y), hi[1] = std::max(hi[1], s.y);
    }
    double scale = std::min((kWidth * 0.86) / (hi[0] - lo[0]), (kHeight * 0.5) / (hi[1] - lo[1]));
    double cx = (lo[0] + hi[0]) / 2, cy = (lo[1] + hi[1]) / 2;
    int dot_pixels = std::max(2, static_cast<int>(std::ceil(voxel_size * scale * 1.3)));

    std::vector<uint8_t> rgb(kWidth * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
        // Dusk: deep blue at the top to a warm grey at the ground line.
        double t = static_cast<double>(y) / (kHeight - 1);
        uint8_t c[3] = {static_cast<uint8_t>(18 + 92 * t), static_cast<uint8_t>(26 + 70 * t),
                        static_cast<uint8_t>(58 + 30 * t)};
        for (int x = 0; x < kWidth; ++x)
            std::copy(c, c + 3, &rgb[(y * kWidth + x) * 3]);
    }
    std::vector<double> depth(kWidth * kHeight, -1e30);
    const Point light = {0.45, 0.35, 0.82};
    for (const Dot& d : dots) {
        Point s = view(d.p);
        int px = static_cast<int>((s.x - cx) * scale + kWidth / 2.0);
        int py = static_cast<int>(-(s.y - cy) * scale + kHeight * 0.45);
        const Point& n = normals[d.normal < static_cast<int>(normals.size()) ? d.normal : 0];
        double lit =
            std::clamp(0.35 + 0.75 * std::max(0.0, n.x * light.x + n.y * light.y + n.z * light.z), 0.0, 1.3);
        for (int y = py; y < py + dot_pixels; ++y)
            for (int x = px; x < px + dot_pixels; ++x) {
                if (x < 0 || y < 0 || x >= kWidth || y >= kHeight || depth[y * kWidth + x] >= s.z) continue;
                depth[y * kWidth + x] = s.z;
                for (int k = 0; k < 3; ++k)
                    rgb[(y * kWidth + x) * 3 + k] =
                        static_cast<uint8_t>(std::min(255.0, palette[d.colour * 3 + k] * lit));
            }
    }

    std::vector<uint8_t> png;
    if (!encode_png_rgb(kWidth, kHeight, rgb.data(), kWidth * 3, png, error) ||
        !write_file_bytes(argv[3], png, error)) {
        std::fprintf(stderr, "Error writing picture: %s: %s\n", argv[3], error.c_str());
        return 1;
    }
    return 0;
}
