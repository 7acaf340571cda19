#include "vorlen/live/VorlenLive.hpp"

#include "vorlen/utils/Bridge.hpp"

namespace vorlen::live {

void VorlenLive::processAndUploadBlePhoto(const BlePhotoTransfer&, const Bytes&) {}
void VorlenLive::uploadBleIncidentLogRelay(const std::shared_ptr<BleIncidentLogRelayEntry>&, const std::string&,
                                           const Bytes&)
{
}

} // namespace vorlen::live
