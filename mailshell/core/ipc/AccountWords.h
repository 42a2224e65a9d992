#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace mailshell {

// The four Host boxes of a mail tool, always in this order.
struct HostTexts {
    QString server, user, password, port;
    bool operator==(const HostTexts&) const = default;
};

// Splits a text into at most four words at single blanks, scanning from the left: a word runs up
// to the next blank and the scan resumes after it; with no blank left the rest is the last word.
// Two blanks in a row give an empty word; words not reached are empty; whatever follows the blank
// that ends the fourth word is ignored. Only the blank (code 32) separates; a tab does not.
std::array<QString, 4> splitFourWords(QStringView text);

// The account words of a mail tool's command line, or nothing for an empty argument text (the
// Host boxes then keep their texts).
std::optional<HostTexts> readAccountWords(QStringView argumentText);

} // namespace mailshell
