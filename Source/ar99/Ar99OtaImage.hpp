#pragma once

#include "vorlen/platform/ble/BleTypes.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <variant>

namespace vorlen::ar99 {

// The image an update installs, read as its blocks are sent: bytes in memory, or a regular file kept open, so that
// an image as large as the glasses can take is never held whole.
class Ar99OtaImage {
public:
    // The largest image the update can install: the glasses name the ranges they want by signed 32-bit offsets, and
    // the upgrade request announces the size in 32 bits.
    static constexpr std::int64_t maximumSize = 0x7FFFFFFF;

    explicit Ar99OtaImage(Bytes bytes);
    // Nothing when the path names no regular file that can be opened for reading. Nothing is read yet; a FIFO or a
    // device is refused without waiting for a writer.
    static std::shared_ptr<Ar99OtaImage> open(const std::filesystem::path& path);
    ~Ar99OtaImage();
    Ar99OtaImage(const Ar99OtaImage&) = delete;
    Ar99OtaImage& operator=(const Ar99OtaImage&) = delete;

    std::int64_t size() const { return size_; }
    // `count` bytes from `offset`; nothing when they lie outside the image or cannot all be read: the file's disk
    // failed, or the file changed since it was opened (cut short or written to), so that its bytes would no longer
    // make one image with those already sent.
    std::optional<Bytes> read(std::int64_t offset, std::size_t count) const;

private:
    struct File {
        int descriptor;
        // When it was last written, as opened.
        std::int64_t modifiedSeconds;
        std::int64_t modifiedNanoseconds;
    };
    Ar99OtaImage(File file, std::int64_t size);

    std::variant<Bytes, File> source_;
    std::int64_t size_ = 0;
};

} // namespace vorlen::ar99
