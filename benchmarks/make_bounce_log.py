#!/usr/bin/python3
"""Writes a realistic sweeper log ("Skelby.log" format) of N records, the same bytes for the same N.

Usage: make_bounce_log.py N OUTPUT
Fields as the sweeper writes them: nine double-quoted fields, single commas, CR LF; the numbers with
the sweeper's patterns (blanks between digit groups); mail dates in the shapes real bounces carry.
"""
import random
import sys


def pattern(value, pat):
    digits = str(value)
    out = []
    i = len(digits) - 1
    for c in reversed(pat):
        if c in "0#":
            if i >= 0:
                out.append(digits[i])
                i -= 1
            elif c == "0":
                out.append("0")
        else:
            out.append(c)
    text = "".join(reversed(out))
    if i >= 0:
        k = 0
        while k < len(text) and not text[k].isdigit():
            k += 1
        text = text[:k] + digits[: i + 1] + text[k:]
    return text


DAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
ZONES = ["+0100", "+0200", "-0500", "-0800 (PST)", "+0100 (CET)", "GMT", "UT", "EST", "-0000", "+0530",
         "+0000", "GMT+0100", "-0330", "+0545", "EDT"]
SERVERS = ["mx2.example.net", "mail.example.org", "relay.example.net", "gateway.example.org", "mx.example.com"]
SENDERS = ["Mail Delivery System <MAILER-DAEMON@{}>", "Mail Delivery Subsystem <mailer-daemon@{}>",
           "Postmaster <postmaster@{}>", "MAILER-DAEMON@{}"]
SUBJECTS = ["Undelivered Mail Returned to Sender", "Delivery Status Notification (Failure)",
            "failure notice", "Returned mail: see transcript for details",
            "Undeliverable: Quarterly figures for the regional offices, draft 3",
            "Mail delivery failed: mailbox over quota", "Delivery delayed: still trying (no action needed yet)"]
INNER = ["December newsletter: winter opening hours", "Your order {} has shipped",
         "Réunion budget 2027, jeudi 10h", "Booking confirmation 2026-{}, room 4, 12-14 December",
         "Invoice {} (final)", "Minutes of the 30 November meeting", "Re: Ferry timetable for the weekend"]
NAMES = ["ivo.brandt", "k.lindqvist", "p.okafor", "r.vandermeer", "m.quist", "t.haraldsen", "j.pereira",
         "a.nowak", "e.castell", "d.ferreira", "g.holm", "c.aldana"]


def date(rng):
    day = rng.randint(1, 28)
    text = "{} {} {} {:02d}:{:02d}:{:02d} {}".format(
        day if rng.random() < 0.3 else "{:02d}".format(day), rng.choice(MONTHS),
        rng.choice(["2024", "2025", "2026", "26"]) if rng.random() < 0.1 else rng.choice(["2024", "2025", "2026"]),
        rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59), rng.choice(ZONES))
    return (rng.choice(DAYS) + ", " + text) if rng.random() < 0.8 else text


def record(rng, number):
    server = rng.choice(SERVERS)
    inner_to = ",".join("{}@example.org".format(rng.choice(NAMES)) for _ in range(rng.choice([1, 1, 1, 2, 4])))
    fields = [
        pattern(number, "## ##0"),
        pattern(rng.randint(600, 60000), "# ### ##0"),
        rng.choice(SUBJECTS),
        date(rng),
        rng.choice(SENDERS).format(server),
        "bounces@example.com",
        inner_to if rng.random() < 0.85 else "",
        rng.choice(INNER).format(rng.randint(1000, 99999)) if rng.random() < 0.8 else "",
        pattern(rng.randint(0, 70), "##0"),
    ]
    return ",".join('"' + f + '"' for f in fields) + "\r\n"


def main():
    count = int(sys.argv[1])
    rng = random.Random(4)
    with open(sys.argv[2], "wb") as out:
        for number in range(1, count + 1):
            out.write(record(rng, number % 32768 or 1).encode("utf-8"))


if __name__ == "__main__":
    main()
