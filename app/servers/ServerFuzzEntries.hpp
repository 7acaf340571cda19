#pragma once

#include <cstdint>
#include <span>

// Entry points of the fuzz targets of the local servers: each takes arbitrary bytes and aborts when an
// invariant breaks (two answers on one connection, a part outside the body, an unsafe file name).
namespace vorlen::example::fuzz {

// Bytes up to the first LF are the Content-Type value, the rest is the multipart body.
void readMultipart(std::span<const std::uint8_t> data);

// The bytes are what a peer sends on one connection of the photo receiver, then it finishes sending. A
// first byte below 32 is taken out and sets how many bytes each read gets (1 to 32).
void handlePhotoUploadRequest(std::span<const std::uint8_t> data);

// The same for the WHIP proxy, whose backend is a stand-in that answers 201 with a Location.
void handleWhipProxyRequest(std::span<const std::uint8_t> data);

} // namespace vorlen::example::fuzz
