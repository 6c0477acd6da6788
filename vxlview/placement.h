// Where every voxel of a unit lands on the screen: the section's own box
// (tailer bounds and size), its HVA frame matrix, the unit's facing (and the
// turret's turn), and the game's fixed three-quarter view. All of it is
// affine, so one 3 x 4 matrix per section and view takes a voxel's
// (x, y, z) grid position straight to (pixel x, pixel y, depth).
//
// Spaces, in the order a voxel passes through them:
//   voxel    grid indices of the section, 0 .. size - 1
//   section  min_bounds + index * (max_bounds - min_bounds) / size, per axis
//   unit     HVA rotation * section + HVA translation * tailer scale;
//            x forward, y left, z up
//   world    the unit turned about its upright axis to its facing: world x
//            points right on the screen, world y up the screen (north,
//            away from the viewer), z up
//   view     pixel x, pixel y (down), depth (larger is nearer the viewer)
#pragma once

#include <cstdint>

#include "converter/voxel/vxl_reader.h"

// A 3 x 4 affine map: result = m[:, 0..2] * p + m[:, 3].
struct Affine {
    double m[3][4];
};

struct Point3 {
    double x, y, z;
};

Affine affine_identity();
// a after b: (a * b)(p) = a(b(p)).
Affine affine_multiply(const Affine& a, const Affine& b);
Point3 affine_apply(const Affine& a, Point3 p);
// The linear part alone (normals).
Point3 affine_turn(const Affine& a, Point3 v);

// The view's elevation above the ground, 30 degrees: the games draw their
// ground cells as 2:1 diamonds, so the ground is foreshortened by sin(30) = 1/2
// up the screen, and heights by cos(30).
constexpr double kViewElevationDegrees = 30.0;

// Facings and turret turns are counted in 32nds of a full turn,
// counter-clockwise seen from above, facing 0 pointing north (up the screen).
constexpr int kFacingSteps = 32;

// Section -> unit space: the HVA frame's matrix with its translation scaled
// by the tailer's scale; the identity when hva is null.
Affine section_frame(const VxlSection& s, const float* hva);

// Voxel grid -> unit space. hva: the frame's 12 matrix numbers (3 rows of 4)
// for this section, or null for the identity.
Affine section_to_unit(const VxlSection& s, const float* hva);

// Unit -> world for a unit (or turret) turned `facing` 32nds from north.
Affine unit_to_world(int facing);

// World -> view: `scale` pixels per world unit, the unit's origin (ground
// point under it) at pixel (origin_x, origin_y).
Affine world_to_view(double scale, double origin_x, double origin_y);

// Size of the view box that holds the unit at every facing and turret turn:
// how far voxels reach from the upright axis through the origin, and the
// lowest and highest z, over every section box of every frame.
struct UnitReach {
    double radius = 0;
    double z_min = 0, z_max = 0;
    double spacing = 0; // largest distance between neighbouring voxels, world units
};
