#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

namespace mailshell {

// The one formatter for every number on screen and in the logs. A pattern is made of digit places
// and blanks ("## ##0", "# ### ### ##0"): "0" always shows a digit, "#" shows a digit only where
// the number has one, and a blank is always written. Digits fill the places from the right; digits
// beyond the places all go before the first place. A negative number gets its minus sign directly
// before its first digit.
QString formatNumber(qint64 value, QStringView pattern);

// What a text written with a pattern reads as: its number, or why it has none.
struct [[nodiscard]] PatternReading {
    enum class Outcome { Number, Empty, NotANumber, Beyond64Bits };
    Outcome outcome = Outcome::Empty;
    qint64 value = 0; // for Number
};
// Reads a text written with a pattern back as a whole number: blanks are ignored, an optional sign
// and decimal digits are all it may hold (leading zeros allowed). The bytes of a file's field read
// as their ASCII characters.
PatternReading readPatternText(QStringView text);
PatternReading readPatternText(QByteArrayView text);

// Reads a text written with a pattern back as a whole number: blanks are ignored, an optional sign
// and decimal digits are all it may hold. Returns nothing for an empty text, any other character,
// or a number beyond 64 bits.
std::optional<qint64> readPatternNumber(QStringView text);
std::optional<qint64> readPatternNumber(QByteArrayView text);

} // namespace mailshell
