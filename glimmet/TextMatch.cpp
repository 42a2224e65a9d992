#include "TextMatch.h"

#include "core/text/FieldText.h"

#include <QtAlgorithms>
#include <algorithm>
#include <cstring>

namespace glimmet {

namespace {

constexpr quint64 kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;

char asciiLower(char c)
{
    return unsigned(uchar(c)) - 'A' < 26u ? char(c + ('a' - 'A')) : c;
}

bool isLowerLetter(char c)
{
    return c >= 'a' && c <= 'z';
}

// The first place from `from` on of a needle in bytes, or -1; with `folded`, the needle is in
// lower case and the bytes are compared with "A" to "Z" as lower case. Eight places are tried at a
// time for the needle's first and last byte together, and only where both are found is the rest
// compared: a search over a large grid's rows is mostly this loop, and it copies nothing.
qsizetype find(QByteArrayView bytes, QByteArrayView needle, bool folded, qsizetype from = 0)
{
    const qsizetype n = bytes.size(), m = needle.size();
    if (m == 0)
        return from <= n ? from : -1;
    if (m > n - from)
        return -1;
    const char* h = bytes.data();
    const char* w = needle.data();
    auto same = [folded](char a, char b) { return (folded ? asciiLower(a) : a) == b; };
    auto rest = [&](qsizetype at) {
        for (qsizetype j = 1; j < m - 1; ++j)
            if (!same(h[at + j], w[j]))
                return false;
        return true;
    };
    // A letter's case bit set on both sides makes "M" and "m" alike, and nothing else like them.
    const quint64 firstBit = folded && isLowerLetter(w[0]) ? 0x20 * kOnes : 0;
    const quint64 lastBit = folded && isLowerLetter(w[m - 1]) ? 0x20 * kOnes : 0;
    const quint64 first = kOnes * uchar(w[0]), last = kOnes * uchar(w[m - 1]);
    qsizetype at = from;
    for (; at + m - 1 + 8 <= n; at += 8) {
        quint64 a, b;
        std::memcpy(&a, h + at, 8);
        std::memcpy(&b, h + at + m - 1, 8);
        const quint64 both = ((a | firstBit) ^ first) | ((b | lastBit) ^ last); // zero where both match
        quint64 zeros = (both - kOnes) & ~both & kHighs;
        while (zeros) {
            const qsizetype k = qCountTrailingZeroBits(zeros) / 8;
            if (rest(at + k))
                return at + k;
            zeros &= zeros - 1;
        }
    }
    for (; at + m <= n; ++at)
        if (same(h[at], w[0]) && same(h[at + m - 1], w[m - 1]) && rest(at))
            return at;
    return -1;
}

bool hasHighBytes(QByteArrayView bytes)
{
    quint64 any = 0;
    qsizetype i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        quint64 x;
        std::memcpy(&x, bytes.data() + i, 8);
        any |= x;
    }
    for (; i < bytes.size(); ++i)
        any |= uchar(bytes[i]);
    return (any & kHighs) != 0;
}

bool contains(QByteArrayView bytes, QByteArrayView needle)
{
    return find(bytes, needle, false) >= 0;
}

// The characters beyond ASCII that fold to an ASCII letter as QString compares without regard to
// case (the Kelvin sign to "k", the long s to "s"), in UTF-8, with the letter they fold to. Latin-1
// has none.
const std::vector<std::pair<char, QByteArray>>& foldingToAscii()
{
    static const std::vector<std::pair<char, QByteArray>> found = [] {
        std::vector<std::pair<char, QByteArray>> list;
        for (char32_t c = 0x80; c <= 0xffff; ++c) {
            const QChar ch{char16_t(c)};
            if (ch.isSurrogate())
                continue;
            const char16_t folded = ch.toCaseFolded().unicode();
            if (folded < 0x80)
                list.emplace_back(char(folded), QString(ch).toUtf8());
        }
        return list;
    }();
    return found;
}

} // namespace

