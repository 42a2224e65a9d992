/*
 * Splits a port text at its slashes and reads the suffixes before the number, so that an explicit
 * security suffix wins over the port's default.
 */
#include "PortSetting.h"

#include "core/text/Digits.h"

#include <QList>

namespace mailshell {

std::optional<PortSetting> parsePortSetting(QStringView text)
{
    const QList<QStringView> parts = text.trimmed().split(u'/');
    PortSetting setting;
    bool securityGiven = false;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QStringView suffix = parts[i];
        // A second oauth fails this test and falls through to the security suffixes, where it
        // matches neither: "110/oauth/oauth" is refused.
        if (suffix.compare(u"oauth", Qt::CaseInsensitive) == 0 && !setting.bearerToken) {
            setting.bearerToken = true;
            continue;
        }
        if (securityGiven)
            return std::nullopt;
        securityGiven = true;
        if (suffix.compare(u"tls", Qt::CaseInsensitive) == 0)
            setting.security = PortSetting::Security::ImplicitTls;
        else if (suffix.compare(u"stls", Qt::CaseInsensitive) == 0)
            setting.security = PortSetting::Security::StlsRequired;
        else
            return std::nullopt;
    }
    const std::optional<quint64> value = readDigits(parts.constFirst(), 5);
    // Without the upper bound, 70000 would wrap to 4464 in the quint16.
    if (!value || *value < 1 || *value > 65535)
        return std::nullopt;
    setting.port = quint16(*value);
    // "995/stls" keeps StlsRequired; "995/oauth" still gets implicit TLS, as oauth leaves
    // securityGiven false.
    if (!securityGiven && *value == 995)
        setting.security = PortSetting::Security::ImplicitTls;
    return setting;
}

} // namespace mailshell
