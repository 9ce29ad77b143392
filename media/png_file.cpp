/*
 * Reads and writes PNG files through libpng's simplified API, reporting failure as false plus a
 * message that starts with the path.
 */
#include "media/png_file.h"

#include <png.h>

#include <filesystem>

bool ReadPngFile(const std::string& path, int32_t& width, int32_t& height, std::vector<uint8_t>& rgba,
                 std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = path + ": " + (image.message[0] ? image.message : "not a PNG image");
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    // Checked before the buffer is allocated: at the limit that is 16384 * 16384 * 4 bytes, 1 GiB.
    // A read given up halfway has to be freed by hand.
    if (image.width > kMaxPngSide || image.height > kMaxPngSide) {
        png_image_free(&image);
        error = path + ": image of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                " is too large";
        return false;
    }
    std::vector<uint8_t> pixels(size_t(image.width) * image.height * 4);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    // Outputs are set only here, so a failed read leaves the caller's size and pixels alone.
    width = int32_t(image.width);
    height = int32_t(image.height);
    rgba = std::move(pixels);
    return true;
}

bool WritePngFile(const std::string& path, int32_t width, int32_t height, const uint8_t* rgba, std::string& error) {
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A folder that cannot be made is reported by the write below failing, as ec takes the error
    // instead of an exception.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    png_image info{};
    info.version = PNG_IMAGE_VERSION;
    info.width = uint32_t(width);
    info.height = uint32_t(height);
    info.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&info, path.c_str(), 0, rgba, 0, nullptr)) {
        error = path + ": " + (info.message[0] ? info.message : "cannot be written");
        return false;
    }
    return true;
}
