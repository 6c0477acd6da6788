// JPEG map pictures through libjpeg-turbo's libjpeg interface, decoded
// straight into the block as blue, green, red rows. The library's errors
// arrive through error_exit, which jumps back here; its warnings (a file cut
// short, say) stay off the console and the picture is taken as decoded.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "converter/import/picture_decoder_parts.h"

namespace {

struct JpegErrors {
    jpeg_error_mgr manager; // first: the library's pointer to it is one to this
    std::jmp_buf jump;
};

void jump_back(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

void keep_quiet(j_common_ptr) {}

// A decompressor over the bytes, its header read. The caller destroys it,
// after a jump too.
void start(jpeg_decompress_struct* info, JpegErrors* errors, const uint8_t* bytes, size_t size) {
    info->err = jpeg_std_error(&errors->manager);
    errors->manager.error_exit = jump_back;
    errors->manager.output_message = keep_quiet;
    jpeg_create_decompress(info);
    jpeg_mem_src(info, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(info, TRUE);
}

} // namespace

bool jpeg_picture_size(const uint8_t* bytes, size_t size, int* width, int* height) {
    jpeg_decompress_struct info;
    JpegErrors errors;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    start(&info, &errors, bytes, size);
    *width = static_cast<int>(info.image_width);
    *height = static_cast<int>(info.image_height);
    jpeg_destroy_decompress(&info);
    return true;
}

bool decode_jpeg_picture(const uint8_t* bytes, size_t size, TextureImage* image) {
    jpeg_decompress_struct info;
    JpegErrors errors;
    // Set after the jump point and read after a jump: volatile.
    uint8_t* volatile pixels = nullptr;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        discard_picture_block(pixels);
        return false;
    }
    start(&info, &errors, bytes, size);
    if (!decoded_size_supported(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Grey pictures are widened; CMYK ones have no such conversion and are refused.
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    PictureBlock block = begin_picture_block(info.output_width, info.output_height);
    pixels = block.pixels;
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = picture_block_row(block, info.output_scanline);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    finish_picture_block(block, image);
    return true;
}
