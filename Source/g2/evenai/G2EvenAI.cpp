// Even AI's skills and the compass.
#include "vorlen/g2/evenai/G2EvenAI.hpp"

#include "vorlen/g2/channel/G2WriteQueues.hpp"
#include "vorlen/g2/proto/EvenAIProto.hpp"
#include "vorlen/g2/proto/NavigationCmd.hpp"
#include "vorlen/g2/proto/Protobuf.hpp"
#include "vorlen/utils/Bridge.hpp"

namespace vorlen::g2 {

// The two integer flags become booleans, so 1 and 5 both mean true. The command takes its own
// number from the send manager shared by the queues.
void G2EvenAI::triggerSkill(std::int32_t skillId, std::int32_t skillParam, const std::string& text,
                            std::int32_t streamEnable, std::int32_t fTextEnd)
{
    Bridge::log("G2: triggerSkill(" + std::to_string(skillId) + ", skillParam=" + std::to_string(skillParam) +
                ", text=\"" + text + "\", streamEnable=" + std::to_string(streamEnable) +
                ", fTextEnd=" + std::to_string(fTextEnd) + ")");
    queues_.sendEvenAICommand(EvenAIProto::triggerSkill(queues_.sendManager.nextMagicRandom(), skillId, skillParam,
                                                        text, streamEnable != 0, fTextEnd != 0));
}

// Field 1 carries the command and field 2 a fresh number from the send manager. Headings and
// calibration reports come back through G2Inbound::handleNavigationResponse.
void G2EvenAI::startCompass()
{
    ProtobufWriter message;
    message.writeInt32Field(1, static_cast<std::int32_t>(NavigationCmd::appRequestStartUp));
    message.writeInt32Field(2, queues_.sendManager.nextMagicRandom());
    queues_.sendNavigationCommand(message.data);
}

// Same layout as the start message with another command. Nothing here checks for an earlier start,
// so the message goes out either way.
void G2EvenAI::stopCompass()
{
    ProtobufWriter message;
    message.writeInt32Field(1, static_cast<std::int32_t>(NavigationCmd::appRequestExit));
    message.writeInt32Field(2, queues_.sendManager.nextMagicRandom());
    queues_.sendNavigationCommand(message.data);
}

} // namespace vorlen::g2
