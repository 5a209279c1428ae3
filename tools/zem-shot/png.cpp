/*
 * Writes RGBA pixels to a PNG file row by row without their alpha, and reads a PNG file back as
 * RGBA through libpng's simplified API. Both functions report failure by returning false, with a
 * message if the caller passed a string for it.
 */
#include <png.h>

#include <cstdio>
#include <memory>

#include "tools/zem-shot/shot.h"

namespace zem {
namespace {

// Closes the file on every return path, the one after a libpng error included.
struct File {
  std::FILE* f;
  ~File() {
    if (f) std::fclose(f);
  }
};

bool fail(std::string* error, const std::string& what) {
  if (error) *error = what;
  return false;
}

}  // namespace

bool write_png(const std::string& path, int width, int height, const std::uint8_t* rgba,
               std::string* error) {
  File file{std::fopen(path.c_str(), "wb")};
  if (!file.f) return fail(error, "cannot write " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Covers both allocations, since info stays null when png is null.
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return fail(error, "out of memory");
  }
  // Allocated before setjmp, so that a libpng error never jumps over the vector's construction or
  // destructor.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
  // libpng reports an error in the calls below by jumping back here, where setjmp then gives
  // nonzero.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return fail(error, "cannot write " + path);
  }
  png_init_io(png, file.f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* src = rgba + static_cast<std::size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x) {
      row[x * 3] = src[x * 4];
      row[x * 3 + 1] = src[x * 4 + 1];
      row[x * 3 + 2] = src[x * 4 + 2];
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool read_png(const std::string& path, int& width, int& height, std::vector<std::uint8_t>& rgba,
              std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    return fail(error, path + ": " + image.message);
  }
  // The format must be set before PNG_IMAGE_SIZE, which derives the buffer size from it: 4 bytes a
  // pixel here.
  image.format = PNG_FORMAT_RGBA;
  rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    std::string msg = image.message;
    png_image_free(&image);
    return fail(error, path + ": " + msg);
  }
  // The size is stored on success alone, while `rgba` has been resized even if decoding fails.
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return true;
}

}  // namespace zem
