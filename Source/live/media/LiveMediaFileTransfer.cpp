// Files the glasses send as numbered packets: announcements, reassembly by destination (incident-log relay, photo,
// plain file), confirmations and the clean-up after a time-out, a failure or the end of the link.
#include "vorlen/live/media/LiveMedia.hpp"

#include "vorlen/live/media/BlePhotoUploadService.hpp"
#include "vorlen/live/wire/VorlenLiveMessageFields.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Paths.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>

#include <fcntl.h>
#include <unistd.h>

namespace vorlen::live {

using nlohmann::json;
namespace F = MessageFields;

namespace {

// The text before the last "."; the whole name when it has none.
std::string packetBaseName(const std::string& name)
{
    // Searching from the right keeps inner dots: "a.b.jpg" gives "a.b", and ".jpg" gives an empty
    // name. Packets find their relay or photo record under this key.
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The first non-empty piece of the name split at ".".
std::string messageBaseName(const std::string& name)
{
    std::size_t at = 0;
    // The bound includes size() because a name may end in a dot: at then equals the length, find
    // returns npos, and substr at that position is still valid and gives an empty piece. So
    // "..a.jpg" gives "a", while "" and "..." fall through to the empty result.
    while (at <= name.size()) {
        const auto dot = name.find('.', at);
        const auto piece = name.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
        if (!piece.empty())
            return piece;
        if (dot == std::string::npos)
            break;
        at = dot + 1;
    }
    return {};
}

// For log lines only: {2, 5} becomes "[2, 5]" and an empty list "[]".
std::string indexList(const std::vector<std::int64_t>& indices)
{
    std::string out = "[";
    for (std::size_t i = 0; i < indices.size(); ++i)
        out += (i ? ", " : "") + std::to_string(indices[i]);
    return out + "]";
}

std::string localStamp()
{
    const std::time_t seconds = static_cast<std::time_t>(Clock::wallMillis() / 1000);
    // localtime_r fills this local struct instead of the buffer that localtime shares between
    // callers. The stamp has a resolution of one second, as in "20250131_142233".
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
    return text;
}

std::string savedExtension(const std::string& name, std::uint8_t fileType)
{
    const auto dot = name.rfind('.');
    const auto own = dot == std::string::npos ? std::string() : name.substr(dot);
    // The result includes its dot. Video and audio get a fixed extension whatever the name says,
    // so a video "clip.tmp" ends in ".mp4"; a photo keeps its own and gets ".jpg" only when it has
    // none. Other types keep what they came with, which may be nothing.
    switch (fileType) {
    case Q417ProtocolUtils::CMD_TYPE_PHOTO:
        return own.empty() ? ".jpg" : own;
    case Q417ProtocolUtils::CMD_TYPE_VIDEO:
        return ".mp4";
    case Q417ProtocolUtils::CMD_TYPE_AUDIO:
        return ".wav";
    default:
        return own;
    }
}

// One path component of the folder: separators become "_" (the stamp keeps the name from being only dots).
std::string singleComponent(std::string name)
{
    // The name comes from the glasses, so a separator in it must not lead to another folder:
    // "../a" becomes ".._a". NUL is replaced too, since the system calls would end the path there.
    for (auto& c : name)
        if (c == '/' || c == '\\' || c == '\0')
            c = '_';
    return name;
}

} // namespace

// The data go to a neighbouring ".part" file, are flushed, and only then take the final name by a
// rename. A reader of path therefore finds the former file or the whole new one, not a
// half-written one. The parent folder must exist, a file already at path is replaced, and error is
// set only when the result is false.
bool writeFileAtomically(const std::filesystem::path& path, const Bytes& data, std::string& error)
{
    auto temporary = path;
    // += appends to the file name without adding a separator, so "a.jpg" becomes "a.jpg.part" in
    // the same folder. The rename below needs both names on one file system.
    temporary += ".part";
    // Written with the system's calls, so that a failure says why ("No space left on device", "File too large").
    const auto fail = [&](const char* what, int reason) {
        // The reason is handed in as a value because later calls, such as the unlink here, may
        // overwrite errno.
        error = std::string(what) + " " + temporary.string() + ": " + std::strerror(reason);
        ::unlink(temporary.c_str());
        return false;
    };
    // O_TRUNC discards what an earlier interrupted write may have left under the same ".part"
    // name.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot open " + temporary.string() + ": " + std::strerror(errno);
        return false;
    }
    const auto* p = reinterpret_cast<const char*>(data.data());
    std::size_t left = data.size();
    // write may take fewer bytes than asked: with 10 left and 6 taken, p moves on by 6 and 4
    // remain for the next round. Empty data skip the loop and give an empty file.
    while (left > 0) {
        const auto n = ::write(fd, p, left);
        // A signal interrupted the call before anything was written; p and left are unchanged, so
        // the same piece is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Taken before close, which may change errno. A result of 0 sets no errno, so EIO
            // stands in for it.
            const int reason = n < 0 ? errno : EIO;
            ::close(fd);
            return fail("cannot write", reason);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // A full disk may only show when the data reach it.
    if (::fsync(fd) != 0) {
        const int reason = errno;
        ::close(fd);
        return fail("cannot write", reason);
    }
    // close may still report a delayed write error, so the rename waits for its result. The
    // descriptor is not closed a second time after a failure, as its number may already belong to
    // another file.
    if (::close(fd) != 0)
        return fail("cannot write", errno);
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        // The text is read first because the remove below reuses ec and would overwrite the
        // reason.
        error = ec.message();
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

// An announcement restarts a plain file from nothing, but a photo session that already exists
// keeps its packets and only has its packet count updated.
void LiveMedia::handleFileTransferAnnouncement(const json& message)
{
    const auto name = F::text(message, "fileName").value_or("");
    const auto count = F::int64(message, "totalPackets").value_or(0);
    const auto size = F::int64(message, "fileSize").value_or(0);
    // A missing field counts as an empty name or as 0. A file without a name or without at least
    // one packet is refused; a size of 0 is let through.
    if (name.empty() || count < 1) {
        Bridge::log("LIVE: 📢 Invalid file transfer announcement: " + message.dump());
        return;
    }
    Bridge::log("LIVE: 📢 File transfer announcement: " + name + ", " + std::to_string(count) + " packets, " +
                std::to_string(size) + " bytes");
    if (const auto it = activeFileTransfers_.find(name); it != activeFileTransfers_.end()) {
        Bridge::log("LIVE: 📢 Restart detected - clearing existing session for " + name);
        Bridge::log("LIVE: 📊 Previous session had " + std::to_string(it->second.receivedPackets.size()) + "/" +
                    std::to_string(it->second.totalPackets) + " packets");
        // Erased before the limit is tested, so a file announced again gives up its own place
        // first: with eight in progress and this one among them, seven remain and it is accepted.
        activeFileTransfers_.erase(it);
    }
    // Only the plain-file session is refused here; a photo record of the same base name is still
    // updated below.
    if (activeFileTransfers_.size() >= maxPartialFileTransfers) {
        Bridge::log("LIVE: 📦 Too many file transfers in progress; not tracking " + name);
    } else {
        activeFileTransfers_.insert_or_assign(name, VorlenLiveFileTransferSession(name, size, count, 0));
    }
    if (const auto it = blePhotoTransfers_.find(messageBaseName(name)); it != blePhotoTransfers_.end()) {
        // Giving a photo its session here also marks it as under way, so endPhotoTransfersOfLink
        // ends its request if the link drops before the first packet comes.
        auto session = it->second.session.value_or(VorlenLiveFileTransferSession(name, size, count, 0));
        session.updateAnnouncedPackets(count);
        it->second.session = std::move(session);
    }
}

// Used when a packet finds no session, for instance because no announcement came. The packet count
// starts out unknown and is then worked out from this packet's pack size.
VorlenLiveFileTransferSession LiveMedia::openFileSession(const FilePacketInfo& packet)
{
    VorlenLiveFileTransferSession session(packet.fileName, packet.fileSize, std::nullopt, packet.flags);
    session.recalculateTotalPackets(packet.packSize);
    return session;
}

std::size_t LiveMedia::plainFileBytesHeld() const
{
    // Counts the sessions in activeFileTransfers_ only; what relays and photos hold is not part of
    // the sum. It is added up afresh for each plain packet, over at most maxPartialFileTransfers
    // sessions.
    std::size_t total = 0;
    for (const auto& [name, session] : activeFileTransfers_)
        total += session.heldBytes();
    return total;
}

void LiveMedia::rememberAnswered(const std::string& fileName, std::int64_t finalIndex, bool success)
{
    const auto now = Clock::now();
    // Expired entries are removed on each new answer, so the map holds little more than the files
    // answered within the last window.
    std::erase_if(answeredFiles_, [now](const auto& entry) { return now - entry.second.at >= answeredFileWindow; });
    answeredFiles_.insert_or_assign(fileName, AnsweredFile{finalIndex, success, now});
}

// True means the packet is to be dropped. Say packets 0 to 2 were answered with success: packet 2
// coming again a second later is a repeat, while packet 0 starts a new transfer. The call also
// changes state, as a packet that is no repeat removes the remembered answer. It must therefore
// run once per packet, before any session is touched.
bool LiveMedia::isRepeatOfAnswered(const FilePacketInfo& packet)
{
    const auto it = answeredFiles_.find(packet.fileName);
    if (it == answeredFiles_.end())
        return false;
    // After a failure the glasses send the whole file again, which for a file of one packet is its final packet.
    const bool resent = !it->second.success && packet.packIndex == 0;
    // The window runs from the answer, since a repeat does not renew the time. After a failed
    // one-packet file, finalIndex and packIndex are both 0, and without the resent test the retry
    // would be swallowed.
    if (packet.packIndex == it->second.finalIndex && !resent && Clock::now() - it->second.at < answeredFileWindow) {
        Bridge::log("LIVE: 📦 Final packet " + std::to_string(packet.packIndex) + " of " + packet.fileName +
                    " came again; already answered");
        return true;
    }
    // Any other packet begins the file anew.
    answeredFiles_.erase(it);
    return false;
}

// Each packet goes to one destination, tried in this order: a registered incident-log relay, an
// expected photo, then a plain file. The first two are found by base name, the plain file by its
// full name.
void LiveMedia::processFilePacket(const FilePacketInfo& packet)
{
    if (isRepeatOfAnswered(packet))
        return;
    const auto base = packetBaseName(packet.fileName);
    const bool logPacket = Q417ProtocolUtils::shouldLogFilePacket(packet);

    if (const auto it = bleIncidentLogRelays_.find(base); it != bleIncidentLogRelays_.end()) {
        // This copy of the shared pointer keeps the entry alive should the upload step remove it
        // from the table.
        const auto relay = it->second;
        if (logPacket)
            Bridge::log("LIVE: 📦 BLE incident log relay packet for: " + base);
        if (!relay->session) {
            // An announcement opens a plain session for any name. The relay takes this file over,
            // so that session is removed and no longer occupies one of the limited places.
            activeFileTransfers_.erase(packet.fileName);
            relay->session = openFileSession(packet);
            Bridge::log("LIVE: 📦 Started BLE incident log transfer: " + packet.fileName + " (" +
                        std::to_string(packet.fileSize) + " bytes, " + std::to_string(relay->session->totalPackets) +
                        " packets)");
        }
        // A refused packet ends the handling here, so it leads neither to completion nor to a
        // failure answer.
        if (!relay->session->addPacket(packet.packIndex, packet.data))
            return;
        if (relay->session->isComplete) {
            // Indices start at 0, so a file of 5 packets has final index 4. No confirmation is
            // sent in this branch; the file name goes along with the data to the upload step.
            rememberAnswered(packet.fileName, relay->session->totalPackets - 1, true);
            if (const auto file = relay->session->assembleFile())
                uploadBleIncidentLogRelay(relay, packet.fileName, *file);
            return;
        }
        // Reached only while the file is incomplete. With 5 packets, if 0, 1, 3 and 4 have come,
        // packet 4 is final and 2 is missing: the glasses are told of the failure.
        if (relay->session->isFinalPacket(packet.packIndex)) {
            const auto missing = relay->session->missingPacketIndices();
            if (!missing.empty()) {
                Bridge::log("LIVE: ❌ BLE incident log transfer incomplete. Missing " + std::to_string(missing.size()) +
                            " packets");
                sendTransferCompleteConfirmation(packet.fileName, false);
                rememberAnswered(packet.fileName, packet.packIndex, false);
                // Only the session goes; the relay stays registered, so the resent file comes back
                // to this branch and opens a new session.
                relay->session.reset();
            }
        }
        return;
    }

    if (const auto it = blePhotoTransfers_.find(base); it != blePhotoTransfers_.end()) {
        processBlePhotoPacket(base, packet, logPacket);
        return;
    }

    auto it = activeFileTransfers_.find(packet.fileName);
    if (it == activeFileTransfers_.end()) {
        // The packet is dropped without an answer. If a place frees up later, the file may begin
        // part-way; its final packet then finds the early ones missing and asks for the whole file
        // again.
        if (activeFileTransfers_.size() >= maxPartialFileTransfers) {
            if (logPacket)
                Bridge::log("LIVE: 📦 Too many file transfers in progress; dropping packet for " + packet.fileName);
            return;
        }
        it = activeFileTransfers_.emplace(packet.fileName, openFileSession(packet)).first;
        Bridge::log("LIVE: 📦 Started new file transfer: " + packet.fileName + " (" + std::to_string(packet.fileSize) +
                    " bytes, " + std::to_string(it->second.totalPackets) + " packets)");
    }
    auto& session = it->second;
    // Partial files are held in memory; glasses that never finish them cannot take it all.
    if (plainFileBytesHeld() + packet.data.size() > maxPartialFileBytes) {
        // The limit, 67,108,864 bytes, covers all plain files together with the new packet, and
        // reaching it exactly is still allowed. The session stays open, and the dropped packet
        // counts as missing when a later final packet is accepted.
        Bridge::log("LIVE: 📦 File transfers hold too much data; dropping packet " + std::to_string(packet.packIndex) +
                    " of " + packet.fileName);
        return;
    }
    if (!session.addPacket(packet.packIndex, packet.data)) {
        Bridge::log("LIVE: 📦 Duplicate or invalid packet: " + std::to_string(packet.packIndex));
        return;
    }
    if (logPacket)
        Bridge::log("LIVE: 📦 Packet " + std::to_string(packet.packIndex) +
                    " received successfully (BES will auto-ACK)");
    if (session.isComplete) {
        Bridge::log("LIVE: 📦 File transfer complete: " + packet.fileName);
        // A complete incident log that no relay claims is not saved among the received files. It
        // is answered as failed, so a resend can still reach a relay registered in the meantime.
        if (isIncidentRelayFileName(packet.fileName)) {
            Bridge::log("LIVE: Incident log relay without a registered report: " + packet.fileName);
            sendTransferCompleteConfirmation(packet.fileName, false);
            rememberAnswered(packet.fileName, session.totalPackets - 1, false);
            activeFileTransfers_.erase(it);
            return;
        }
        // session refers into the map entry, so the index and the assembled file must be taken
        // before the erase below; using session after it would be undefined behaviour.
        const auto finalIndex = session.totalPackets - 1;
        const auto file = session.assembleFile();
        activeFileTransfers_.erase(it);
        // A file that could not be kept is confirmed as failed, so the glasses send it again.
        const bool saved = file && saveReceivedFile(packet.fileName, *file, packet.fileType);
        // The real outcome is remembered, not merely that the file was complete: after a failed
        // save, a resent one-packet file must pass isRepeatOfAnswered.
        rememberAnswered(packet.fileName, finalIndex, saved);
        sendTransferCompleteConfirmation(packet.fileName, saved);
        return;
    }
    if (session.isFinalPacket(packet.packIndex)) {
        const auto missing = session.missingPacketIndices();
        // Nothing is missing although the session is not complete: no verdict is sent and the
        // session is kept.
        if (missing.empty())
            return;
        Bridge::log("LIVE: ❌ File transfer incomplete after final packet. Missing " + std::to_string(missing.size()) +
                    " packets: " + indexList(missing));
        Bridge::log("LIVE: ❌ Telling glasses to retry entire transfer");
        sendTransferCompleteConfirmation(packet.fileName, false);
        rememberAnswered(packet.fileName, packet.packIndex, false);
        activeFileTransfers_.erase(it);
    }
}

void LiveMedia::processBlePhotoPacket(const std::string& base, const FilePacketInfo& packet, bool logPacket)
{
    // The caller has just found this record; at() would throw for an unknown base. The reference
    // points into the registry and ends with the erase below.
    auto& transfer = blePhotoTransfers_.at(base);
    if (logPacket)
        Bridge::log("📦 BLE photo transfer packet for requestId: " + transfer.requestId);
    if (!transfer.session) {
        transfer.session = openFileSession(packet);
        Bridge::log("📦 Started BLE photo transfer: " + packet.fileName + " (" + std::to_string(packet.fileSize) +
                    " bytes, " + std::to_string(transfer.session->totalPackets) + " packets)");
    }
    if (!transfer.session->addPacket(packet.packIndex, packet.data))
        return;
    if (transfer.session->isComplete) {
        // Uptime does not jump when the wall clock is set. The start times in the record have to
        // be uptime in milliseconds as well for the differences to mean anything.
        const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::uptime()).count();
        const auto total = now - transfer.phoneStartTime;
        const auto bluetooth = transfer.bleTransferStartTime ? now - *transfer.bleTransferStartTime : 0;
        Bridge::log("✅ BLE photo transfer complete: " + packet.fileName);
        Bridge::log("⏱️ Total duration (request to complete): " + std::to_string(total) + "ms");
        Bridge::log("⏱️ Glasses compression: " + std::to_string(transfer.glassesCompressionDurationMs) + "ms");
        // An unknown start leaves bluetooth at 0, and this test then also prevents a division by
        // zero in the rate.
        if (bluetooth > 0) {
            Bridge::log("⏱️ BLE transfer duration: " + std::to_string(bluetooth) + "ms");
            // 50,000 bytes in 2,000 ms give 25,000 bytes/sec. The size is widened to 64 bits
            // before the multiplication, so that times 1000 cannot overflow a narrower type.
            Bridge::log("📊 Transfer rate: " + std::to_string(std::int64_t{packet.fileSize} * 1000 / bluetooth) +
                        " bytes/sec");
        }
        rememberAnswered(packet.fileName, transfer.session->totalPackets - 1, true);
        const auto file = transfer.session->assembleFile();
        // Delivery needs the request's details after the record is gone, so they are copied out.
        // The copy's session is dropped because the packets are already assembled in file.
        auto done = transfer;
        done.session.reset();
        blePhotoTransfers_.erase(base);
        if (file)
            processAndUploadBlePhoto(done, *file);
        // Success here means that the packets arrived; the result of the delivery is not
        // consulted, whereas a plain file is confirmed according to its save.
        sendTransferCompleteConfirmation(packet.fileName, true);
        return;
    }
    if (transfer.session->isFinalPacket(packet.packIndex)) {
        const auto missing = transfer.session->missingPacketIndices();
        if (missing.empty())
            return;
        Bridge::log("❌ BLE photo transfer incomplete after final packet. Missing " + std::to_string(missing.size()) +
                    " packets: " + indexList(missing));
        Bridge::log("❌ Telling glasses to retry entire transfer");
        sendTransferCompleteConfirmation(packet.fileName, false);
        rememberAnswered(packet.fileName, packet.packIndex, false);
        // The record itself stays, so the request remains open and the resent packets find it
        // again.
        transfer.session.reset();
    }
}

void LiveMedia::handleTransferTimeout(const json& message)
{
    const auto name = F::text(message, "fileName").value_or("");
    if (name.empty()) {
        Bridge::log("LIVE: ⏰ Transfer timeout notification missing fileName: " + message.dump());
        return;
    }
    Bridge::log("LIVE: ⏰ Transfer timeout for: " + name);
    // Plain sessions are keyed by the full file name, photos and relays by the base name, so each
    // store is cleared with its own key.
    activeFileTransfers_.erase(name);
    const auto base = messageBaseName(name);
    if (const auto it = blePhotoTransfers_.find(base); it != blePhotoTransfers_.end()) {
        // Copied because the erase destroys the record. The record is gone before the host hears
        // of the error, so a host that reacts by asking again does not meet the old one.
        const auto requestId = it->second.requestId;
        const bool abandoned = it->second.abandoned;
        blePhotoTransfers_.erase(it);
        Bridge::log("LIVE: 🧹 Cleaned up timed out BLE photo transfer for: " + base);
        // A given-up request had its verdict; a host may already wait on its id again.
        if (!abandoned)
            host_->events().sendPhotoError(requestId, "TRANSFER_TIMEOUT", "Transfer timed out for: " + name);
    }
    if (bleIncidentLogRelays_.erase(base) > 0)
        Bridge::log("LIVE: 🧹 Cleaned up timed out BLE incident log relay for: " + base);
}

void LiveMedia::handleTransferFailed(const json& message)
{
    const auto name = F::text(message, "fileName").value_or("");
    const auto reason = F::text(message, "reason").value_or("unknown");
    const auto requestId = F::text(message, "requestId").value_or("");
    if (name.empty()) {
        Bridge::log("LIVE: ❌ Transfer failed notification missing fileName: " + message.dump());
        // Without a file name no transfer can be found or cleared, but the host still gets the
        // error, with an empty id if the message had none.
        host_->events().sendPhotoError(requestId, "FILE_NAME_MISSING", "Transfer failed fileName is missing");
        return;
    }
    const auto failure = "Transfer failed for: " + name + " (reason: " + reason + ")";
    Bridge::log("LIVE: ❌ " + failure);
    const auto base = messageBaseName(name);
    const auto photo = blePhotoTransfers_.find(base);
    // The id in the message comes first, then the one in the photo record. If neither exists, as
    // with a plain file, the error goes out with an empty id.
    const auto reported = !requestId.empty()                  ? requestId
                          : photo != blePhotoTransfers_.end() ? photo->second.requestId
                                                              : std::string();
    if (photo != blePhotoTransfers_.end() && photo->second.abandoned)
        Bridge::log("LIVE: The failed transfer's request had already ended: " + reported);
    else
        host_->events().sendPhotoError(reported, "TRANSFER_FAILED", failure);
    if (const auto it = activeFileTransfers_.find(name); it != activeFileTransfers_.end()) {
        Bridge::log("LIVE: 📊 Transfer stats - Received: " + std::to_string(it->second.receivedPackets.size()) + "/" +
                    std::to_string(it->second.totalPackets) + " packets");
        activeFileTransfers_.erase(it);
    }
    if (photo != blePhotoTransfers_.end()) {
        Bridge::log("LIVE: 🧹 Cleaned up failed BLE photo transfer for: " + base +
                    " (requestId: " + photo->second.requestId + ")");
        blePhotoTransfers_.erase(photo);
    }
    // Unlike an incomplete transfer, a reported failure ends the registration too, so a later file
    // of this name no longer reaches the relay branch.
    if (bleIncidentLogRelays_.erase(base) > 0)
        Bridge::log("LIVE: 🧹 Cleaned up failed BLE incident log relay for: " + base);
}

// The result becomes the confirmation sent to the glasses, so false leads to the file being sent
// again.
bool LiveMedia::saveReceivedFile(const std::string& fileName, const Bytes& data, std::uint8_t fileType)
{
    const auto folder = Paths::documents() / FILE_SAVE_DIR;
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec))
        std::filesystem::create_directories(folder, ec);
    std::string error = ec ? ec.message() : std::string();
    if (error.empty()) {
        // A video "clip.tmp" becomes, for example, "clip_20250131_142233.mp4". The whole composed
        // name is cleaned, since a separator may sit in the base as well as in the extension.
        const auto saved =
            singleComponent(packetBaseName(fileName) + "_" + localStamp() + savedExtension(fileName, fileType));
        const auto path = folder / saved;
        if (writeFileAtomically(path, data, error)) {
            Bridge::log("LIVE: 💾 Saved file: " + path.string());
            // Called only once the file is complete under its final name.
            notifyFileReceived(path.string(), fileType);
            return true;
        }
    }
    Bridge::log("LIVE: Error saving received file: " + fileName + ", error: " + error);
    return false;
}

