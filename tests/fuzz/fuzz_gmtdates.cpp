// Glimmet's date normaliser on any "Date" text, with a few fixed locales and local zones: it never
// fails, and every result is the zero date or an instant of the years a mail date can name, the
// local one within a day of the GMT one.
#include "FuzzSupport.h"
#include "GmtDates.h"
#include "core/text/FieldText.h"

#include <QByteArray>
#include <QString>
#include <cmath>
#include <vector>

using glimmet::DateTimeValue;
using glimmet::GMTDates;

namespace {

const std::vector<GMTDates>& normalisers()
{
    static const std::vector<GMTDates> all = [] {
        const struct {
            const char* locale;
            const char* zone;
        } setups[] = {{"C", "UTC"},
                      {"en_US", "America/New_York"},
                      {"de_DE", "Europe/Berlin"},
                      {"fr_FR", "Pacific/Chatham"},
                      {"ja_JP", "Asia/Kathmandu"},
                      {"ru_RU", "Australia/Lord_Howe"},
                      {"ar_EG", "Pacific/Kiritimati"},
                      {"pt_BR", "Pacific/Pago_Pago"}};
        std::vector<GMTDates> list;
        for (const auto& setup : setups) {
            GMTDates dates;
            // A fixed instant, so that every run of an input sees the same offsets.
            dates.LocalOffsetInit(QTimeZone(setup.zone), QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC));
            dates.MonthTablesInit(QLocale(QString::fromLatin1(setup.locale)));
            list.push_back(dates);
        }
        return list;
    }();
    return all;
}

// From 1 January 100 less the largest zone offset (99:59) to the end of 9999 plus that offset.
bool sane(DateTimeValue value)
{
    static const DateTimeValue lowest = GMTDates::fromParts(100, 1, 1) - 5;
    static const DateTimeValue highest = GMTDates::fromParts(10000, 1, 1) + 5;
    return std::isfinite(value) && value >= lowest && value <= highest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    fuzz::Input input(bytes, size);
    const uint8_t choice = input.byte();
    const GMTDates& dates = normalisers()[choice % normalisers().size()];
    // As Glimmet reads a field from the log, or any text at all.
    const QByteArrayView data = input.rest();
    const QString text = choice & 0x80 ? fuzz::utf16Text(data) : mailshell::fieldText(data);

    const DateTimeValue gmt = dates.MailDateToGMT(text);
    const DateTimeValue local = dates.MailDateToLocal(text);
    const auto [gmt2, local2] = dates.MailDateToGMTAndLocal(text);
    FUZZ_CHECK(gmt == gmt2 && local == local2);
    FUZZ_CHECK(gmt == glimmet::kZeroDate || sane(gmt));
    FUZZ_CHECK(std::isfinite(local));
    // No zone is more than 14 hours off GMT.
    FUZZ_CHECK(std::fabs(local - gmt) <= 15.0 / 24);
    if (gmt == glimmet::kZeroDate)
        FUZZ_CHECK(local == gmt + dates.LocalOffsetHours() / 24);
    for (DateTimeValue value : {gmt, local}) {
        const QByteArray written = GMTDates::format(value);
        FUZZ_CHECK(written.size() == 17);
        for (qsizetype i = 0; i < written.size(); ++i)
            FUZZ_CHECK(i % 3 == 2 ? written[i] == "// ::"[i / 3] : written[i] >= '0' && written[i] <= '9');
    }
    return 0;
}
