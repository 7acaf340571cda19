#pragma once

#include "vorlen/types/StreamStatus.hpp"

#include <optional>
#include <string>

namespace vorlen::example {

// The Stream tab's line for a status report of a stream to a server, in words: where the stream stands and the
// glasses' reason, never the stream's identifier. `protocolName` names the stream ("RTMP"); `previewLine` is what
// the preview polls last said of a running stream, kept while the glasses go on streaming.
std::string serverStreamStatusLine(const StreamStatus& status, const std::string& protocolName,
                                   const std::optional<std::string>& previewLine);

} // namespace vorlen::example