TextMatch::TextMatch(const QString& needle, Qt::CaseSensitivity sensitivity)
    : m_needle(needle)
    , m_sensitivity(sensitivity)
{
    // Folded the way QString compares without regard to case, so that a needle such as the Kelvin
    // sign, which folds to an ASCII letter, is searched for as that letter.
    QString folded;
    if (sensitivity == Qt::CaseInsensitive) {
        folded.reserve(needle.size());
        for (QChar c : needle)
            folded += c.toCaseFolded();
    } else {
        folded = needle;
    }
    m_isAscii = std::all_of(folded.cbegin(), folded.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (m_isAscii)
        m_ascii = folded.toLatin1();
    if (m_isAscii && sensitivity == Qt::CaseInsensitive)
        for (const auto& [letter, character] : foldingToAscii())
            if (m_ascii.contains(letter))
                m_foldingToNeedle.push_back(character);
}

bool TextMatch::inAscii(QByteArrayView bytes, bool& others) const
{
    // With case counting, no other character matches an ASCII one (m_foldingToNeedle is empty).
    const bool folded = m_sensitivity == Qt::CaseInsensitive;
    const bool found = find(bytes, m_ascii, folded) >= 0;
    others = !found && !m_foldingToNeedle.empty() && hasHighBytes(bytes) &&
             std::any_of(m_foldingToNeedle.cbegin(), m_foldingToNeedle.cend(),
                         [bytes](const QByteArray& character) { return contains(bytes, character); });
    return found;
}

bool TextMatch::mayBeIn(QByteArrayView bytes) const
{
    if (m_needle.isEmpty())
        return true;
    if (!m_isAscii)
        return hasHighBytes(bytes);
    bool others = false;
    return inAscii(bytes, others) || others;
}

bool TextMatch::inSomeCell(QByteArrayView bytes, const std::vector<qsizetype>& ends) const
{
    if (m_needle.isEmpty())
        return true;
    auto cellAt = [&](size_t i) {
        const qsizetype start = i == 0 ? 0 : ends[i - 1];
        return bytes.sliced(start, ends[i] - start);
    };
    if (!m_isAscii) {
        for (size_t i = 0; i < ends.size(); ++i)
            if (in(cellAt(i)))
                return true;
        return false;
    }
    // The needle's places in the row, each one checked to lie within one cell.
    const bool folded = m_sensitivity == Qt::CaseInsensitive;
    size_t cell = 0;
    for (qsizetype from = 0; from + m_ascii.size() <= bytes.size();) {
        const qsizetype at = find(bytes, m_ascii, folded, from);
        if (at < 0)
            break;
        while (cell < ends.size() && ends[cell] <= at)
            ++cell;
        if (cell < ends.size() && at + m_ascii.size() <= ends[cell])
            return true;
        from = at + 1;
    }
    if (m_foldingToNeedle.empty() || !hasHighBytes(bytes) ||
        std::none_of(m_foldingToNeedle.cbegin(), m_foldingToNeedle.cend(),
                     [bytes](const QByteArray& character) { return contains(bytes, character); }))
        return false;
    for (size_t i = 0; i < ends.size(); ++i)
        if (in(cellAt(i)))
            return true;
    return false;
}

bool TextMatch::in(QByteArrayView cell) const
{
    if (m_needle.isEmpty())
        return true;
    if (m_isAscii) {
        // A match on ASCII bytes is a match in the text, whichever way the cell decodes (ASCII bytes
        // are whole characters in UTF-8 and in Latin-1). Else only other characters that fold to
        // the needle's letters can still match.
        bool others = false;
        if (inAscii(cell, others))
            return true;
        if (!others)
            return false;
    } else if (!hasHighBytes(cell)) {
        return false; // ASCII text holds no other character, folded or not
    }
    return mailshell::fieldText(cell).contains(m_needle, m_sensitivity);
}

} // namespace glimmet
