#include "GmtDates.h"

#include "core/text/Digits.h"

#include <QDate>
#include <cmath>

namespace glimmet {

namespace {

constexpr qint64 kSecondsPerDay = 86400;
// Days from 30 December 1899 to 1 January 1970.
constexpr qint64 kUnixEpochDays = 25569;

const char* const kEnglishShort[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kEnglishLong[12] = {"January", "February", "March",     "April",   "May",      "June",
                                      "July",    "August",   "September", "October", "November", "December"};

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Days from 1 January 1970 of a date in the proleptic Gregorian calendar.
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

struct Civil {
    qint64 year;
    unsigned month;
    unsigned day;
};

Civil civilFromDays(qint64 z)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {qint64(yoe) + era * 400 + (m <= 2), m, d};
}

// A whole number of 1 to maxDigits ASCII digits.
std::optional<int> digitsValue(QStringView text, int maxDigits)
{
    const std::optional<quint64> value = mailshell::readDigits(text, maxDigits);
    return value ? std::optional<int>(int(*value)) : std::nullopt;
}

QString monthKey(QString name)
{
    name = name.trimmed();
    if (name.endsWith(u'.'))
        name.chop(1);
    return name.toCaseFolded();
}

// "+HHMM", "-HHMM", "+HH:MM", "+HH" or "+H": minutes east of GMT.
std::optional<int> signedOffset(QStringView text)
{
    if (text.size() < 2 || (text[0] != u'+' && text[0] != u'-'))
        return std::nullopt;
    const int sign = text[0] == u'-' ? -1 : 1;
    const QStringView rest = text.mid(1);
    std::optional<int> hours, minutes;
    if (rest.size() == 4) {
        hours = digitsValue(rest.left(2), 2);
        minutes = digitsValue(rest.mid(2), 2);
    } else if (rest.size() == 5 && rest[2] == u':') {
        hours = digitsValue(rest.left(2), 2);
        minutes = digitsValue(rest.mid(3), 2);
    } else if (rest.size() <= 2) {
        hours = digitsValue(rest, 2);
        minutes = 0;
    }
    if (!hours || !minutes || *minutes > 59)
        return std::nullopt;
    return sign * (*hours * 60 + *minutes);
}

} // namespace

GMTDates::GMTDates()
{
    MonthTablesInit(QLocale::c());
}

void GMTDates::LocalOffsetInit(const QTimeZone& zone, const QDateTime& nowUtc)
{
    m_zone = zone.isValid() ? zone : QTimeZone::utc();
    // The two clock readings, written and read back as the platform's date conversion takes them.
    auto asText = [](const QDateTime& t) {
        return QStringLiteral("%1/%2/%3 %4:%5:%6")
            .arg(t.date().year())
            .arg(t.date().month())
            .arg(t.date().day())
            .arg(t.time().hour())
            .arg(t.time().minute())
            .arg(t.time().second());
    };
    const QDateTime gmt = nowUtc.toUTC();
    const QDateTime local = gmt.toTimeZone(m_zone);
    const auto gmtValue = textToDate(asText(gmt));
    const auto localValue = textToDate(asText(local));
    if (!gmtValue || !localValue) {
        m_localOffsetHours = 0;
        return;
    }
    const double hours = (*localValue - *gmtValue) * 24;
    // Whole tenths, halves to even; this also absorbs a second passing between the two readings.
    m_localOffsetHours = std::nearbyint(hours * 10) / 10;
}

void GMTDates::MonthTablesInit(const QLocale& locale)
{
    m_monthByName.clear();
    for (int m = 1; m <= 12; ++m) {
        m_monthNamesEN[m - 1] = QString::fromLatin1(kEnglishShort[m - 1]);
        m_monthByName.insert(monthKey(QString::fromLatin1(kEnglishShort[m - 1])), m);
        m_monthByName.insert(monthKey(QString::fromLatin1(kEnglishLong[m - 1])), m);
    }
    const QDate zeroDate(1899, 12, 30);
    for (int m = 1; m <= 12; ++m) {
        // A day in month m of 1900 (14 January, 13 February, ...).
        const QString formatted = locale.toString(zeroDate.addDays(m * 30 - 15), QStringLiteral("MMM dd yyyy"));
        // Four characters, or up to the blank after a shorter name ("1月 "), so that the day never
        // becomes part of the month's name.
        const qsizetype blank = formatted.indexOf(u' ');
        m_monthNamesLocal[m - 1] = blank >= 0 && blank < 4 ? formatted.left(blank + 1) : formatted.left(4);
    }
    // The locale's own names come last, so that they win over an English name spelled alike.
    for (int m = 1; m <= 12; ++m) {
        for (const QString& name : {locale.monthName(m, QLocale::LongFormat), locale.monthName(m, QLocale::ShortFormat),
                                    locale.standaloneMonthName(m, QLocale::LongFormat),
                                    locale.standaloneMonthName(m, QLocale::ShortFormat), m_monthNamesLocal[m - 1]}) {
            const QString key = monthKey(name);
            if (!key.isEmpty())
                m_monthByName.insert(key, m);
        }
    }
}

QString GMTDates::MonthToLocal(const QString& text) const
{
    for (int m = 1; m <= 12; ++m) {
        const QString& english = m_monthNamesEN[m - 1];
        if (english.isEmpty())
            continue;
        const qsizetype at = text.indexOf(english, 0, Qt::CaseSensitive);
        if (at >= 0)
            return text.left(at) + m_monthNamesLocal[m - 1] + text.mid(at + english.size());
    }
    return text;
}

DateTimeValue GMTDates::ParseToGMT(const QString& input) const
{
    QStringView text = input;
    const qsizetype comma = text.indexOf(u',');
    if (comma >= 0)
        text = text.mid(comma + 1);
    while (!text.isEmpty() && text.front() == u' ')
        text = text.mid(1);
    while (!text.isEmpty() && text.back() == u' ')
        text.chop(1);

    const qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return textToDate(text).value_or(kZeroDate);

    qsizetype blank = colon + 1;
    while (blank < text.size() && !isBlank(text[blank]))
        ++blank;
    int zoneMinutes = 0;
    if (blank < text.size()) {
        zoneMinutes = ZoneOffsetMinutes(TextBefore(text.mid(blank + 1).toString(), QStringLiteral("(")));
        text = text.left(blank);
    }
    const auto local = textToDate(text);
    if (!local || *local == kZeroDate)
        return kZeroDate;
    return *local - zoneMinutes / (24.0 * 60.0);
}

DateTimeValue GMTDates::MailDateToGMT(const QString& text) const
{
    return ParseToGMT(MonthToLocal(text));
}

DateTimeValue GMTDates::MailDateToLocal(const QString& text) const
{
    return MailDateToGMTAndLocal(text).second;
}

std::pair<DateTimeValue, DateTimeValue> GMTDates::MailDateToGMTAndLocal(const QString& text) const
{
    const DateTimeValue gmt = MailDateToGMT(text);
    if (gmt == kZeroDate)
        return {gmt, gmt + m_localOffsetHours / 24};
    const qint64 msecs = std::llround((gmt - kUnixEpochDays) * kSecondsPerDay * 1000);
    const int offsetSeconds = m_zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC));
    return {gmt, gmt + double(offsetSeconds) / kSecondsPerDay};
}

