#pragma once

#include "Download.h"
#include "DropFolder.h"
#include "ui/run/MessageDisplayWindow.h"

#include <memory>

namespace dovrik {

// frm_Dovrik, the message downloader, in the sweeper's layout, of whose message display it fills
// txt_Msg_N° and txt_Msg_Siz. GO empties the mailbox into the drop folder, one connection and one
// file per message, deleting each message once its file is whole on disk. A server that asks for
// time between logins, or refuses a login while its mailbox is in use, is waited for (within
// kServerWaitBoundSeconds) and the run goes on.
class DovrikWindow : public mailshell::MessageDisplayWindow {
    Q_OBJECT
public:
    explicit DovrikWindow(QWidget* parent = nullptr);

    // The counters that live as long as the window.
    const Counters& counters() const { return m_counters; }
    // Test seam: the clock that names the files (the machine's clock by default).
    void setClock(std::unique_ptr<Clock> clock) { m_clock = std::move(clock); }

    // File (Clear, Kill of "Dovrik.log", a name Dovrik itself never writes), Explorer1, Explorer2
    // and Apps (NotePad, Glimmet, ScanMail).
    mailshell::CompanionMenus* menus = nullptr;

protected:
    void go() override;

private:
    Counters m_counters;
    std::unique_ptr<Clock> m_clock;
};

} // namespace dovrik
