#pragma once

#include "vorlen/sim/peers/live/LiveChannelPeer.hpp"

namespace vorlen::peers {

// The glasses' answers to the touchpad, swipe-volume and LED commands: "rgb_led_control_response" for each LED
// pattern, "sr_tpdef" for a touch-gesture default and "swipe_volume_status" for the swipe switch.
void installControlsReplies(LiveChannelPeer& peer);

} // namespace vorlen::peers
