#include "QuotedRecord.h"

namespace mailshell {

QByteArray formatRecord(const QList<QByteArray>& fields)
{
    QByteArray line;
    qsizetype size = 2;
    for (const QByteArray& field : fields)
        size += field.size() + 3;
    line.reserve(size);
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line.append(',');
        line.append('"');
        for (char c : fields[i]) {
            if (c == '"')
                continue;
            line.append(c == '\r' || c == '\n' ? ' ' : c);
        }
        line.append('"');
    }
    line.append("\r\n");
    return line;
}

} // namespace mailshell
