/*
 * Feeds arbitrary bytes to the local servers' parsing and connection code without a real socket,
 * and aborts the process when a result breaks a rule. The multipart entry parses one body twice,
 * whole and in small pieces, and compares the results. The two connection entries put the bytes
 * into an in-memory stream, run the server's coroutine until the io_context has nothing left to
 * do, then check the counts it kept and the bytes it wrote.
 */
#include "servers/ServerFuzzEntries.hpp"

#include "servers/MultipartStream.hpp"
#include "servers/PhotoUploadConnection.hpp"
#include "servers/WhipProxyConnection.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <unistd.h>

namespace vorlen::example::fuzz {

namespace asio = boost::asio;
namespace beast = boost::beast;

namespace {

void require(bool condition)
{
    // Unlike assert, this still checks in a build with NDEBUG.
    if (!condition)
        std::abort();
}

std::string_view textOf(std::span<const std::uint8_t> data)
{
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

// The in-memory connection: the peer's bytes wait in `local`, the answer collects in `remote`.
struct Connection {
    // Declared first because both streams are built on it and must be destroyed before it.
    asio::io_context context;
    beast::test::stream local{context};
    beast::test::stream remote{context};

    explicit Connection(std::span<const std::uint8_t> data)
    {
        local.connect(remote);
        // A leading byte below 32 is not part of the request: it sets the size of every read.
        if (!data.empty() && data[0] < 32) {
            // The added one keeps the size above zero: a byte of 0 gives reads of 1 byte, 31 gives
            // 32.
            local.read_size(data[0] + 1u);
            data = data.subspan(1);
        }
        local.append(textOf(data));
        // Reads get end of file once the appended bytes are used up, so a request cut short ends
        // instead of waiting for more.
        local.close_remote();
    }
};

const std::filesystem::path& uploadFolder()
{
    static const std::filesystem::path folder = [] {
        // The process id keeps fuzz processes that run side by side out of each other's folder,
        // whose files are removed after each upload input.
        auto dir = std::filesystem::temp_directory_path() / ("vorlen-fuzz-uploads-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        return dir;
    }();
    return folder;
}

} // namespace

void readMultipart(std::span<const std::uint8_t> data)
{
    std::string_view text = textOf(data);
    // Without an LF the whole input is the Content-Type value and the body is empty.
    std::size_t lineEnd = text.find('\n');
    std::string_view contentType = text.substr(0, lineEnd);
    std::span<const std::uint8_t> body =
        lineEnd == std::string_view::npos ? std::span<const std::uint8_t>() : data.subspan(lineEnd + 1);

    auto boundary = multipartBoundary(contentType);
    if (!boundary)
        return;
    require(!boundary->empty());
    ParsedMultipart parts = parseMultipart(body, *boundary);
    for (const auto& [name, bytes] : parts.files)
        require(bytes.data() >= body.data() && bytes.data() + bytes.size() <= body.data() + body.size());
    // Read in pieces, as a connection reads it, the body gives the same parts.
    std::map<std::string, std::string> files;
    std::string name, content;
    MultipartStream::FileSink sink;
    sink.begin = [&](const std::string& part, std::uint64_t) {
        name = part;
        content.clear();
        return true;
    };
    sink.content = [&](std::span<const std::uint8_t> bytes) { content += textOf(bytes); };
    // A name sent twice keeps its last content here, so parseMultipart must settle duplicates the
    // same way for the comparison to hold.
    sink.end = [&](std::uint64_t) { files[name] = content; };
    MultipartStream stream(*boundary, sink);
    // The body's first byte picks pieces of 1 to 7 bytes, so that boundaries get split at varying
    // places. A body starting with '-' (45) gives 45 % 7 + 1 = 4; ten bytes are then fed as 4, 4
    // and 2.
    const std::size_t piece = body.empty() ? 1 : body[0] % 7 + 1;
    for (std::size_t at = 0; at < body.size(); at += piece)
        stream.feed(body.subspan(at, std::min(piece, body.size() - at)));
    require(stream.fields() == parts.fields && files.size() == parts.files.size());
    for (const auto& [part, bytes] : parts.files)
        require(files[part] == textOf(bytes));
    for (const auto& [field, value] : parts.fields) {
        // The stored photo's name: never a path, never empty.
        std::string safe = safeFilePart(value);
        require(!safe.empty() && safe.find('/') == std::string::npos && safe.find('\0') == std::string::npos);
    }
}

void handlePhotoUploadRequest(std::span<const std::uint8_t> data)
{
    photoupload::PhotoUploadHandler handler({uploadFolder(), 1'048'576}, nullptr, nullptr);
    // "token=TOKEN" in the input stands for the credential the receiver issued for the capture "photo-1", so uploads
    // get past the check.
    std::string bytes(textOf(data));
    const std::string credential = handler.issueCredential("photo-1");
    // "token=" is 6 characters and "TOKEN" 5, so only the value is replaced.
    for (auto at = bytes.find("token=TOKEN"); at != std::string::npos; at = bytes.find("token=TOKEN", at))
        bytes.replace(at + 6, 5, credential);
    Connection connection({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    auto context = std::make_shared<photoupload::ConnectionContext>();
    context->limits.maxHeaderBytes = 65'536;
    context->limits.maxBodyBytes = 1'048'576;
    context->screen = [&](const photoupload::HTTPRequest& request) { return handler.screen(request); };
    context->receive = [&](const photoupload::HTTPRequest& request) { return handler.receive(request); };
    detail::ConnectionCounts counts;
    asio::co_spawn(connection.context, photoupload::serveConnection(connection.local, context, &counts),
                   asio::detached);
    // Returns when no work is left, so the checks below see final counts, and `handler` and
    // `counts`, which the coroutine uses by reference, are still alive.
    connection.context.run();

    require(counts.responses == 1 && counts.interimResponses <= 1);
    std::string written = connection.remote.str();
    if (counts.interimResponses == 1)
        require(written.starts_with(photoupload::continueResponse));
    require(written.starts_with("HTTP/1.1 "));

    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(uploadFolder(), ec))
        std::filesystem::remove(entry.path(), ec);
}

void handleWhipProxyRequest(std::span<const std::uint8_t> data)
{
    Connection connection(data);
    auto context = std::make_shared<whipproxy::ConnectionContext>();
    context->limits.maxBodyBytes = 1'048'576;
    context->backendPort = 8191;
    context->forward = [](whipproxy::BackendRequest request) -> asio::awaitable<whipproxy::ProxyReply> {
        require(request.target.starts_with('/'));
        whipproxy::ProxyReply reply;
        reply.status = 201;
        // The chunked header describes the backend's framing, not that of the answer to the
        // client; it is put in so that the check at the end can tell whether the proxy passes it
        // on.
        reply.headers = {{"Location", "/whip/resource/1"}, {"Transfer-Encoding", "chunked"}};
        reply.body = std::move(request.body);
        co_return reply;
    };
    detail::ConnectionCounts counts;
    asio::co_spawn(connection.context, whipproxy::serveConnection(connection.local, context, &counts), asio::detached);
    connection.context.run();

    require(counts.responses == 1 && counts.forwarded <= 1);
    std::string written = connection.remote.str();
    require(written.starts_with("HTTP/1.1 "));
    // Only the part before the first blank line is searched: the body echoes the peer's bytes,
    // which may contain the header's name themselves.
    std::string_view head = std::string_view(written).substr(0, written.find("\r\n\r\n"));
    require(head.find("Transfer-Encoding") == std::string_view::npos);
}

} // namespace vorlen::example::fuzz
