#pragma once

#include "vorlen/sim/peers/live/LiveChannelPeer.hpp"

namespace vorlen::peers {

// The camera glasses' answers to the settings: "settings_ack" for each acknowledged setting, "video_recording_status"
// for the video commands, and the BES chip's "sr_tpdef", "sr_swit", "sr_mictun", "sr_micst", "sr_wrst" and
// "sr_weartun". The chip keeps the tuning it was given, with a generation that grows on every change.
void installSettingsReplies(LiveChannelPeer& peer);

// The names of the messages and commands these replies answer; erase them from the responders for silent glasses.
const std::vector<std::string>& settingsReplyNames();

} // namespace vorlen::peers
