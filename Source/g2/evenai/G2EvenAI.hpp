#pragma once

#include <cstdint>
#include <string>

namespace vorlen::g2 {

class G2WriteQueues;

// Even AI's skills and the compass, started on the glasses by message; they keep no state here.
class G2EvenAI {
public:
    explicit G2EvenAI(G2WriteQueues& queues) : queues_(queues) {}
    G2EvenAI(const G2EvenAI&) = delete;
    G2EvenAI& operator=(const G2EvenAI&) = delete;

    void triggerSkill(std::int32_t skillId, std::int32_t skillParam = 0, const std::string& text = {},
                      std::int32_t streamEnable = 1, std::int32_t fTextEnd = 1);
    void startCompass();
    void stopCompass();

private:
    G2WriteQueues& queues_;
};

} // namespace vorlen::g2
