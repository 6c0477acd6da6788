/*
 * Turns a loaded scene into RGBA pixels. unit_reach measures how far the unit's sections reach
 * over every frame, and cell_layout turns that into a cell size and an origin. draw_unit builds
 * each section's voxel-to-view matrix and stamps its voxels as shaded squares through the
 * picture's depth buffer. render_single and render_sheet size the picture with make_picture first,
 * then call draw_unit once per cell. The picture's rgba and depth vectors are the only shared
 * state, and make_picture must fill both before anything is drawn.
 */
#include "vxlview/render.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/png_writer.h"

namespace {

// Colours of the section boxes drawn by the grid, per role.
constexpr uint8_t kGridColours[kRoleCount][3] = {{255, 255, 255}, {255, 224, 64}, {64, 224, 255}};

// Length of column j of the linear part: how far apart two voxels that neighbour along grid axis j
// land after the map.
double column_length(const Affine& a, int j) {
    return std::sqrt(a.m[0][j] * a.m[0][j] + a.m[1][j] * a.m[1][j] + a.m[2][j] * a.m[2][j]);
}

// Only the first 32 sections can be hidden, since hidden has 32 bits; the number < 32 test also
// keeps the shift within the type's width.
bool section_hidden(const ViewSettings& view, uint32_t number) {
    return number < 32 && (view.hidden >> number & 1u) != 0;
}

// Every part that is not the body adds the turret's turn to the body's facing.
int facing_of(const ViewSettings& view, PartRole role) {
    return role == PartRole::Body ? view.facing : view.facing + view.turret;
}

// Side of the square each voxel of a section is drawn as: the largest
// distance between neighbouring voxels on the screen, so a closed surface
// stays closed at every facing.
int square_side(const Affine& section_to_world, int scale) {
    double spacing = 0;
    for (int j = 0; j < 3; ++j)
        spacing = std::max(spacing, column_length(section_to_world, j));
    // The 1e-9 keeps a product that is whole up to rounding from taking the next size, so spacing
    // 1 at scale 3 gives 3, not 4. The side stays between 1 and 4096 pixels.
    const double side = std::ceil(spacing * scale - 1e-9);
    return side < 1 ? 1 : static_cast<int>(std::min(side, 4096.0));
}

// Writes one pixel shifted by the cell's offset; draw_box draws through it, and draw_section
// repeats the same depth test inline for speed.
struct Target {
    Picture& picture;
    int offset_x, offset_y;

