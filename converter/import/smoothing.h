// Smoothed normals and tangent (wing and back) directions: joined duplicate
// vertices, per-material spanning needs, per-triangle records and the plane
// fits that interpolate corner values over each triangle.
#pragma once

#include <cstddef>

#include "converter/import/model.h"

struct VertexTriangles;

// Corner values of one triangle being smoothed: for each corner the smoothed
// unit normal, the averaged wing vector and the averaged back vector.
struct CornerDirections {
    double normal[3];
    double wing[3];
    double back[3];
};

// Lets coincident vertices of a mesh share one chained triangle list.
// Prints "\nlinking smoothing of duplicate vertices. " and "done. ".
void join_duplicate_vertices(Model* model);

// Sets needs_unnormalized_spannings and needs_normalized_spannings from the
// material's maps and spanning flags.
void finalize_material(Material* material);

// Material-less triangles are treated during loading as having the material
// `stand_in`; nullptr stands for a substitute that needs every kind of
// spanning (the loader cannot know which material they will get). A caller
// that knows it, as the converter's run does (its default material, which
// needs none), passes it, and such triangles get only the records their
// material will read.

// Gives each triangle its NormalPlanes / LateralSpannings / FlatSpannings
// records according to its smoothing groups and its effective material.
void allocate_spannings(Model* model, const Material* stand_in = nullptr);

// Reads sgn and fills every triangle's records from its neighbours' frames.
// Needs the frames and corners of prepare_triangles.
void smooth_vertex_frames(Model* model, const Material* stand_in = nullptr);
// The same with sgn given by the caller.
void smooth_vertex_frames_with(Model* model, bool use_smoothing_groups, const Material* stand_in = nullptr);

// Whether the settings file asks for smoothing groups (sgn).
bool smoothing_groups_wanted();

// What a load runs after the model is read, in two passes over the
// triangles: prepare_triangles, the records of allocate_spannings and the
// smoothing of smooth_vertex_frames_with, with the triangles at each vertex
// from `lists`. The same records and values as those three steps. `spare`
// (spare_size bytes from malloc, or null) is a block the caller is done
// with: it is taken over, its memory serving the records where it can.
// Triangles without a material take `give_bare`, when given, once they are
// done (neighbours read only each other's frames and smoothing groups).
void prepare_and_smooth_triangles(Model* model, const VertexTriangles& lists, bool use_smoothing_groups,
                                  const Material* stand_in = nullptr, void* spare = nullptr,
                                  size_t spare_size = 0, Material* give_bare = nullptr);

// Fits plane coefficients over the triangle's corners to the three corner
// records and stores them into the triangle's NormalPlanes and spannings.
void solve_triangle_planes(Triangle* triangle, const CornerDirections dir[3], const Material* stand_in = nullptr);

// The material a triangle is treated as having during loading: its own, or
// the stand-in.
const Material* effective_material(const Triangle* triangle, const Material* stand_in = nullptr);