QString GMTDates::TextBefore(const QString& text, const QString& delimiter)
{
    const qsizetype at = text.indexOf(delimiter, 0, Qt::CaseSensitive);
    return at >= 0 ? text.left(at) : text;
}

double GMTDates::SafeVal(QStringView text)
{
    QString number;
    bool point = false;
    bool digits = false;
    for (QChar c : text) {
        if (c == u' ' || c == u'\t')
            continue;
        if ((c == u'+' || c == u'-') && number.isEmpty()) {
            number.append(c);
        } else if (c >= u'0' && c <= u'9') {
            number.append(c);
            digits = true;
        } else if (c == u'.' && !point) {
            number.append(c);
            point = true;
        } else {
            break;
        }
    }
    if (!digits)
        return 0;
    bool ok = false;
    const double value = number.toDouble(&ok);
    return ok ? value : 0;
}

int GMTDates::ZoneOffsetMinutes(QStringView zone)
{
    const qsizetype comment = zone.indexOf(u'(');
    if (comment >= 0)
        zone = zone.left(comment);
    zone = zone.trimmed();
    qsizetype end = 0;
    while (end < zone.size() && !isBlank(zone[end]))
        ++end;
    const QStringView word = zone.left(end);
    if (word.isEmpty())
        return 0;
    if (word[0] == u'+' || word[0] == u'-')
        return signedOffset(word).value_or(0);

    qsizetype letters = 0;
    while (letters < word.size() && word[letters].isLetter())
        ++letters;
    const QStringView rest = word.mid(letters);
    if (letters > 0 && !rest.isEmpty())
        return signedOffset(rest).value_or(0); // "GMT+0100": the offset counts, not the name

    static const QHash<QString, int> names = {
        {QStringLiteral("UT"), 0},        {QStringLiteral("GMT"), 0},       {QStringLiteral("Z"), 0},
        {QStringLiteral("EST"), -5 * 60}, {QStringLiteral("EDT"), -4 * 60}, {QStringLiteral("CST"), -6 * 60},
        {QStringLiteral("CDT"), -5 * 60}, {QStringLiteral("MST"), -7 * 60}, {QStringLiteral("MDT"), -6 * 60},
        {QStringLiteral("PST"), -8 * 60}, {QStringLiteral("PDT"), -7 * 60}};
    return names.value(word.toString().toUpper(), 0);
}