void LiveMedia::notifyFileReceived(const std::string& filePath, std::uint8_t fileType)
{
    // Formed for the host, which no event carries yet.
    char typeText[8] = {};
    std::snprintf(typeText, sizeof typeText, "0x%02X", fileType);
    const json notice = {
        {"type", "file_received"}, {"filePath", filePath}, {"fileType", typeText}, {"timestamp", Clock::wallMillis()}};
    (void)notice;
}

void LiveMedia::sendTransferCompleteConfirmation(const std::string& fileName, bool success)
{
    // success = false is what asks the glasses to send the entire file again; single packets are
    // not requested.
    sender_.sendJson({{"type", "transfer_complete"},
                      {"fileName", fileName},
                      {"success", success},
                      {"timestamp", Clock::wallMillis()}},
                     true, true);
    Bridge::log(std::string(success ? "✅" : "❌") + " Sent transfer completion confirmation for: " + fileName +
                " (success: " + (success ? "true" : "false") + ")");
}

void LiveMedia::discardPartialFileTransfers()
{
    // A resent file starts afresh; the relay registrations stay for it.
    activeFileTransfers_.clear();
    // Remembered answers are not cleared here, so a final packet repeated over a new link within
    // the window is still recognised.
    for (auto& [key, relay] : bleIncidentLogRelays_)
        relay->session.reset();
    endPhotoTransfersOfLink();
}

