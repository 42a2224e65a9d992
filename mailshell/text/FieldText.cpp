#include "FieldText.h"

#include <QStringDecoder>

namespace mailshell {

QString fieldText(QByteArrayView bytes)
{
    bool ascii = true;
    for (char c : bytes) {
        if (uchar(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return QString::fromLatin1(bytes);
    // A byte-order mark at the start is part of the field, not a signal to the decoder.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8(bytes);
    if (utf8.hasError())
        return QString::fromLatin1(bytes);
    return text;
}

QByteArray fieldBytes(const QString& text)
{
    return text.toUtf8();
}

} // namespace mailshell
