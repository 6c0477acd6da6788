// Loading: which files make up the unit, files other tools write (several
// sections and frames), and the exit codes and messages of vxlview for
// missing and damaged files and bad command lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "program_run.h"
#include "vxl_fixture.h"
#include "vxlview/view_scene.h"

namespace {

// Runs the built vxlview binary as a separate process, so exit codes and standard error are tested
// as a user sees them.
const std::string kProgram = TOOLSET_BIN_DIR "/vxlview";

// An n by n square of voxels in the y = 0 plane (x and z run, y stays 0), all colour 20 and normal
// 3. Colour 20 lies inside the remap ramp.
FixtureSection cube_section(uint8_t n) {
    FixtureSection s;
    s.size[0] = s.size[1] = s.size[2] = n;
    s.max_bounds[0] = s.max_bounds[1] = s.max_bounds[2] = n;
    for (uint8_t x = 0; x < n; ++x)
        for (uint8_t z = 0; z < n; ++z)
            s.voxels.push_back({x, 0, z, 20, 3});
    return s;
}

} // namespace

// The main file brings its turret and barrel files, named as the converter
// names them, in any letter case; --no-parts and files listed twice do not.
TEST(VxlviewLoad, PartsNamedFromTheMainFile) {
    // Every file gets the same content. Only the names matter to files_to_show, and "lone" has no
    // turret or barrel beside it.
    FixtureFolder dir;
    for (const char* name :
         {"tank.vxl", "tanktur.vxl", "tankbarl.vxl", "JEEP.VXL", "JEEPTUR.VXL", "lone.vxl"}) {
        write_fixture(dir.path + name, fixture_vxl({cube_section(2)}));
    }
    using List = std::vector<std::pair<std::string, PartRole>>;
    const std::string d = dir.path;
    EXPECT_EQ(files_to_show({d + "tank.vxl"}, false), (List{{d + "tank.vxl", PartRole::Body},
                                                            {d + "tanktur.vxl", PartRole::Turret},
                                                            {d + "tankbarl.vxl", PartRole::Barrel}}));
    // Passing true keeps only the files given.
    EXPECT_EQ(files_to_show({d + "tank.vxl"}, true), (List{{d + "tank.vxl", PartRole::Body}}));
    // Files given keep their order and roles. The barrel, not listed, is found from the body's
    // name and appended.
    EXPECT_EQ(files_to_show({d + "tanktur.vxl", d + "tank.vxl"}, false),
              (List{{d + "tanktur.vxl", PartRole::Turret},
                    {d + "tank.vxl", PartRole::Body},
                    {d + "tankbarl.vxl", PartRole::Barrel}}));
    // The upper-case name finds the upper-case turret. No barrel was written, so none is listed.
    EXPECT_EQ(files_to_show({d + "JEEP.VXL"}, false),
              (List{{d + "JEEP.VXL", PartRole::Body}, {d + "JEEPTUR.VXL", PartRole::Turret}}));
    // The second listing of the same path is dropped.
    EXPECT_EQ(files_to_show({d + "lone.vxl", d + "lone.vxl"}, false),
              (List{{d + "lone.vxl", PartRole::Body}}));
}

// A file of three sections with an HVA of five frames, in both normals kinds,
// opens; every frame places every section from its own matrix.
TEST(VxlviewLoad, SeveralSectionsAndFrames) {
    FixtureFolder dir;
    // Section 1 uses normals mode 2, so the TS table is exercised alongside the RA2 default.
    std::vector<FixtureSection> sections = {cube_section(3), cube_section(2), cube_section(4)};
    sections[1].normals_mode = 2;
    // Matrices are ordered frame by frame, then section by section. Frame f, section s is
    // translated by (12f, 12s, 0).
    std::vector<float> matrices;
    for (int f = 0; f < 5; ++f)
        for (int s = 0; s < 3; ++s)
            for (float v : translation_matrix(12.0f * f, 12.0f * s, 0))
                matrices.push_back(v);
    write_fixture(dir.path + "multi.vxl", fixture_vxl(sections));
    write_fixture(dir.path + "multi.hva", fixture_hva(5, 3, matrices));
    ViewScene scene;
    std::string message;
    ASSERT_EQ(load_view_scene({dir.path + "multi.vxl"}, false, "", TOOLSET_SOURCE_DIR "/converter/data/",
                              scene, message),
              kExitOk)
        << message;
    ASSERT_EQ(scene.parts.size(), 1u);
    EXPECT_EQ(scene.frame_count, 5u);
    EXPECT_EQ(scene.parts[0].vxl.sections.size(), 3u);
    // m[3] and m[7] are the x and y translations. Frame 4, section 2 gives 12 * 4 = 48 and 12 * 2
    // = 24.
    const float* m = part_frame_matrix(scene.parts[0], 4, 2);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m[3], 48.0f);
    EXPECT_EQ(m[7], 24.0f);
    // Frame 6 of 5 wraps to 6 mod 5 = 1, so section 1's x is 12.
    EXPECT_EQ(part_frame_matrix(scene.parts[0], 6, 1)[3], 12.0f); // frames wrap per part

    const ProgramRun ok = run_program(
        {kProgram, "--png", dir.path + "m.png", "--facings", "8", "--frame", "4", dir.path + "multi.vxl"},
        dir.path);
    EXPECT_EQ(ok.exit_code, 0) << ok.errors;
    const ProgramRun past = run_program(
        {kProgram, "--png", dir.path + "m.png", "--frame", "5", dir.path + "multi.vxl"}, dir.path);
    // Frames run 0 to 4, so --frame 5 is a command-line error (exit 1), and the message names the
    // frame count.
    EXPECT_EQ(past.exit_code, 1);
    EXPECT_NE(past.errors.find("5 frames"), std::string::npos) << past.errors;
}

