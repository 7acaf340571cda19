/*
 * Turns accented and special Latin letters into plain ones in two steps whose order matters: a
 * table first spells out letters that no decomposition can split, then a normalization pass
 * removes the combining marks. The public entry either folds the whole text grapheme by grapheme,
 * or folds just the Latin clusters and puts each back in its place. No state is kept between
 * calls. An ICU failure gives a coarser or partly folded text instead of an error.
 */
#include "vorlen/utils/LatinTextSanitizer.hpp"

#include "vorlen/utils/TextClusters.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <memory>

namespace vorlen {

namespace {

// Letters that have no canonical decomposition, so stripping diacritics alone would leave them as they are.
const char16_t* expansionOf(UChar32 c)
{
    switch (c) {
    case 0x0110:
        return u"D";
    case 0x00D0:
        return u"D";
    case 0x0111:
        return u"d";
    case 0x00F0:
        return u"d";
    case 0x0141:
        return u"L";
    case 0x0142:
        return u"l";
    case 0x00D8:
        return u"O";
    case 0x00F8:
        return u"o";
    case 0x00C6:
        return u"AE";
    case 0x00E6:
        return u"ae";
    case 0x0152:
        return u"OE";
    case 0x0153:
        return u"oe";
    case 0x1E9E:
        return u"SS";
    case 0x00DF:
        return u"ss";
    case 0x00DE:
        return u"TH";
    case 0x00FE:
        return u"th";
    default:
        return nullptr;
    }
}

void appendExpanded(icu::UnicodeString& out, UChar32 c)
{
    if (const char16_t* expansion = expansionOf(c))
        out.append(icu::UnicodeString(expansion));
    else
        out.append(c);
}

// Diacritic-insensitive folding: decompose, drop every combining mark, compose again.
icu::UnicodeString stripDiacritics(const icu::UnicodeString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // ICU calls do nothing once status holds a failure, so this one check covers both lookups.
    if (U_FAILURE(status))
        return text;
    const icu::UnicodeString decomposed = nfd->normalize(text, status);
    if (U_FAILURE(status))
        return text;
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        // The mask takes in nonspacing, spacing and enclosing marks. For example U+00E9 decomposes
        // to "e" plus U+0301, and just the "e" is kept.
        if ((U_GET_GC_MASK(c) & U_GC_M_MASK) == 0)
            kept.append(c);
        i += U16_LENGTH(c);
    }
    // Composing again matters beyond Latin: decomposition splits a Hangul syllable into letters
    // that are not marks, and this step joins them back.
    icu::UnicodeString composed = nfc->normalize(kept, status);
    return U_FAILURE(status) ? kept : composed;
}

icu::UnicodeString foldWholeText(const icu::UnicodeString& text)
{
    icu::UnicodeString expanded;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> graphemes(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !graphemes) {
        // Without grapheme boundaries every code point is taken as a character of its own, so the
        // table also applies to letters that carry a separate mark.
        for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
            appendExpanded(expanded, text.char32At(i));
        return stripDiacritics(expanded);
    }
    graphemes->setText(text);
    // The table compares whole characters: a letter carrying a separate mark is not one of its entries.
    for (int32_t start = graphemes->first(), end = graphemes->next(); end != icu::BreakIterator::DONE;
         start = end, end = graphemes->next()) {
        const UChar32 c = text.char32At(start);
        // True when the cluster is a single code point. A lone U+00F8 becomes "o", while U+00F8
        // followed by U+0301 is copied as it is and loses just the mark later.
        if (start + U16_LENGTH(c) == end)
            appendExpanded(expanded, c);
        else
            expanded.append(text, start, end - start);
    }
    return stripDiacritics(expanded);
}

} // namespace

namespace text {

// Unlike foldWholeText, this looks up each code point in the table, so U+00F8 followed by U+0301
// ends as "o".
icu::UnicodeString foldLatinCluster(const icu::UnicodeString& cluster)
{
    icu::UnicodeString expanded;
    for (int32_t i = 0; i < cluster.length();) {
        const UChar32 c = cluster.char32At(i);
        appendExpanded(expanded, c);
        i += U16_LENGTH(c);
    }
    return stripDiacritics(expanded);
}

} // namespace text

std::string LatinTextSanitizer::sanitizeForDisplay(std::string_view input, bool preserveOtherScripts)
{
    const icu::UnicodeString source = text::fromUtf8(input);
    if (!preserveOtherScripts)
        return text::toUtf8(foldWholeText(source));
    icu::UnicodeString result = source;
    const auto clusters = text::latinClusters(source);
    // The ranges index the source, so replacement runs from the last cluster to the first. Folding
    // U+00C6 to "AE" adds a unit, which would shift every later offset but leaves the earlier ones
    // valid.
    for (auto it = clusters.rbegin(); it != clusters.rend(); ++it) {
        const icu::UnicodeString cluster(source, it->start, it->end - it->start);
        result.replace(it->start, it->end - it->start, text::foldLatinCluster(cluster));
    }
    return text::toUtf8(result);
}

} // namespace vorlen
