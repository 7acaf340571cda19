/*
 * Puts each Latin cluster of the text into a form the G1 font can draw. The input is decoded to
 * UTF-16, each cluster is composed to NFC and kept if it is one supported character, and otherwise
 * replaced by foldLatinCluster's result. Text outside the clusters is copied unchanged.
 */
#include "vorlen/utils/G1TextSanitizer.hpp"

#include "vorlen/utils/TextClusters.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uniset.h>

namespace vorlen {

namespace {

// The accented and special Latin letters the G1 font draws, besides ASCII.
const icu::UnicodeSet& supportedLatin()
{
    static const icu::UnicodeSet set = [] {
        icu::UnicodeSet s;
        s.addAll(icu::UnicodeString(u"ÀÂÇÈÉÊËÎÏÔÙÛÜàçèéêëîïôùûüÿŸÄäÖößẞâÁáÍíÑñúÓóÚⁱĲĳŠšŽžÃÅÆÌÐÒÕØÝÞãåæìðòõøýþĄąĆć"
                                    u"ČčĎďĘęĚěĞğŁłŃńŇňŘřŚśŞşŤťŮůŹźŻżĂăıȘșȚțǖǘǚǜǎǐǒǔŐőŰű"));
        // Once frozen the set cannot change, so concurrent contains() calls need no lock.
        s.freeze();
        return s;
    }();
    return set;
}

// More than one code point after composition fails the test. "e" plus U+0301 composes to é, which
// is in the set and stays; ē is one code point but not in the set, so it is folded.
bool drawnByFont(const icu::UnicodeString& composed)
{
    if (composed.isEmpty() || composed.countChar32() != 1)
        return false;
    const UChar32 c = composed.char32At(0);
    return (c >= 0x20 && c <= 0x7E) || supportedLatin().contains(c);
}

} // namespace

std::string G1TextSanitizer::sanitizeForDisplay(std::string_view input)
{
    const icu::UnicodeString source = text::fromUtf8(input);
    icu::UnicodeString result = source;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    const auto clusters = text::latinClusters(source);
    // From the last match back, so a replacement never moves the ranges still to come.
    for (auto it = clusters.rbegin(); it != clusters.rend(); ++it) {
        const icu::UnicodeString cluster(source, it->start, it->end - it->start);
        UErrorCode clusterStatus = U_ZERO_ERROR;
        icu::UnicodeString composed = nfc ? nfc->normalize(cluster, clusterStatus) : cluster;
        if (U_FAILURE(clusterStatus))
            composed = cluster;
        result.replace(it->start, it->end - it->start,
                       drawnByFont(composed) ? composed : text::foldLatinCluster(cluster));
    }
    return text::toUtf8(result);
}

} // namespace vorlen
