#pragma once

#include <QString>
#include <exception>

namespace mailshell {

// A failure of a program's own work that ends the run where it happens, as a failure the component
// raises does: the file that keeps the record of what the run deletes cannot be written or synced,
// or its lock is not had. The frame then drops the connection without QUIT, so the server keeps
// every message that the run marked for deletion. The text says what went wrong, in plain words.
class WorkFailure : public std::exception {
public:
    explicit WorkFailure(QString text)
        : m_text(std::move(text))
    {
    }
    const QString& text() const { return m_text; }
    const char* what() const noexcept override { return "WorkFailure"; }

private:
    QString m_text;
};

} // namespace mailshell
