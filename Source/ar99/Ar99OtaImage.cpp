/*
 * Serves byte ranges of a firmware image either from memory or, through positioned reads, from a
 * file it keeps open. open() settles the size and modification time once, and read() checks the
 * file against both before it hands out bytes. The object owns the descriptor from construction
 * until its destructor closes it.
 */
#include "vorlen/ar99/Ar99OtaImage.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlen::ar99 {

Ar99OtaImage::Ar99OtaImage(Bytes bytes) : source_(std::move(bytes))
{
    // Measured in source_, because the parameter has already been moved from.
    size_ = static_cast<std::int64_t>(std::get<Bytes>(source_).size());
}

Ar99OtaImage::Ar99OtaImage(File file, std::int64_t size) : source_(file), size_(size) {}

Ar99OtaImage::~Ar99OtaImage()
{
    if (const auto* file = std::get_if<File>(&source_))
        ::close(file->descriptor);
}

std::shared_ptr<Ar99OtaImage> Ar99OtaImage::open(const std::filesystem::path& path)
{
    // Not blocking: opening a FIFO would otherwise wait for a writer on the kit's loop.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    struct stat status {};
    // Asked of what was opened, not of the path, which may name something else by now.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return nullptr;
    }
    const File file{descriptor, static_cast<std::int64_t>(status.st_mtim.tv_sec),
                    static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
    return std::shared_ptr<Ar99OtaImage>(new Ar99OtaImage(file, static_cast<std::int64_t>(status.st_size)));
}

std::optional<Bytes> Ar99OtaImage::read(std::int64_t offset, std::size_t count) const
{
    // Subtracting from size_ avoids an overflowing offset + count. With size_ 100 and offset 90, a
    // count of 10 passes and 11 is refused; offset 100 with count 0 gives an empty block.
    if (offset < 0 || offset > size_ || static_cast<std::int64_t>(count) > size_ - offset)
        return std::nullopt;
    if (const auto* bytes = std::get_if<Bytes>(&source_))
        return Bytes(bytes->begin() + offset, bytes->begin() + offset + static_cast<std::ptrdiff_t>(count));
    const auto& file = std::get<File>(source_);
    const int descriptor = file.descriptor;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || static_cast<std::int64_t>(status.st_size) != size_ ||
        status.st_mtim.tv_sec != file.modifiedSeconds || status.st_mtim.tv_nsec != file.modifiedNanoseconds)
        return std::nullopt;
    Bytes out(count);
    std::size_t done = 0;
    while (done < count) {
        const auto got =
            ::pread(descriptor, out.data() + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before count bytes were read, so a partly filled block is
        // never returned.
        if (got <= 0)
            return std::nullopt;
        done += static_cast<std::size_t>(got);
    }
    return out;
}

} // namespace vorlen::ar99
