#pragma once

// What every fuzz target shares: the check that stops on a broken invariant, and a reader of the
// input's leading option bytes. Built both for libFuzzer and for the plain replay driver.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Stops the run when an invariant does not hold: libFuzzer keeps the input as a finding, and the
// replay test fails with the file's name on its output.
#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #cond);                          \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

namespace fuzz {

// The input as option bytes followed by the data proper. A short input reads as zeros.
class Input {
public:
    Input(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

    // The next byte, or 0 when the input has run out.
    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    // The next four bytes as a number (little-endian), zeros past the end.
    uint32_t u32()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= uint32_t(byte()) << (8 * i);
        return value;
    }
    // The next eight bytes as a number (little-endian), zeros past the end.
    uint64_t u64() { return uint64_t(u32()) | uint64_t(u32()) << 32; }
    // Everything not yet taken.
    QByteArrayView rest() const
    {
        return QByteArrayView(reinterpret_cast<const char*>(m_data) + m_pos, qsizetype(m_size - m_pos));
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// A small deterministic generator (SplitMix64) for chunk sizes and choices, seeded from the input so
// that every run of one input does the same.
class Random {
public:
    explicit Random(uint64_t seed)
        : m_state(seed)
    {
    }
    uint64_t next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // A number from 0 to bound - 1.
    uint64_t below(uint64_t bound) { return bound ? next() % bound : 0; }

private:
    uint64_t m_state;
};

// The bytes as UTF-16 code units (an odd last byte dropped): any text at all, lone surrogates too.
inline QString utf16Text(QByteArrayView bytes)
{
    QString text(bytes.size() / 2, Qt::Uninitialized);
    std::memcpy(text.data(), bytes.data(), size_t(text.size()) * 2);
    return text;
}

// A field as the record writer stores it, read independently of the writer: no double quote, CR and
// LF as blanks.
inline QByteArray afterWriterRules(const QByteArray& field)
{
    QByteArray out;
    for (char c : field)
        if (c != '"')
            out += c == '\r' || c == '\n' ? ' ' : c;
    return out;
}

} // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