    void plot(int x, int y, float depth, uint8_t r, uint8_t g, uint8_t b) {
        x += offset_x;
        y += offset_y;
        if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return;
        const size_t at = static_cast<size_t>(y) * picture.width + x;
        // Only a strictly nearer depth replaces a pixel, so an equal depth keeps the first drawn;
        // the negated test also refuses a NaN depth.
        if (!(depth > picture.depth[at])) return;
        picture.depth[at] = depth;
        uint8_t* px = picture.rgba.data() + at * 4;
        px[0] = r;
        px[1] = g;
        px[2] = b;
        px[3] = 255;
    }
};

void draw_section(const VxlSection& s, const Affine& to_view, int side, const NormalShades& shades,
                  const std::array<uint8_t, 768>& palette, Target& target) {
    // Each axis's share of the position, once per grid index.
    std::vector<float> ax[3];
    const int sizes[3] = {s.size_x, s.size_y, s.size_z};
    // ax[j][i * 3 + r] holds row r of column j times index i, so a voxel's view position is base
    // plus three table entries, with no multiplication per voxel.
    for (int j = 0; j < 3; ++j) {
        ax[j].resize(static_cast<size_t>(sizes[j]) * 3);
        for (int i = 0; i < sizes[j]; ++i) {
            for (int r = 0; r < 3; ++r)
                ax[j][static_cast<size_t>(i) * 3 + r] = static_cast<float>(to_view.m[r][j] * i);
        }
    }
    // The square's top left corner from its centre.
    const double half = side * 0.5 - 0.5;
    // With side 3, half is 1, so a centre at pixel x 10.3 gives a corner at 9.3 and covers pixels
    // 9 to 11; with side 1 the square is the centre's own pixel. Depth is not shifted.
    const double base[3] = {to_view.m[0][3] - half, to_view.m[1][3] - half, to_view.m[2][3]};
    Picture& pic = target.picture;
    const int ox = target.offset_x, oy = target.offset_y;
    for (const VxlVoxel& v : s.voxels) {
        const float* px = &ax[0][v.x * 3u];
        const float* py = &ax[1][v.y * 3u];
        const float* pz = &ax[2][v.z * 3u];
        // The cell offset is added after the floor, so a voxel lands on the same pixel of its cell
        // in a sheet as when drawn alone.
        const int x0 = static_cast<int>(std::floor(base[0] + px[0] + py[0] + pz[0])) + ox;
        const int y0 = static_cast<int>(std::floor(base[1] + px[1] + py[1] + pz[1])) + oy;
        const float depth = static_cast<float>(base[2] + px[2] + py[2] + pz[2]);
        // The square is clipped to the picture, and a square wholly outside is skipped before any
        // shading.
        const int xa = std::max(x0, 0), xb = std::min(x0 + side, pic.width);
        const int ya = std::max(y0, 0), yb = std::min(y0 + side, pic.height);
        if (xa >= xb || ya >= yb) continue;
        const uint8_t* c = &palette[v.colour * 3u];
        // The palette colour is lit by the intensity and highlight that shade_normals worked out
        // for this normal in this section's pose.
        const uint16_t in = shades.intensity[v.normal];
        const uint8_t hi = shades.highlight[v.normal];
        const uint8_t r = lit_channel(c[0], in, hi), g = lit_channel(c[1], in, hi),
                      b = lit_channel(c[2], in, hi);
        for (int y = ya; y < yb; ++y) {
            const size_t row = static_cast<size_t>(y) * pic.width;
            for (int x = xa; x < xb; ++x) {
                float& d = pic.depth[row + x];
                if (!(depth > d)) continue;
                d = depth;
                uint8_t* out = &pic.rgba[(row + x) * 4];
                out[0] = r;
                out[1] = g;
                out[2] = b;
                out[3] = 255;
            }
        }
    }
}

// The section's box (the cells' outer faces) as twelve lines on top.
void draw_box(const VxlSection& s, const Affine& to_view, const uint8_t colour[3], Target& target) {
    // Corners at -0.5 and size - 0.5 in grid indices lie half a cell beyond the outer voxel
    // centres, so the lines enclose the cells' faces.
    const double lo = -0.5;
    const double hi[3] = {s.size_x - 0.5, s.size_y - 0.5, s.size_z - 0.5};
    Point3 corners[8];
    for (int k = 0; k < 8; ++k) {
        corners[k] = affine_apply(to_view, {k & 1 ? hi[0] : lo, k & 2 ? hi[1] : lo, k & 4 ? hi[2] : lo});
    }
    for (int a = 0; a < 8; ++a) {
        // Each edge joins corner a to the corner differing in one bit; taking a only where that
        // bit is clear visits each of the 12 edges once.
        for (int bit = 1; bit < 8; bit <<= 1) {
            if (a & bit) continue;
            const Point3 p = corners[a], q = corners[a | bit];
            // One step per pixel along the longer screen axis, and at least one, so the line has
            // no gaps: an edge 5.2 pixels wide and 2 high gets 6 steps and 7 points.
            const double steps = std::ceil(std::max({std::fabs(q.x - p.x), std::fabs(q.y - p.y), 1.0}));
            for (int i = 0; i <= steps; ++i) {
                const double t = i / steps;
                // The largest float depth puts every line over every voxel; where two lines cross,
                // the first drawn keeps the pixel.
                target.plot(static_cast<int>(std::floor(p.x + (q.x - p.x) * t)),
                            static_cast<int>(std::floor(p.y + (q.y - p.y) * t)),
                            std::numeric_limits<float>::max(), colour[0], colour[1], colour[2]);
            }
        }
    }
}

} // namespace

