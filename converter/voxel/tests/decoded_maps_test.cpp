// Texture maps in the picture formats real models name (JPEG, PNG,
// colour-mapped and run-length TGA, 8-bit BMP): each on a small model, the
// voxels take the picture's colours, the right way up.
#include <gtest/gtest.h>

#include "converter/voxel/tests/voxel_test_support.h"
#include "tools/lib/picture_writer.h"

namespace {

// A 4 x 4 square in the z = 0 plane, its texture spread over it once: u runs
// with x and v with y, so the picture's bottom row lies along y = 0.
std::vector<uint8_t> textured_square(const std::string& map_name) {
    ChunkWriter w;
    begin_chunk(w, kChunkMain);
    begin_chunk(w, kChunkEditor);
    begin_chunk(w, kChunkMaterial);
    begin_chunk(w, kChunkMaterialName);
    put_name(w, "skin");
    end_chunk(w);
    put_colour_block(w, kChunkDiffuse, 127, 127, 127);
    put_map_block(w, kChunkTextureMap, 100, map_name);
    end_chunk(w);
    begin_chunk(w, kChunkObject);
    put_name(w, "square");
    begin_chunk(w, kChunkTriMesh);
    put_vertices(w, {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}});
    put_mapping(w, {0, 0, 1, 0, 1, 1, 0, 1});
    begin_faces(w, {{0, 1, 2}, {0, 2, 3}});
    put_face_material(w, "skin", {0, 1});
    end_chunk(w);
    end_chunk(w);
    end_chunk(w);
    end_chunk(w);
    end_chunk(w);
    return w.bytes;
}

} // namespace

TEST(DecodedMaps, VoxelsTakeThePictureColoursTheRightWayUp) {
    // 16 x 16, red over blue: every 8 x 8 block is one colour, so even the
    // JPEG comes back within a step or two of it.
    const Rgb top{200, 40, 40}, bottom{40, 40, 200};
    std::vector<Rgb> picture(16 * 16, bottom);
    std::fill(picture.begin(), picture.begin() + 16 * 8, top);
    struct Case {
        const char* file;
        const char* map_name; // as the model writes it
        std::vector<uint8_t> bytes;
        const char* read;     // the decoder's console text; "" for the 24-bit readers
        int tolerance;        // of the decoded colours
    } cases[] = {
        {"map.bmp", "MAP.BMP", bmp_24(16, 16, picture), "", 0},
        {"map.png", "MAP.PNG", png_rgb(16, 16, picture), "read map.png as PNG ", 0},
        {"map.jpg", "MAP.JPG", jpeg_rgb(16, 16, picture, 100), "read map.jpg as JPEG ", 3},
        {"map.tga", "MAP.TGA", tga_8_mapped(16, 16, picture), "read map.tga as TGA ", 0},
        {"map.tga", "MAP.TGA", tga_24_rle(16, 16, picture, true), "read map.tga as TGA ", 0},
        {"map.tga", "MAP.TGA", tga_24_rle(16, 16, picture, false), "read map.tga as TGA ", 0},
        {"map.bmp", "MAP.BMP", bmp_8(16, 16, picture), "read map.bmp as BMP ", 0},
    };
    std::vector<uint8_t> readers_vxl; // the 24-bit BMP's file, which the lossless ones must equal
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read[0] != '\0' ? c.read : "24-bit BMP");
        CompileScratch scratch(Keys{{"voxel_resolution", "8"}});
        std::ofstream(scratch.path(c.file), std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
        PreparedModel model(textured_square(c.map_name), scratch.path("model.3ds"));
        ASSERT_TRUE(model.loaded) << model.console;
        if (c.read[0] != '\0') {
            EXPECT_NE(model.console.find(c.read), std::string::npos) << model.console;
        } else {
            EXPECT_EQ(model.console.find("read "), std::string::npos) << model.console;
        }
        const TextureImage* image = model.model.materials[0].texture_map;
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(std::make_tuple(image->width, image->height, image->row_stride), std::make_tuple(16, 16, 64));
        // Blue, green, red; the block's first row is the picture's bottom row.
        const uint8_t* first = image->pixels;
        const uint8_t* last = image->pixels + 15 * 64 + 15 * 4;
        const int want_first[3] = {bottom.b, bottom.g, bottom.r}, want_last[3] = {top.b, top.g, top.r};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(first[k], want_first[k], c.tolerance) << "bottom row, byte " << k;
            EXPECT_NEAR(last[k], want_last[k], c.tolerance) << "top row, byte " << k;
        }

        model.compile();
        const std::vector<uint8_t> vxl = file_bytes(scratch.path("out.vxl"));
        const VxlSection s = read_vxl_file(scratch.path("out.vxl")).sections[0];
        ASSERT_EQ(std::make_tuple(s.size_x, s.size_y, s.size_z), std::make_tuple(8, 8, 1));
        Palette palette;
        read_palette(palette);
        const uint8_t grey = nearest_palette_index(127, 127, 127, palette);
        const uint8_t low = nearest_palette_index(first[2], first[1], first[0], palette);
        const uint8_t high = nearest_palette_index(last[2], last[1], last[0], palette);
        ASSERT_NE(low, grey);
        ASSERT_NE(high, grey);
        int seen = 0;
        for (const VxlVoxel& v : s.voxels) {
            if (v.y == 0) {
                EXPECT_EQ(v.colour, low) << "x " << int(v.x);
            }
            if (v.y == 7) {
                EXPECT_EQ(v.colour, high) << "x " << int(v.x);
            }
            seen += v.y == 0 || v.y == 7;
        }
        EXPECT_EQ(seen, 16);
        if (readers_vxl.empty()) {
            readers_vxl = vxl;
        } else if (c.tolerance == 0) {
            EXPECT_EQ(vxl, readers_vxl) << "differs from the 24-bit picture's conversion";
        }
    }
}