std::optional<DateTimeValue> GMTDates::textToDate(QStringView text) const
{
    QStringView tokens[5];
    int count = 0;
    for (qsizetype at = 0; at < text.size();) {
        if (isBlank(text[at])) {
            ++at;
            continue;
        }
        qsizetype end = at;
        while (end < text.size() && !isBlank(text[end]))
            ++end;
        if (count == 5)
            return std::nullopt;
        tokens[count++] = text.mid(at, end - at);
        at = end;
    }
    if (count == 0)
        return std::nullopt;

    int hour = 0, minute = 0, second = 0;
    if (tokens[count - 1].contains(u':')) {
        const QStringView time = tokens[--count];
        const auto parts = time.split(u':');
        if (parts.size() < 2 || parts.size() > 3)
            return std::nullopt;
        const auto h = digitsValue(parts[0], 2);
        const auto m = digitsValue(parts[1], 2);
        const auto s = parts.size() == 3 ? digitsValue(parts[2], 2) : std::optional<int>(0);
        if (!h || !m || !s || *h > 23 || *m > 59 || *s > 59)
            return std::nullopt;
        hour = *h;
        minute = *m;
        second = *s;
    }

    std::optional<int> year, month, day;
    bool twoDigitYear = false;
    auto monthOf = [this](QStringView name) -> std::optional<int> {
        const auto found = m_monthByName.constFind(monthKey(name.toString()));
        if (found == m_monthByName.constEnd())
            return std::nullopt;
        return *found;
    };
    auto readYear = [&](QStringView token) {
        if (token.size() == 4) {
            year = digitsValue(token, 4);
            if (year && *year < 100)
                year.reset();
        } else if (token.size() <= 2) {
            year = digitsValue(token, 2);
            twoDigitYear = true;
        }
    };
    if (count == 1) {
        const QStringView date = tokens[0];
        const QChar separator = date.contains(u'/') ? u'/' : u'-';
        const auto parts = date.split(separator);
        if (parts.size() != 3 || parts[0].size() != 4)
            return std::nullopt;
        readYear(parts[0]);
        month = digitsValue(parts[1], 2);
        day = digitsValue(parts[2], 2);
    } else if (count == 3) {
        if (const auto named = monthOf(tokens[1]); named && digitsValue(tokens[0], 2)) {
            day = digitsValue(tokens[0], 2);
            month = named;
        } else if (const auto first = monthOf(tokens[0]); first && digitsValue(tokens[1], 2)) {
            month = first;
            day = digitsValue(tokens[1], 2);
        }
        readYear(tokens[2]);
    }
    if (!year || !month || !day)
        return std::nullopt;
    if (twoDigitYear)
        *year += *year < 30 ? 2000 : 1900;
    if (!QDate::isValid(*year, *month, *day))
        return std::nullopt;
    return fromParts(*year, *month, *day, hour, minute, second);
}