UnitReach unit_reach(const ViewScene& scene) {
    UnitReach reach;
    bool any = false;
    for (const ViewPart& part : scene.parts) {
        // A part with no HVA frames is still measured once, at frame 0.
        const uint32_t frames = std::max<uint32_t>(part.hva.frame_count, 1);
        for (uint32_t f = 0; f < frames; ++f) {
            for (uint32_t i = 0; i < part.vxl.sections.size(); ++i) {
                const VxlSection& s = part.vxl.sections[i];
                const Affine a = section_to_unit(s, part_frame_matrix(part, f, i));
                for (int j = 0; j < 3; ++j)
                    reach.spacing = std::max(reach.spacing, column_length(a, j));
                // Voxel centres run from 0 to size - 1 per axis; an empty axis is held at 0.
                const double hi[3] = {std::max(s.size_x - 1.0, 0.0), std::max(s.size_y - 1.0, 0.0),
                                      std::max(s.size_z - 1.0, 0.0)};
                for (int k = 0; k < 8; ++k) {
                    const Point3 p =
                        affine_apply(a, {k & 1 ? hi[0] : 0, k & 2 ? hi[1] : 0, k & 4 ? hi[2] : 0});
                    // The horizontal distance from the upright axis does not change as the unit
                    // turns about that axis, so one radius covers every facing and turret turn.
                    reach.radius = std::max(reach.radius, std::hypot(p.x, p.y));
                    // The first corner sets both z bounds, which only widen after it; with no
                    // sections at all every field stays 0.
                    reach.z_min = any ? std::min(reach.z_min, p.z) : p.z;
                    reach.z_max = any ? std::max(reach.z_max, p.z) : p.z;
                    any = true;
                }
            }
        }
    }
    return reach;
}

CellLayout cell_layout(const UnitReach& reach, int scale) {
    const double e = kViewElevationDegrees * 3.14159265358979323846 / 180;
    // Room for the squares (and the box lines) around the voxel centres.
    const double pad = std::ceil(reach.spacing * scale) + 2;
    const double half_width = std::ceil(reach.radius * scale + pad);
    // A point r from the axis can face north or south, so it reaches r * sin(30) both up and down
    // the screen, and heights add z * cos(30). Clamping z at 0 keeps the origin inside the cell.
    const double top =
        std::ceil((reach.radius * std::sin(e) + std::max(reach.z_max, 0.0) * std::cos(e)) * scale + pad);
    const double bottom =
        std::ceil((reach.radius * std::sin(e) - std::min(reach.z_min, 0.0) * std::cos(e)) * scale + pad);
    // Example: radius 10, z from 0 to 8, spacing 1, scale 1 give pad 3, half_width 13, width 27,
    // top ceil(5 + 6.93 + 3) = 15, bottom ceil(5 + 3) = 8, height 24 and origin (13.5, 15.5).
    CellLayout cell;
    // Capped so that damage can never ask for more than a picture may hold.
    cell.width = static_cast<int>(std::min(2 * half_width + 1, 1e6));
    cell.height = static_cast<int>(std::min(top + bottom + 1, 1e6));
    // The 0.5 puts the origin at the centre of pixel (half_width, top), the middle one of the 2 *
    // half_width + 1 columns.
    cell.origin_x = half_width + 0.5;
    cell.origin_y = top + 0.5;
    return cell;
}

bool make_picture(Picture& picture, int width, int height, const uint8_t background[4]) {
    // The 64-bit product keeps width * height from overflowing int before the comparison; on
    // failure the picture is left as it was.
    if (width <= 0 || height <= 0 || int64_t{width} * height > kLargestPicture) return false;
    picture.width = width;
    picture.height = height;
    const size_t n = static_cast<size_t>(width) * height;
    picture.rgba.resize(n * 4);
    for (size_t i = 0; i < n; ++i)
        std::copy(background, background + 4, &picture.rgba[i * 4]);
    // Depth starts at minus infinity so the first voxel drawn on a pixel always wins it.
    picture.depth.assign(n, -std::numeric_limits<float>::infinity());
    return true;
}

