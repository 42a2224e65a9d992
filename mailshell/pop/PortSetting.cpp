#include "PortSetting.h"

namespace mailshell {

std::optional<PortSetting> parsePortSetting(QStringView text)
{
    QStringView rest = text.trimmed();
    PortSetting setting;
    const qsizetype slash = rest.indexOf(u'/');
    QStringView number = rest;
    if (slash >= 0) {
        const QStringView suffix = rest.mid(slash + 1);
        number = rest.left(slash);
        if (suffix.compare(u"tls", Qt::CaseInsensitive) == 0)
            setting.security = PortSetting::Security::ImplicitTls;
        else if (suffix.compare(u"stls", Qt::CaseInsensitive) == 0)
            setting.security = PortSetting::Security::StlsRequired;
        else
            return std::nullopt;
    }
    if (number.isEmpty() || number.size() > 5)
        return std::nullopt;
    int value = 0;
    for (QChar c : number) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value < 1 || value > 65535)
        return std::nullopt;
    setting.port = quint16(value);
    if (slash < 0 && value == 995)
        setting.security = PortSetting::Security::ImplicitTls;
    return setting;
}

} // namespace mailshell
