#pragma once

#include "BounceMime.h"

#include <vector>

namespace mailshell::bounce {

// The fields of a delivery report or a feedback report: the report's own fields, then one group
// per recipient. Lenient: a blank before the colon, continuation lines without their indent, and
// recipient groups without the blank line between them.
class ReportFields {
public:
    struct Group {
        std::vector<Field> fields;
        const QByteArray* value(QByteArrayView name) const
        {
            for (const Field& f : fields)
                if (f.name == name)
                    return &f.value;
            return nullptr;
        }
        bool has(QByteArrayView name) const { return value(name) != nullptr; }
    };

    ReportFields(const BounceLimits& limits)
        : m_limits(limits)
    {
    }

    // One line of the report part, decoded.
    void take(QByteArrayView line);

    const Group& message() const { return m_message; }
    const std::vector<Group>& recipients() const { return m_recipients; }
    bool any() const { return !m_message.fields.empty() || !m_recipients.empty(); }

private:
    Group* current() { return m_recipients.empty() ? &m_message : &m_recipients.back(); }

    void adoptBlockFields(Group& from, Group& to);
    void append(QByteArray& value, QByteArrayView more);

    const BounceLimits& m_limits;
    Group m_message;
    std::vector<Group> m_recipients;
    QByteArray* m_open = nullptr;
    bool m_groupEnded = true;
    bool m_full = false;
    size_t m_blockStart = 0;           // the first field of the current block in the group at hand
    bool m_blockHasNoRecipient = true; // no recipient field since the last blank line
};

} // namespace mailshell::bounce