void LiveMedia::endPhotoTransfersOfLink()
{
    // A photo the glasses had begun to send over the link that ended cannot arrive: its request ends now rather
    // than at its time-out. A photo not yet announced stays, as the glasses may still deliver it another way.
    // A request is its id and whether the host gave up on it: a host may reuse the id of one it gave up on, and the
    // newer request's photo is not the one that was under way.
    std::set<std::pair<std::string, bool>> ended;
    // An announced or partly received photo counts as under way. The set merges several records of
    // one request, so its host gets a single error.
    for (const auto& [id, transfer] : blePhotoTransfers_)
        if (transfer.bleTransferStartTime || transfer.session)
            ended.emplace(transfer.requestId, transfer.abandoned);
    // Removes every record of an ended request, including one that had not begun: if "r1" has two
    // photos and one was under way, both go.
    std::erase_if(blePhotoTransfers_, [&](const auto& entry) {
        return ended.contains({entry.second.requestId, entry.second.abandoned});
    });
    // Runs over the local set after the registry has been changed, so a host that asks for a new
    // photo from its error handler does not disturb this loop.
    for (const auto& [requestId, abandoned] : ended) {
        Bridge::log("LIVE: ❌ BLE photo transfer ended with the link for requestId: " + requestId);
        // A given-up request had its verdict.
        if (!abandoned)
            host_->events().sendPhotoError(requestId, "glasses_not_connected",
                                           "Glasses disconnected before the photo transfer completed.");
    }
}

} // namespace vorlen::live
