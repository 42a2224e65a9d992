#include "ReportFields.h"

#include <algorithm>

namespace mailshell::bounce {

void ReportFields::take(QByteArrayView line)
{
    if (m_full)
        return; // past the recipients kept: nothing more is taken
    if (trimmed(line).isEmpty()) {
        m_open = nullptr;
        m_groupEnded = true;
        m_blockStart = current()->fields.size();
        m_blockHasNoRecipient = true;
        return;
    }
    if (isBlank(line[0]) || !fieldLine(line)) {
        if (m_open)
            append(*m_open, trimmed(line));
        return;
    }
    const auto [rawName, value] = *fieldLine(line);
    const QByteArray name = rawName.toByteArray().toLower();
    const bool recipientField = name == "final-recipient" || name == "original-recipient";
    Group* group = current();
    if (recipientField) {
        const bool inRecipient = !m_recipients.empty() && !m_groupEnded;
        // A new recipient begins at a recipient field after a blank line, or at one that the
        // group at hand already has (or, for an original recipient, one after its action).
        const bool again =
            group->has(name) || (name == "final-recipient" ? false : group->has("action") || group->has("status"));
        if (!inRecipient || again) {
            if (int(m_recipients.size()) >= m_limits.recipients) {
                m_full = true;
                m_open = nullptr;
                return;
            }
            m_recipients.emplace_back();
            // A recipient's own fields that came before its recipient field in the same block
            // (Action and Status first, as some servers write them) are its own.
            if (m_recipients.size() == 1 || m_blockHasNoRecipient)
                adoptBlockFields(m_recipients.size() == 1 ? m_message : m_recipients[m_recipients.size() - 2],
                                 m_recipients.back());
            group = &m_recipients.back();
            m_blockHasNoRecipient = false;
        }
        m_groupEnded = false;
    } else if (m_groupEnded && !m_recipients.empty()) {
        // Fields after a blank line that follows a recipient, without a recipient field of their
        // own, still belong to that recipient (a server that puts a blank line inside a group).
        m_groupEnded = false;
    }
    if (group->fields.size() >= 64) {
        m_open = nullptr;
        return;
    }
    group->fields.push_back({name, {}});
    m_open = &group->fields.back().value;
    append(*m_open, value);
}

void ReportFields::adoptBlockFields(Group& from, Group& to)
{
    const size_t start = std::min(m_blockStart, from.fields.size());
    auto mine = [](const Field& f) {
        return f.name == "action" || f.name == "status" || f.name == "diagnostic-code" || f.name == "remote-mta";
    };
    std::vector<Field> kept(from.fields.begin(), from.fields.begin() + qsizetype(start));
    for (size_t i = start; i < from.fields.size(); ++i)
        (mine(from.fields[i]) ? to.fields : kept).push_back(from.fields[i]);
    from.fields = std::move(kept);
    m_open = nullptr;
}

void ReportFields::append(QByteArray& value, QByteArrayView more)
{
    const qsizetype room = m_limits.fieldBytes - value.size();
    if (room <= 0 || more.isEmpty())
        return;
    if (!value.isEmpty())
        value.append(' ');
    value.append(more.first(std::min(room, more.size())));
}

} // namespace mailshell::bounce
