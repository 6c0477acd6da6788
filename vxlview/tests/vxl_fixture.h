// Small VXL and HVA files made in memory for the tests: any number of
// sections and frames, voxels given as a list, bounds, scale and normals mode
// of our choosing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "converter/voxel/vxl_reader.h"

struct FixtureSection {
    uint8_t size[3] = {1, 1, 1};
    float min_bounds[3] = {0, 0, 0};
    float max_bounds[3] = {0, 0, 0};
    float scale = 1.0f / 12;
    uint8_t normals_mode = 4;
    std::vector<VxlVoxel> voxels; // any order, inside the size
};

// palette: 768 bytes, or null for a grey ramp.
std::vector<uint8_t> fixture_vxl(const std::vector<FixtureSection>& sections,
                                 const uint8_t* palette = nullptr);

// matrices: 12 numbers per frame and section (frame outer); empty gives the
// identity everywhere.
std::vector<uint8_t> fixture_hva(uint32_t frames, uint32_t sections, const std::vector<float>& matrices = {});

// The identity with a translation (in the HVA's own units).
std::vector<float> translation_matrix(float x, float y, float z);

void write_fixture(const std::string& path, const std::vector<uint8_t>& bytes);

// A fresh folder under the system's temporary folder, removed with its files
// at the end of the test.
struct FixtureFolder {
    std::string path; // with a trailing '/'
    FixtureFolder();
    ~FixtureFolder();
};
