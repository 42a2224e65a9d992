#pragma once

#include <QByteArray>
#include <QList>

namespace mailshell {

// One record line of the suite's files ("Skelby.log", POP3.ini): each field between double quotes,
// the fields separated by single commas, CR LF at the end. The format has no escape, so a double
// quote in a field is dropped and CR and LF become blanks.
QByteArray formatRecord(const QList<QByteArray>& fields);

} // namespace mailshell