// Missing files give 2, damaged ones 3 with the file named and what is wrong,
// bad command lines 1; never a crash.
TEST(VxlviewLoad, ExitCodesForBadInput) {
    FixtureFolder dir;
    const std::vector<uint8_t> good = fixture_vxl({cube_section(3)});
    const std::vector<uint8_t> two = fixture_vxl({cube_section(3), cube_section(2)});
    // Cutting the last 40 bytes leaves a header that promises more than the file holds.
    std::vector<uint8_t> truncated(good.begin(), good.end() - 40);
    std::vector<uint8_t> nan_bounds = good;
    const float nan = std::nanf("");
    std::memcpy(&nan_bounds[nan_bounds.size() - 28], &nan, 4); // min_bounds x
    std::vector<float> huge = translation_matrix(0, 0, 0);
    // Element 3 is the x translation; 1e30 is finite but must still be refused.
    huge[3] = 1e30f;
    std::vector<uint8_t> short_hva = fixture_hva(2, 1);
    // One byte short of a whole frame table.
    short_hva.pop_back();
    struct Case {
        const char* name;
        std::vector<uint8_t> vxl;
        std::vector<uint8_t> hva; // empty: no HVA file
        int code;
        const char* says;
    } cases[] = {
        {"truncated", truncated, {}, 3, "truncated.vxl: damaged VXL file"},
        {"nosections", fixture_vxl({}), {}, 3, "holds no sections"},
        {"nanbounds", nan_bounds, {}, 3, "bounds or scale out of range"},
        {"mismatch", good, fixture_hva(1, 2), 3, "mismatch.hva: damaged HVA file: holds 2 sections"},
        {"noframes", two, fixture_hva(0, 2), 3, "holds no frames"},
        {"shorthva", good, short_hva, 3, "shorthva.hva: damaged HVA file"},
        {"hugematrix", good, fixture_hva(1, 1, huge), 3, "matrix number out of range"},
        {"notvxl", std::vector<uint8_t>(900, 'x'), {}, 3, "not a VXL file"},
    };
    // Each case writes under its own base name, so an HVA from one case is never picked up by
    // another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = dir.path + c.name;
        write_fixture(base + ".vxl", c.vxl);
        // The HVA is written only when the case supplies one, so the VXL otherwise loads alone.
        if (!c.hva.empty()) write_fixture(base + ".hva", c.hva);
        const ProgramRun run =
            run_program({kProgram, "--png", dir.path + "out.png", base + ".vxl"}, dir.path);
        EXPECT_EQ(run.exit_code, c.code) << run.errors;
        // Only a substring is checked. Several cases require the file name with its extension,
        // which shows which file the loader blamed.
        EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
    }
    // A valid file, so each command line below fails only for the reason it sets up.
    write_fixture(dir.path + "fine.vxl", good);
    // Codes expected: 2 for a missing input or palette, 3 for a palette file that is not a
    // palette, 1 for bad or missing arguments, 4 for a PNG that cannot be written, and 0 for a
    // valid run.
    struct Line {
        std::vector<std::string> args;
        int code;
    } lines[] = {
        {{"--png", dir.path + "out.png", dir.path + "absent.vxl"}, 2},
        {{"--png", dir.path + "out.png", dir.path + "fine.vxl", dir.path + "absent.vxl"}, 2},
        {{"--png", dir.path + "out.png", "--palette", dir.path + "absent.pal", dir.path + "fine.vxl"}, 2},
        {{"--png", dir.path + "out.png", "--palette", dir.path + "fine.vxl", dir.path + "fine.vxl"}, 3},
        {{"--png", dir.path + "out.png"}, 1},
        {{"--png", dir.path + "out.png", "--facings", "7", dir.path + "fine.vxl"}, 1},
        {{"--png", dir.path + "out.png", "--remap", "mauve", dir.path + "fine.vxl"}, 1},
        {{"--png", dir.path + "out.png", "--background", "#12345", dir.path + "fine.vxl"}, 1},
        {{"--png", dir.path + "out.png", "--scale", "0", dir.path + "fine.vxl"}, 1},
        {{"--bogus", dir.path + "fine.vxl"}, 1},
        {{"--png", dir.path + "no/such/folder/out.png", dir.path + "fine.vxl"}, 4},
        {{"--png", dir.path + "out.png", "--facings", "32", "--grid", "--background", "#102030",
          dir.path + "fine.vxl"},
         0},
    };
    for (const Line& l : lines) {
        std::vector<std::string> args = {kProgram};
        args.insert(args.end(), l.args.begin(), l.args.end());
        const ProgramRun run = run_program(args, dir.path);
        // The last argument is printed to tell the cases apart in a failure message.
        EXPECT_EQ(run.exit_code, l.code) << l.args[l.args.size() - 1] << ": " << run.errors;
    }
}