void draw_unit(const ViewScene& scene, const ViewSettings& view, double origin_x, double origin_y,
               int offset_x, int offset_y, Picture& picture) {
    const std::array<uint8_t, 768> palette = remapped_palette(scene.palette.data(), view.remap);
    const Affine to_view = world_to_view(view.scale, origin_x, origin_y);
    const Point3 light = light_direction(view.light_step);
    const Point3 viewer = viewer_direction();
    Target target{picture, offset_x, offset_y};
    // Numbers run on across parts, in the bit order of view.hidden.
    uint32_t number = 0; // the section's number in the unit
    for (const ViewPart& part : scene.parts) {
        const Affine to_world = unit_to_world(facing_of(view, part.role));
        for (uint32_t i = 0; i < part.vxl.sections.size(); ++i, ++number) {
            if (section_hidden(view, number)) continue;
            const VxlSection& s = part.vxl.sections[i];
            const float* hva = part_frame_matrix(part, view.frame, i);
            const Affine section_world = affine_multiply(to_world, section_to_unit(s, hva));
            const Affine section_view = affine_multiply(to_view, section_world);
            // Normals turn with the HVA frame and the facing but not with the box, whose per-axis
            // cell sizes would bend them.
            const NormalShades shades =
                shade_normals(scene.normals, s.normals_mode, affine_multiply(to_world, section_frame(s, hva)),
                              light, viewer);
            draw_section(s, section_view, square_side(section_world, view.scale), shades, palette, target);
        }
    }
    // Boxes go in a second pass after every voxel; the numbering restarts so a hidden section
    // loses its box as well.
    if (!view.grid) return;
    number = 0;
    for (const ViewPart& part : scene.parts) {
        const int role = static_cast<int>(part.role);
        const Affine to_world = unit_to_world(facing_of(view, part.role));
        for (uint32_t i = 0; i < part.vxl.sections.size(); ++i, ++number) {
            if (section_hidden(view, number)) continue;
            const VxlSection& s = part.vxl.sections[i];
            const Affine a = affine_multiply(
                to_view,
                affine_multiply(to_world, section_to_unit(s, part_frame_matrix(part, view.frame, i))));
            draw_box(s, a, kGridColours[role], target);
        }
    }
}

bool render_single(const ViewScene& scene, const ViewSettings& view, Picture& picture, std::string& error) {
    const CellLayout cell = cell_layout(unit_reach(scene), view.scale);
    if (!make_picture(picture, cell.width, cell.height, view.background)) {
        error = "the picture would be " + std::to_string(cell.width) + " x " + std::to_string(cell.height) +
                " pixels, too large; lower --scale";
        return false;
    }
    draw_unit(scene, view, cell.origin_x, cell.origin_y, 0, 0, picture);
    return true;
}

bool render_sheet(const ViewScene& scene, const ViewSettings& view, int facings, Picture& picture,
                  std::string& error) {
    // The count must divide 32 so that neighbouring cells are a whole number of 32nds apart.
    if (facings < 1 || facings > kFacingSteps || kFacingSteps % facings != 0) {
        error = "facings must be 1, 8, 16 or 32";
        return false;
    }
    const CellLayout cell = cell_layout(unit_reach(scene), view.scale);
    // Example: 16 facings give 8 columns and 2 rows; cell k sits at column k % 8, row k / 8, and
    // shows view.facing + 2k.
    const int columns = std::min(facings, 8);
    const int rows = (facings + columns - 1) / columns;
    // The sheet's size is checked in 64 bits before it is narrowed to int for make_picture.
    const int64_t width = int64_t{cell.width} * columns, height = int64_t{cell.height} * rows;
    if (width > kLargestPicture || height > kLargestPicture ||
        !make_picture(picture, static_cast<int>(width), static_cast<int>(height), view.background)) {
        error = "the picture would be " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels, too large; lower --scale or --facings";
        return false;
    }
    for (int k = 0; k < facings; ++k) {
        ViewSettings at = view;
        // at.facing may pass 31; unit_to_world turns by an angle, so 32 gives the same pose as 0.
        at.facing = view.facing + k * (kFacingSteps / facings);
        draw_unit(scene, at, cell.origin_x, cell.origin_y, (k % columns) * cell.width,
                  (k / columns) * cell.height, picture);
    }
    return true;
}

bool encode_picture_png(const Picture& picture, std::vector<uint8_t>& png, std::string& error) {
    return encode_png_rgba(picture.width, picture.height, picture.rgba.data(),
                           static_cast<size_t>(picture.width) * 4, png, error);
}
