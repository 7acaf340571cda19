#pragma once

#include "vorlen/sim/peers/MicrophoneTone.hpp"
#include "vorlen/sim/peers/live/LiveChannelPeer.hpp"

namespace vorlen::peers {

// While the phone has custom audio switched on ("enable_custom_audio_tx"), the glasses send `tone` as LC3 packets
// (F1, a sequence number, five 40-byte frames) every 50 ms; switched off, they stop. With voice activity detection
// on ("cs_swit" type 8) the chip reports speaking ("sr_vad") while the tone is sent, and not speaking once it stops.
void installMicrophoneReplies(LiveChannelPeer& peer, MicrophoneTone& tone);

} // namespace vorlen::peers
