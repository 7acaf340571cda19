#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen {

// What a speech-to-text model is and how its output is read: its kind gives
// the decoding settings, an all-capitals vocabulary the text rule.
struct SttModelTraits {
    enum class Kind { transducer, ctc };

    Kind kind = Kind::transducer;
    bool uppercaseOnlyVocabulary = false;

    SttModelTraits(Kind kind, bool uppercaseOnlyVocabulary)
        : kind(kind), uppercaseOnlyVocabulary(uppercaseOnlyVocabulary)
    {
    }
    SttModelTraits(Kind kind, std::string_view tokensFileContents)
        : kind(kind), uppercaseOnlyVocabulary(isUppercaseOnly(tokensFileContents))
    {
    }

    static std::optional<Kind> kindFromRawValue(std::string_view raw);
    static std::string_view rawValue(Kind kind);

    // True when the tokens (one a line, optionally followed by a blank and a
    // number; "<...>" tokens skipped) hold capital letters and no small ones.
    static bool isUppercaseOnly(std::string_view tokensFileContents);

    bool canFinalizeEarly() const { return kind == Kind::transducer; }
    std::int64_t numThreads() const { return kind == Kind::transducer ? 4 : 1; }
    std::string format(std::string_view text) const;

    bool operator==(const SttModelTraits&) const = default;
};

} // namespace vorlen
