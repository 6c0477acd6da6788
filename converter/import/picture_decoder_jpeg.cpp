// JPEG map pictures through libjpeg-turbo's libjpeg interface, decoded
// straight into the block as blue, green, red rows. The library's errors
// arrive through error_exit, which jumps back here; its warnings (a file cut
// short, say) stay off the console and the picture is taken as decoded.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "converter/driver/checked_alloc.h"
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

namespace {

// CMYK samples as libjpeg gives them, to blue, green, red. Adobe's writers
// (the usual source of CMYK JPEGs, marked by their APP14 block) store the
// inks inverted, 255 meaning none; others store them plainly.
void cmyk_row_to_bgr(const uint8_t* cmyk, uint8_t* bgr, size_t width, bool inverted) {
    for (size_t x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        int c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) {
            c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        }
        // Each channel: what the ink lets through times what black lets through.
        bgr[0] = uint8_t((y * k + 127) / 255);
        bgr[1] = uint8_t((m * k + 127) / 255);
        bgr[2] = uint8_t((c * k + 127) / 255);
    }
}

} // namespace

bool decode_jpeg_picture(const uint8_t* bytes, size_t size, TextureImage* image, std::string* why) {
    jpeg_decompress_struct info;
    JpegErrors errors;
    // Set after the jump point and read after a jump: volatile.
    uint8_t* volatile pixels = nullptr;
    uint8_t* volatile cmyk_row = nullptr;
    if (setjmp(errors.jump)) {
        char message[JMSG_LENGTH_MAX] = "";
        errors.manager.format_message(reinterpret_cast<j_common_ptr>(&info), message);
        *why = message;
        jpeg_destroy_decompress(&info);
        discard_picture_block(pixels);
        std::free(cmyk_row);
        return false;
    }
    start(&info, &errors, bytes, size);
    if (!decoded_size_allowed(info.image_width, info.image_height, why)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Grey pictures are widened by the library; CMYK and YCCK ones come as
    // CMYK (the library turns YCCK into it) and are turned into colours here.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    PictureBlock block = begin_picture_block(info.output_width, info.output_height);
    pixels = block.pixels;
    if (cmyk) {
        cmyk_row = static_cast<uint8_t*>(checked_malloc(size_t(info.output_width) * 4));
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = picture_block_row(block, info.output_scanline);
        if (cmyk) {
            JSAMPROW ink = cmyk_row;
            jpeg_read_scanlines(&info, &ink, 1);
            cmyk_row_to_bgr(cmyk_row, row, info.output_width, info.saw_Adobe_marker != 0);
        } else {
            jpeg_read_scanlines(&info, &row, 1);
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::free(cmyk_row);
    finish_picture_block(block, image);
    return true;
}
