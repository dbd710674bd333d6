/*
 * Converts between 8-bit RGBA pixel buffers and PNG data through libpng. Each public call creates
 * a libpng struct with onPngError as its error handler and the caller's error string as its error
 * pointer. It then hands the work to a helper that holds the setjmp, so a libpng failure jumps
 * back into that helper, which returns false. The public call then destroys the structs and fills
 * in a fallback message. Reading always goes through the in-memory reader, so readPng loads the
 * whole file and then takes the same path as readPngMemory.
 */
#include "ferrowe/service/linux/PngFile.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace ZORBEL
{
namespace
{
// Larger images are refused before any allocation: a damaged header must not ask for gigabytes.
constexpr uint32_t MAX_DIMENSION = 16384;

// Lets unique_ptr close the FILE on every return from writePng, after libpng's structs have been
// destroyed.
struct FileCloser
{
    void operator()(FILE* file) const { std::fclose(file); }
};

// libpng reports through longjmp, so the code between setjmp and the end of the call keeps no
// object with a destructor; the messages land here.
void onPngError(png_structp png, png_const_charp message)
{
    // The error pointer is the std::string the public function passed when it created the struct;
    // the message is stored before control jumps back to the helper's setjmp.
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error)
        *error = message ? message : "libpng error";
    png_longjmp(png, 1);
}

// Warnings are dropped; only errors end a call.
void onPngWarning(png_structp, png_const_charp) {}

// Cursor over the caller's buffer: offset counts the bytes already handed to libpng and never
// passes size.
struct MemoryReader
{
    const uint8_t* data;
    size_t size;
    size_t offset;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // Compared as the remaining bytes, size - offset, which cannot wrap since offset never passes
    // size; a short input ends the decode through png_error instead of copying past the buffer.
    if (length > reader->size - reader->offset)
        png_error(png, "the data ends early");
    std::memcpy(out, reader->data + reader->offset, length);
    reader->offset += length;
}

// When libpng reports an error, setjmp returns a second time with a nonzero value and the function
// gives false; rows must hold height pointers to rows of width * 4 bytes.
bool writeRows(png_structp png, png_infop info, FILE* file, png_bytep* rows, uint32_t width, uint32_t height)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    // Eight bits per channel, RGBA, no interlace: the layout of the caller's buffer, so
    // PNG_TRANSFORM_IDENTITY writes it unchanged.
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

// Reads header and pixels; rows is filled once the size is known.
bool readRows(png_structp png, png_infop info, MemoryReader* reader, PngImage* image, png_bytep* rows,
              std::string* error)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, reader, &readFromMemory);
    // Makes png_read_info fail on a header wider or taller than MAX_DIMENSION, which also keeps
    // height within the row pointers the caller allocated.
    png_set_user_limits(png, MAX_DIMENSION, MAX_DIMENSION);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int depth = png_get_bit_depth(png, info);
    const int type = png_get_color_type(png, info);
    // The transforms below bring every colour type to 8-bit RGBA: 16-bit samples become 8, palette
    // and grey expand to RGB, tRNS becomes an alpha channel, and an opaque alpha byte is added
    // after the colour where none exists.
    if (depth == 16)
        png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // Lets png_read_image deinterlace Adam7 images into full rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Checks the transforms' result before any allocation: for example, a 100-pixel row must come
    // out as 400 bytes.
    if (png_get_rowbytes(png, info) != size_t(width) * 4)
    {
        *error = "unexpected row layout";
        return false;
    }
    image->width = width;
    image->height = height;
    // The row pointers address pixels top row first, so png_read_image writes straight into the
    // image.
    image->pixels.resize(size_t(width) * height * 4);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = image->pixels.data() + size_t(y) * width * 4;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}
} // namespace

bool writePng(const char* path, const uint8_t* rgba, uint32_t width, uint32_t height, bool bottomUp,
              std::string& error)
{
    // Checked before fopen, so a bad size leaves no empty file behind.
    if (width == 0 || height == 0 || width > MAX_DIMENSION || height > MAX_DIMENSION)
    {
        error = "image size out of range";
        return false;
    }
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "wb"));
    if (!file)
    {
        error = std::string("cannot create ") + path;
        return false;
    }
    std::vector<png_bytep> rows(height);
    for (uint32_t y = 0; y < height; ++y)
    {
        // With bottomUp the PNG's first row is the buffer's last: for height 3, row 0 reads source
        // row 2.
        const uint32_t source = bottomUp ? height - 1 - y : y;
        rows[y] = const_cast<png_bytep>(rgba + size_t(source) * width * 4);
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, &onPngError, &onPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A null png or info skips writing and counts as a failure.
    const bool written = info && writeRows(png, info, file.get(), rows.data(), width, height);
    png_destroy_write_struct(&png, &info);
    if (!written)
    {
        if (error.empty())
            error = "libpng could not write the image";
        return false;
    }
    // fflush pushes the buffered output to the file, so a write error shows here instead of only
    // at fclose.
    if (std::fflush(file.get()) != 0 || std::ferror(file.get()))
    {
        error = std::string("cannot write ") + path;
        return false;
    }
    return true;
}

bool readPngMemory(const uint8_t* data, size_t size, PngImage& image, std::string& error)
{
    // Cleared first and again on failure, so a false return never leaves a partial image.
    image = PngImage{};
    // The 8-byte signature check turns away other data with its own message before libpng is set
    // up.
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0)
    {
        error = "not a PNG file";
        return false;
    }
    MemoryReader reader{data, size, 0};
    // One pointer per possible row; the user limits keep height within this count.
    std::vector<png_bytep> rows(MAX_DIMENSION);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, &onPngError, &onPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool read = info && readRows(png, info, &reader, &image, rows.data(), &error);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!read)
    {
        image = PngImage{};
        if (error.empty())
            error = "libpng could not read the image";
        return false;
    }
    return true;
}

bool readPng(const char* path, PngImage& image, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        error = std::string("cannot read ") + path;
        return false;
    }
    // The whole file is read into memory, since decoding runs from a buffer.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    return readPngMemory(bytes.data(), bytes.size(), image, error);
}
} // namespace ZORBEL
