/*
 * Decodes a PNG file into a ScreenPng through libpng, unpacking small pixels to a byte each but
 * converting no colours. ReadScreenPng opens and closes the file, while ReadInto creates and
 * destroys the libpng structures. The ok flag is set only after the whole image has been read; on
 * failure the other fields may be partly filled.
 */
#include "screen_png.h"

#include <png.h>

#include <cstdio>

namespace {

bool ReadInto(std::FILE* file, ScreenPng& result) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back to this setjmp, so a failure in the calls below also
  // ends in this cleanup.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  // Header values are taken before the unpacking is requested, so bit_depth is the depth stored in
  // the file.
  result.width = static_cast<int>(png_get_image_width(png, info));
  result.height = static_cast<int>(png_get_image_height(png, info));
  result.color_type = png_get_color_type(png, info);
  result.bit_depth = png_get_bit_depth(png, info);
  png_colorp entries = nullptr;
  int count = 0;
  // The entries belong to libpng's info structure, so they are copied out before it is destroyed.
  if (png_get_PLTE(png, info, &entries, &count) != 0) {
    for (int i = 0; i < count; ++i) {
      result.palette.push_back(entries[i].red);
      result.palette.push_back(entries[i].green);
      result.palette.push_back(entries[i].blue);
    }
  }
  // Spreads packed pixels to one byte each, low bits first in value: a 640-pixel row of 4 bits
  // grows from 320 to 640 bytes. The update call must follow, or png_get_rowbytes would still give
  // the packed size.
  if (result.bit_depth < 8) png_set_packing(png);
  png_read_update_info(png, info);
  std::size_t row_bytes = png_get_rowbytes(png, info);
  std::vector<uint8_t> row(row_bytes);
  result.pixels.reserve(static_cast<std::size_t>(result.width) * result.height);
  for (int y = 0; y < result.height; ++y) {
    png_read_row(png, row.data(), nullptr);
    result.pixels.insert(result.pixels.end(), row.begin(), row.begin() + result.width);
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

ScreenPng ReadScreenPng(const std::string& path) {
  ScreenPng result;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return result;
  result.ok = ReadInto(file, result);
  std::fclose(file);
  return result;
}
