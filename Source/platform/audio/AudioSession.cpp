/*
 * Maps each audio category to its fixed text.
 */
#include "vorlen/platform/audio/AudioSession.hpp"

namespace vorlen {

std::string_view categoryName(AudioCategory category)
{
    switch (category) {
    case AudioCategory::ambient:
        return "Ambient";
    case AudioCategory::soloAmbient:
        return "SoloAmbient";
    case AudioCategory::playback:
        return "Playback";
    case AudioCategory::record:
        return "Record";
    case AudioCategory::playAndRecord:
        return "PlayAndRecord";
    case AudioCategory::multiRoute:
        return "MultiRoute";
    }
    // Reached just for a value outside the enumeration, for instance one cast from an integer; it
    // gets the same text as soloAmbient.
    return "SoloAmbient";
}

} // namespace vorlen
