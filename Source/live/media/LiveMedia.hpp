#pragma once

#include "vorlen/live/LivePartOwner.hpp"
#include "vorlen/live/channel/LiveMessagePort.hpp"
#include "vorlen/live/link/LiveLinkState.hpp"
#include "vorlen/live/link/VorlenLiveNotificationIngress.hpp"
#include "vorlen/live/media/BleIncidentLogRelay.hpp"
#include "vorlen/live/media/BlePhotoTransfer.hpp"
#include "vorlen/live/media/BlePhotoUploadService.hpp"
#include "vorlen/live/media/VorlenLiveFileTransferSession.hpp"
#include "vorlen/live/media/VorlenLiveL2capChannel.hpp"
#include "vorlen/live/network/LiveNotificationReceiver.hpp"
#include "vorlen/live/wire/FilePacketInfo.hpp"
#include "vorlen/manager/seam/Capabilities.hpp"
#include "vorlen/manager/seam/DriverHost.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/ble/Peripheral.hpp"
#include "vorlen/types/PhotoSize.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>

namespace vorlen {
class HostEvents;
class PhotoRequest;
} // namespace vorlen

namespace vorlen::live {

// The camera glasses' media: photo requests and their delivery, the files the glasses send as numbered packets,
// the L2CAP file channel, and the incident-log relays with the firmware logs held until they may follow. Main loop
// only.
class LiveMedia : public PhotoCapability,
                  public IncidentLogCapability,
                  public BesCrashReportCapability,
                  public LiveLinkClient {
public:
    // The parts named here outlive this one.
    LiveMedia(LivePartOwner& owner, LiveMessagePort& sender, const LiveLinkState& link,
              LiveNotificationReceiver& receiver, DriverHostPtr host);

    void requestPhoto(const PhotoRequest& request) override;
    void abandonPhotoRequest(const std::string& requestId) override;
    void warmUpCamera(const std::string& requestId, PhotoSize size, PhotoMode mode,
                      std::optional<double> exposureTimeNs, std::int64_t durationMs, std::optional<bool> zsl,
                      std::optional<bool> mfnr);
    void stopCameraWarmUp(const std::string& requestId);
    void sendIncidentId(const std::string& incidentId, const std::optional<std::string>& apiBaseUrl) override;
    void sendBesCrashReported(const std::string& incidentKey, const std::string& reportId) override;
    void resumePersistedBesUploads();
    // The glasses reported their session: photos asked of an earlier one will not come.
    void glassesSessionReported(const std::string& sid);
    // Photo files still expected (for tests).
    std::size_t photoRecordCount() const { return blePhotoTransfers_.size(); }
    // A photo may still arrive this long after its host stopped waiting: it is then known and dropped, not taken for
    // a new file.
    static constexpr Clock::duration photoRecordGrace = std::chrono::seconds(30);
    // What was partly received over the link that ended is dropped, and the file channel closed.
    void linkCleared() override;
    // The driver is torn down: the held logs go from memory, their stored files stay for a later driver.
    void linkDestroyed() override { heldBesLogs_.clear(); }
    // The relay clock reads seconds (the system uptime when not set); the held-log waits are durations. Replaceable
    // for tests.
    std::function<double()> incidentRelayClock;
    Clock::duration besHoldSeconds = std::chrono::seconds(30);
    Clock::duration besMtkWaitMaxSeconds = std::chrono::seconds(150);
    Clock::duration besRetrySeconds = std::chrono::seconds(60);

    // ---- receive dispatch
    void processFilePacket(const FilePacketInfo& packet);
    void handleFileTransferAnnouncement(const nlohmann::json& message);
    void handleTransferTimeout(const nlohmann::json& message);
    void handleTransferFailed(const nlohmann::json& message);
    void processBlePhotoReady(const nlohmann::json& message);
    void processBlePhotoComplete(const nlohmann::json& message);

    // ---- the link
    // What was partly received over the link that ended is dropped.
    void discardPartialFileTransfers();
    void openL2capFileChannel();
    void onL2capChannelOpened(const PeripheralPtr& peripheral, const std::shared_ptr<L2capChannel>& channel,
                              const MaybeBleError& error);
    void closeL2capFileChannel();

private:
    // ---- file transfer (LiveMediaFileTransfer.cpp)
    static constexpr const char* FILE_SAVE_DIR = "VorlenLive_Images";
    // Partial plain files are held in memory until the glasses finish them.
    static constexpr std::size_t maxPartialFileTransfers = 8;
    static constexpr std::size_t maxPartialFileBytes = 64u << 20;
    static VorlenLiveFileTransferSession openFileSession(const FilePacketInfo& packet);
    std::size_t plainFileBytesHeld() const;
    // A final packet that comes again soon after its file was answered is the same packet resent, not a new file.
    static constexpr Clock::duration answeredFileWindow = std::chrono::seconds(10);
    struct AnsweredFile {
        std::int64_t finalIndex = 0;
        bool success = false;
        Clock::time_point at;
    };
    void rememberAnswered(const std::string& fileName, std::int64_t finalIndex, bool success);
    bool isRepeatOfAnswered(const FilePacketInfo& packet);
    void processBlePhotoPacket(const std::string& base, const FilePacketInfo& packet, bool logPacket);
    bool saveReceivedFile(const std::string& fileName, const Bytes& data, std::uint8_t fileType);
    void notifyFileReceived(const std::string& filePath, std::uint8_t fileType);
    void sendTransferCompleteConfirmation(const std::string& fileName, bool success);
    void endPhotoTransfersOfLink();
    void storePhotoRecord(const std::string& imgId, BlePhotoTransfer transfer, const PhotoRequest& request);
    void armPhotoRecordSweep();
    void endExpiredPhotoRecords();
    // ---- file channel (LiveMediaL2capFile.cpp)
    static constexpr std::uint16_t L2CAP_FILE_PSM = 0xC9;
    void attachL2capFileChannel(const std::shared_ptr<L2capChannel>& channel);
    // ---- photo delivery and incident-log relays (LiveMedia.cpp, LiveMediaIncidentLogs.cpp)
    void processAndUploadBlePhoto(const BlePhotoTransfer& transfer, const Bytes& imageData);
    void saveBlePhotoOnPhone(const BlePhotoTransfer& transfer, const Bytes& imageData);
    static void sendPhotoTerminalSuccessResponse(HostEvents& events, const std::string& requestId,
                                                 const std::string& uploadUrl, const std::string& responseBody);
    static void copyPhotoUploadResponseMetadata(nlohmann::json& event, const std::string& responseBody);
    void uploadBleIncidentLogRelay(const std::shared_ptr<BleIncidentLogRelayEntry>& relay, const std::string& fileName,
                                   const Bytes& data);
    bool incidentLogTransportReady() const;
    using IncidentUploadDone = std::function<void(bool success, std::optional<int> status)>;
    void postIncidentLog(const std::shared_ptr<BleIncidentLogRelayEntry>& relay, const std::string& fileName,
                         const Bytes& data, int attemptsLeft, IncidentUploadDone completion);
    void finishMtkUpload(const std::shared_ptr<BleIncidentLogRelayEntry>& relay, const std::string& fileName,
                         bool success);
    void saveBesUntilMtkArrives(const std::shared_ptr<BleIncidentLogRelayEntry>& relay, const std::string& fileName,
                                const Bytes& data);
    bool mtkTransferInProgress(const std::string& incidentId) const;
    void scheduleHeldBesStep(HeldBesLog& held, Clock::duration delay, void (LiveMedia::*step)(const std::string&));
    void flushHeldBesIfMtkMissing(const std::string& incidentId);
    void startHeldBesUpload(const std::string& incidentId);
    std::optional<std::filesystem::path> besHeldDir() const;
    std::optional<std::filesystem::path> besHeldFileURL(const std::string& incidentId) const;
    bool persistHeldBes(const HeldBesLog& held) const;
    void deletePersistedBes(const std::string& incidentId) const;
    void resumePersistedBesFile(const std::filesystem::path& file);

    double relayNow() const;

    LivePartOwner& owner_;
    LiveMessagePort& sender_;
    const LiveLinkState& link_;
    LiveNotificationReceiver& receiver_;
    DriverHostPtr host_;
    std::map<std::string, VorlenLiveFileTransferSession> activeFileTransfers_;
    std::map<std::string, AnsweredFile> answeredFiles_;
    BlePhotoTransferRegistry blePhotoTransfers_;
    DelayedWork photoRecordSweep_;
    std::optional<std::string> glassesSession_;
    BlePhotoUploadService photoService_;
    BleIncidentLogRelayTable bleIncidentLogRelays_;
    std::map<std::string, std::unique_ptr<HeldBesLog>> heldBesLogs_;
    std::set<std::string> resumingBesFiles_;
    std::shared_ptr<VorlenLiveL2capChannel> l2capFileChannel_;
    std::optional<std::int64_t> l2capFileChannelId_;
    std::int64_t l2capFileChannelGeneration_ = 0;
    bool l2capFileChannelOpening_ = false;
};

} // namespace vorlen::live