QByteArray GMTDates::format(DateTimeValue value)
{
    const qint64 seconds = std::llround(value * kSecondsPerDay);
    qint64 days = seconds / kSecondsPerDay;
    qint64 ofDay = seconds % kSecondsPerDay;
    if (ofDay < 0) {
        ofDay += kSecondsPerDay;
        --days;
    }
    const Civil date = civilFromDays(days - kUnixEpochDays);
    const int fields[6] = {int(((date.year % 100) + 100) % 100),
                           int(date.month),
                           int(date.day),
                           int(ofDay / 3600),
                           int(ofDay / 60 % 60),
                           int(ofDay % 60)};
    const char separators[6] = {'/', '/', ' ', ':', ':', '\0'};
    QByteArray out(17, Qt::Uninitialized);
    char* p = out.data();
    for (int i = 0; i < 6; ++i) {
        *p++ = char('0' + fields[i] / 10);
        *p++ = char('0' + fields[i] % 10);
        if (separators[i])
            *p++ = separators[i];
    }
    return out;
}

std::optional<DateTimeValue> GMTDates::readFormatted(QByteArrayView text)
{
    if (text.size() != 17 || text == QByteArrayView("99/12/30 00:00:00"))
        return std::nullopt;
    int fields[6];
    for (int i = 0; i < 6; ++i) {
        const char high = text[i * 3], low = text[i * 3 + 1];
        if (high < '0' || high > '9' || low < '0' || low > '9')
            return std::nullopt;
        fields[i] = (high - '0') * 10 + (low - '0');
        if (i < 5 && text[i * 3 + 2] != "// ::"[i])
            return std::nullopt;
    }
    const int year = fields[0] + (fields[0] < 30 ? 2000 : 1900);
    if (!QDate::isValid(year, fields[1], fields[2]) || fields[3] > 23 || fields[4] > 59 || fields[5] > 59)
        return std::nullopt;
    return fromParts(year, fields[1], fields[2], fields[3], fields[4], fields[5]);
}

QByteArray GMTDates::formatIso(DateTimeValue value)
{
    const qint64 seconds = std::llround(value * kSecondsPerDay);
    const qint64 day = seconds >= 0 ? seconds / kSecondsPerDay : -((-seconds + kSecondsPerDay - 1) / kSecondsPerDay);
    const qint64 ofDay = seconds - day * kSecondsPerDay;
    const Civil date = civilFromDays(day - kUnixEpochDays);
    return QByteArray::number(date.year).rightJustified(4, '0') + '-' +
           QByteArray::number(date.month).rightJustified(2, '0') + '-' +
           QByteArray::number(date.day).rightJustified(2, '0') + ' ' +
           QByteArray::number(ofDay / 3600).rightJustified(2, '0') + ':' +
           QByteArray::number(ofDay / 60 % 60).rightJustified(2, '0') + ':' +
           QByteArray::number(ofDay % 60).rightJustified(2, '0');
}

qint64 GMTDates::dayOf(DateTimeValue value)
{
    return qint64(std::floor(value));
}

QDate GMTDates::dateOfDay(qint64 day)
{
    return QDate(1899, 12, 30).addDays(day);
}

qint64 GMTDates::dayOfDate(QDate date)
{
    return QDate(1899, 12, 30).daysTo(date);
}

DateTimeValue GMTDates::fromParts(int year, int month, int day, int hour, int minute, double second)
{
    const qint64 days = daysFromCivil(year, unsigned(month), unsigned(day)) + kUnixEpochDays;
    return double(days) + (hour * 3600 + minute * 60 + second) / double(kSecondsPerDay);
}

} // namespace glimmet
